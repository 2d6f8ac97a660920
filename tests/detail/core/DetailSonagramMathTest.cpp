// FFT settings, range widening, display times, axis spacing and the call-layer mappings of the
// detail sonagram.

#include "detail/core/DetailSonagramMath.h"
#include "sound/DefaultsKey.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace detailsonagram;

// Checks the arithmetic that places a detail sonagram on screen. Setting titles become an FFT size
// and an overlap, which decide how far a short range must be widened. Other functions turn samples
// into milliseconds, picture rectangles back into sample ranges, and frequencies into axis labels
// and grid lines. The last tests cover which calls and call points are drawn in a range and how
// their samples map to x positions. Input that has no usable result gives a default, an empty list
// or an empty optional.
TEST(DetailSonagramMathTest, TitlesWithFallbacks)
{
    EXPECT_EQ(fftSizeFromTitle(QStringLiteral("512")), 512);
    // 99999999 is a whole positive number and still falls back, so there is an upper limit too.
    for (const char* bad : {"abc", "", "0", "-512", "512.5", "99999999"})
        EXPECT_EQ(fftSizeFromTitle(QString::fromLatin1(bad)), 1024) << bad;
    EXPECT_EQ(fftSizeFromTitle(std::nullopt), 1024);
    EXPECT_FLOAT_EQ(overlapFromTitle(QStringLiteral("93.75")), 0.9375f);
    EXPECT_EQ(overlapFromTitle(QStringLiteral("97")), 0.97f);
    // The text must match strictly: no blanks, no percent sign, no decimal comma. 100 is refused
    // as well, since full overlap would leave no step between columns.
    for (const char* bad : {" 93.75", "93.75 ", "93.75%", "abc", "", "100", "-5", "93,75"})
        EXPECT_EQ(overlapFromTitle(QString::fromLatin1(bad)), 0.97f) << bad;
    EXPECT_EQ(overlapFromTitle(std::nullopt), 0.97f);
}

TEST(DetailSonagramMathTest, ShortRangesWidenTo480Columns)
{
    struct Case {
        int64_t start, size;
        int fft;
        float overlap;
        int64_t count;
        Range expected;
    };
    const float o = 0.9375f;
    // At 512 points and overlap 0.9375 the step is 32 samples, so 480 columns need 512 + 480 × 32
    // = 15872. The added samples are split evenly: 10000 − (15872 − 5000) / 2 = 4564. A start
    // below zero becomes 0.
    const Case cases[] = {
        {10000, 5000, 512, o, 1000000, {4564, 15872}},
        {10000, 20000, 512, o, 1000000, {10000, 20000}}, // 625 columns: unchanged
        {1000, 5000, 512, o, 1000000, {0, 15872}},
        {1000, 5000, 512, o, 10000, {0, 9999}},       // at most the sound less one sample
        {15000, 500, 512, o, 16000, {128, 15872}},    // moved back so as not to pass the end
        {10000, 100, 512, 0.97f, 1000000, {10000 - (7884 - 100) / 2, 7884}}, // 512 + 7372
        {0, 0, 512, o, 0, {0, -1}},
    };
    for (const auto& c : cases) {
        const Range r = widenRange(c.start, c.size, c.fft, c.overlap, c.count);
        EXPECT_EQ(r, c.expected) << c.start << " " << c.size << " " << c.count;
        if (c.count > 0) {
            EXPECT_LE(r.start + r.size, c.count);
        }
    }
}

TEST(DetailSonagramMathTest, DisplayTimesAndSpectrumRange)
{
    EXPECT_FLOAT_EQ(*displayMs(50000, 500000, 1), 100.0f);
    // 4410 samples at 44100 Hz last 100 ms; the time expansion of 10 divides that to 10 ms.
    EXPECT_FLOAT_EQ(*displayMs(4410, 44100, 10), 10.0f);
    EXPECT_FALSE(displayMs(std::nullopt, 500000, 1));
    EXPECT_FALSE(displayMs(100, 0, 1));
    // A quarter of a 1000-point picture of 20 ms from 100 ms, at 500 kHz.
    const auto r = spectrumRange(QRectF(250, 0, 250, 100), 1000, 500000, 100.0f, 20.0f);
    ASSERT_TRUE(r);
    // x = 250 of 1000 points is 5 ms into the picture, so the range starts at 105 ms, sample
    // 52500, and 5 ms of width give 2500 samples.
    EXPECT_EQ(*r, (Range {52500, 2500}));
    // This width is about a hundredth of a sample, too little for a range.
    EXPECT_FALSE(spectrumRange(QRectF(10, 0, 0.001, 1), 1000, 500000, 0, 20));
    EXPECT_FALSE(spectrumRange(QRectF(10, 0, 10, 1), 0, 500000, 0, 20));
}

