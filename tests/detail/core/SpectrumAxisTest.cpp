// Ticks, grid, level labels, harmonics and the cursor text of the spectrum plot.

#include "detail/core/SpectrumAxis.h"

#include <gtest/gtest.h>

using namespace spectrumaxis;

namespace {
// Checks the scales drawn around a spectrum plot and the text shown for the cursor. The helpers
// here reduce ticks to their printed labels and build the expected number rows. Frequencies and
// levels are turned into points from the plot's size and its top frequency, and the cursor text
// goes the opposite way. The tests pin down which step is used for which top frequency and where
// each series stops.
std::vector<int> labels(const std::vector<FrequencyTick>& ticks)
{
    std::vector<int> out;
    for (const auto& t : ticks)
        if (t.isLong)
            out.push_back(t.label);
    return out;
}
// The end value is included, unlike in a usual half-open range.
std::vector<int> range(int from, int to, int step)
{
    std::vector<int> out;
    for (int v = from; v <= to; v += step)
        out.push_back(v);
    return out;
}
} // namespace

TEST(SpectrumAxisTest, FrequencyLabelsByTopFrequency)
{
    struct Case {
        double top;
        std::vector<int> labels;
        size_t ticks;
    };
    // The top is cut to whole kHz and the last whole step is left out. For 11.025 that is 11 / 0.5
    // − 1 = 21 ticks, ending at 10.5; for 96 it is 19 − 1 = 18, ending at 90. A top of 1.5 counts
    // as 1 and keeps only the unlabelled tick at 0.5.
    const Case cases[] = {
        {250, range(10, 240, 10), 49},
        {11.025, range(1, 10, 1), 21},
        {48, range(2, 46, 2), 47},
        {96, range(10, 90, 10), 18},
        {1.5, {}, 1},
        {0.5, {}, 0},
    };
    for (const auto& c : cases) {
        const auto ticks = frequencyTicks(c.top, 1000);
        EXPECT_EQ(labels(ticks), c.labels) << c.top;
        EXPECT_EQ(ticks.size(), c.ticks) << c.top;
    }
}

TEST(SpectrumAxisTest, TicksSitWhereTheCurveDrawsTheirFrequency)
{
    // 11.025 kHz over 1102.5 points: 100 points per kHz, not 1102.5 / 11.
    const auto ticks = frequencyTicks(11.025, 1102.5);
    ASSERT_EQ(ticks.size(), 21u);
    EXPECT_DOUBLE_EQ(ticks[9].x, 500.0); // 5 kHz
    EXPECT_TRUE(ticks[9].isLong);
    EXPECT_DOUBLE_EQ(ticks[0].x, 50.0);
    EXPECT_FALSE(ticks[0].isLong);
}

TEST(SpectrumAxisTest, GridSpacingByTopFrequency)
{
    const auto quarter = gridLines(11.025, 1102.5);
    // Quarter kHz steps up to 11 without the last one: 11 / 0.25 − 1 = 43.
    ASSERT_EQ(quarter.size(), 43u);
    EXPECT_DOUBLE_EQ(quarter[0], 25.0);
    EXPECT_DOUBLE_EQ(quarter[3], 100.0);
    const auto fives = gridLines(250, 1000);
    ASSERT_EQ(fives.size(), 49u);
    EXPECT_DOUBLE_EQ(fives[0], 20.0);
    EXPECT_EQ(gridLines(48, 480).size(), 47u);
    EXPECT_TRUE(gridLines(0.9, 480).empty());
}

TEST(SpectrumAxisTest, LevelLabelsFromMinus90ToMinus6)
{
    const auto ticks = levelTicks(960);
    // The height stands for 96 dB, here 10 points per dB, so −90 lies at 60. Steps of 6 from −90
    // to −6 give 15 ticks; the edges at −96 and 0 get none.
    ASSERT_EQ(ticks.size(), 15u);
    EXPECT_EQ(ticks.front().label, -90);
    EXPECT_DOUBLE_EQ(ticks.front().y, 60.0);
    EXPECT_EQ(ticks.back().label, -6);
    EXPECT_DOUBLE_EQ(ticks.back().y, 900.0);
}

TEST(SpectrumAxisTest, HarmonicsBelowTheLayerEnd)
{
    // The list starts at twice the fundamental, which itself is not included.
    EXPECT_EQ(harmonics(100, 40, 950), (std::vector<double> {200, 300, 400, 500, 600, 700, 800, 900}));
    // A fundamental closer than 10 points to zero gets no harmonics, as their lines would crowd;
    // exactly 10 is still accepted below.
    EXPECT_TRUE(harmonics(9.9, 40, 950).empty());
    EXPECT_EQ(harmonics(10, 0, 35), (std::vector<double> {20, 30}));
    EXPECT_TRUE(harmonics(600, 40, 950).empty());
}

TEST(SpectrumAxisTest, CursorTextDigitsFollowTheTopFrequency)
{
    EXPECT_EQ(fractionDigits(48.9), 2);
    EXPECT_EQ(fractionDigits(49), 1);
    // 500 of 1000 points is half of 250 kHz, and half the height is −96 + 48 = −48. Trailing zeros
    // are dropped, so the text says 125 and not 125.0.
    EXPECT_EQ(cursorText(500, 50, 1000, 100, 250), QStringLiteral("125 kHz / -48 dBV"));
    EXPECT_EQ(cursorText(123.4, 25, 1000, 100, 250), QStringLiteral("30.9 kHz / -72 dBV"));
    EXPECT_EQ(cursorText(123.4, 25, 1000, 100, 48), QStringLiteral("5.92 kHz / -72 dBV"));
    EXPECT_EQ(cursorText(0, 100, 1000, 100, 11.025), QStringLiteral("0 kHz / 0 dBV"));
}