TEST(DetailSonagramMathTest, AxisSpacingNeverZero)
{
    struct Case {
        double top;
        int64_t stored;
        int spacing;
    };
    const int64_t unset = defaultValue(DefaultsKey::OverviewSonaFreqAxis).toLongLong();
    // Up to 48 kHz the spacing is 1 whatever is stored, as 22.05 with a stored 5 shows. Above that
    // the stored value counts, and zero or a negative value becomes 1 so that stepping along the
    // axis can end.
    const Case cases[] = {{48, unset, 1}, {48.1, unset, 15}, {250, 20, 20}, {22.05, 5, 1},
        {22.05, 0, 1}, {250, 0, 1}, {250, -7, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(tickSpacing(c.top, c.stored), c.spacing) << c.top;
    const auto labels = axisLabels(48, 1, 480);
    ASSERT_EQ(labels.size(), 48u);
    EXPECT_EQ(labels.front().kHz, 1);
    EXPECT_DOUBLE_EQ(labels.front().y, 10.0);
    const auto wide = axisLabels(48.1, 15, 481);
    // The labels are 15, 30, 45 and 60: the list runs on to the first multiple that reaches the
    // top, even if it lies above 48.1.
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide.back().kHz, 60);
    // Grid lines lie half a point beyond the label position: 3 kHz is at 30, its line at 30.5.
    EXPECT_DOUBLE_EQ(gridLines(48, 1, 480)[2], 30.5);
}

TEST(DetailSonagramMathTest, ReadableLabelsStandOnEverySecondOrThirdLineWhenCrowded)
{
    struct Case {
        double top;
        int spacing;
        double height;
        double labelHeight;
        std::vector<int> kHz;
    };
    // A step must leave at least the label height of 17 points. In the first case two lines give
    // 15.36 and three give 23.04, so every third is labelled. A label takes its room from its line
    // upwards: 225 kHz lies at 115.2, and 115.2 + 17 passes 128.
    const Case cases[] = {
        {250, 15, 128, 17, {45, 90, 135, 180}}, // lines 7.7 points apart; 225 would stick out
        {250, 15, 512, 17, {15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195, 210, 225, 240}},
        {48, 1, 480, 17, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46}},
        {250, 15, 0, 17, {}},
        {250, 15, 10, 17, {}}, // no label fits in the picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.height);
        std::vector<int> kHz;
        for (const auto& label : readableAxisLabels(c.top, c.spacing, c.height, c.labelHeight)) {
            kHz.push_back(label.kHz);
            EXPECT_NEAR(label.y, label.kHz * c.height / c.top, 1e-9) << "on its line";
        }
        EXPECT_EQ(kHz, c.kHz);
    }
}

TEST(DetailSonagramMathTest, CallPointsOfTheRange)
{
    const std::vector<double> samples {10, 20, 30, 40, 50, 60};
    // The range runs from 25 to 50 and includes its end, so the point at 50 (index 4) belongs to
    // it.
    EXPECT_EQ(callPointIndices(samples, 6, 25, 25), (std::vector<size_t> {2, 3, 4}));
    EXPECT_EQ(callPointIndices(samples, 4, 25, 100), (std::vector<size_t> {2, 3})); // fewer frequencies
    EXPECT_TRUE(callPointIndices(samples, 6, 70, 10).empty());
    std::vector<double> dense(100);
    for (size_t i = 0; i < dense.size(); ++i)
        dense[i] = double(i * 20000);
    // Indices 0 to 50 lie in the range, 51 points; thinning to the even ones leaves 26.
    EXPECT_EQ(callPointIndices(dense, 100, 0, 1000000).size(), 26u); // every second point
}

TEST(DetailSonagramMathTest, CallsAnnotatedByTheirEnds)
{
    struct Case {
        int64_t start, size;
        bool visible;
    };
    // One end of the call must lie from 1000 up to, but not including, 2000. A call from 500 to
    // 2500 covers the whole range and is still left out, because neither end is in it.
    const Case cases[] = {{1500, 100, true}, {900, 200, true}, {1950, 100, true}, {500, 2000, false},
        {2000, 10, false}, {100, 100, false}};
    for (const auto& c : cases)
        EXPECT_EQ(callVisible(c.start, c.size, 1000, 1000), c.visible) << c.start;
}

TEST(DetailSonagramMathTest, MappingsWithoutMeaningDrawNothing)
{
    EXPECT_FALSE((TimeMapping {0, 1024, 1024, 500}).valid());
    EXPECT_FALSE((TimeMapping {0, 100, 1024, 500}).valid());
    // The fields are start, size, FFT size and width. A sample is drawn at the centre of its
    // window, so x = 0 is sample 1000 + 512, and the 500 points cover 2024 − 1024 = 1000 samples.
    const TimeMapping map {1000, 2024, 1024, 500};
    EXPECT_DOUBLE_EQ(map.x(1512), 0.0);
    EXPECT_DOUBLE_EQ(map.x(2512), 500.0);
    EXPECT_FALSE(meanFrequencyFromPeriod(0, 500000, 1));
    // The period counts as half a cycle: 500 kHz / (2 × 5) = 50 kHz.
    EXPECT_NEAR(*meanFrequencyFromPeriod(5, 500000, 1), 50.0, 1e-4);
    EXPECT_FALSE(waveSpan(0, 1000, 0, 500, 256));
    EXPECT_FALSE(waveSpan(20, 1000, 0, 200, 256)); // n − N ≤ 0
    // 20 values stand for 1000 samples. The start gives 100 × 20 / 1000 = 2, the end (100 + 600 −
    // 100) × 20 / 1000 = 12, and half a window of 50 samples gives h = 1.
    const auto span = waveSpan(20, 1000, 100, 600, 100);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->i0, 2);
    EXPECT_EQ(span->i1, 12);
    EXPECT_EQ(span->h, 1);
    EXPECT_EQ(waveSpan(20, 1000, 900, 600, 100)->end, 20); // stays inside the data
}
