// The numbers behind the spectrum window and the floating spectrum.

#include "detail/core/SpectrumMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace spectrummath;

// Checks the numbers and texts derived from a list of spectrum levels. Sample ranges are clipped
// before a spectrum is made; afterwards levels are averaged or condensed, searched for a peak, and
// written as text or as a table. Stored levels are scaled so that −256 stands for −96 dBV, which
// is a factor of 0.375. Functions that cannot give a sensible result return an empty optional, a
// placeholder text or a fixed index.
TEST(SpectrumMathTest, WindowIndexOutsideTheListIsTheSevenTermWindow)
{
    const std::pair<int, int> cases[] = {{0, 0}, {5, 5}, {6, 6}, {8, 8}, {9, 6}, {-1, 6}, {1000, 6}};
    for (const auto& [popup, window] : cases)
        EXPECT_EQ(windowIndex(popup), window) << popup;
}

TEST(SpectrumMathTest, RangesAreClippedToTheSound)
{
    struct Case {
        int64_t start, size, count;
        SampleRange expected;
    };
    // A range that passes the end is cut to count − 1 − start, so 5000 − 1 − 4500 = 499. A start
    // past the end makes that negative, and callers must take a size below one as no range. In the
    // last case start + size would overflow int64_t, so the check cannot rest on that sum.
    const Case cases[] = {
        {0, 1000, 5000, {0, 1000}},
        {4000, 1000, 5000, {4000, 1000}}, // ends exactly at the end
        {4500, 1000, 5000, {4500, 499}},  // one sample short of the end
        {-20, 100, 5000, {0, 100}},
        {6000, 10, 5000, {6000, -1001}}, // nothing left: no spectrum
        {0, 10, 0, {0, -1}},
        {10, std::numeric_limits<int64_t>::max(), 100, {10, 89}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipRange(c.start, c.size, c.count), c.expected) << c.start << " " << c.size;
}

TEST(SpectrumMathTest, ResolutionIsTheWholeBinWidth)
{
    // The second argument is the number of bins, half the FFT size: 500000 / (2 × 512) = 488.28.
    // The fraction is cut, not rounded, so 27562.5 shows as 27562.
    EXPECT_EQ(resolutionText(500000, 512), QStringLiteral("488 Hz"));
    EXPECT_EQ(resolutionText(500000, 128), QStringLiteral("1953 Hz"));
    EXPECT_EQ(resolutionText(220500, 4), QStringLiteral("27562 Hz"));
    EXPECT_EQ(resolutionText(500000, 0), QStringLiteral("---"));
    EXPECT_DOUBLE_EQ(maxFrequencyKHz(22050), 11.025);
}

TEST(SpectrumMathTest, AveragingTitlesAreWholePositiveNumbers)
{
    EXPECT_EQ(averagingSize(QStringLiteral("256")), 256);
    EXPECT_EQ(averagingSize(QStringLiteral("+64")), 64);
    for (const char* bad : {"0", "-4", "abc", "", "12.5", "4k"})
        EXPECT_FALSE(averagingSize(QString::fromLatin1(bad))) << bad;
}

TEST(SpectrumMathTest, AverageTakesMeansOfGroupsOfFFTSizeOverK)
{
    std::vector<float> saved(4096);
    for (size_t i = 0; i < saved.size(); ++i)
        saved[i] = -float(i % 32); // each group of 32 averages to −15.5
    // A group holds 8192 / 256 = 32 values, so 4096 levels give 128 means.
    const auto means = average(saved, 8192, 256);
    ASSERT_TRUE(means);
    ASSERT_EQ(means->size(), 128u);
    for (const float m : *means)
        EXPECT_FLOAT_EQ(m, -15.5f);

    // A remainder shorter than a group is dropped.
    const std::vector<float> ten {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Groups of 6 / 2 = 3 use nine values; the tenth is the dropped remainder.
    EXPECT_EQ(average(ten, 6, 2), (std::vector<float> {2, 5, 8}));
    // Groups below two values or no k: the display stays.
    EXPECT_FALSE(average(ten, 8192, 8192));
    EXPECT_FALSE(average(ten, 8192, 0));
    EXPECT_FALSE(average(ten, 0, 256));
    // No levels with a valid group size is a result with nothing in it, not a refusal.
    EXPECT_EQ(average({}, 1024, 256), std::vector<float> {});
}

TEST(SpectrumMathTest, PeakSkipsTheLowestTenBins)
{
    std::vector<float> levels(64, -200.0f);
    levels[3] = -10.0f; // ignored: below bin 10
    levels[20] = -50.0f;
    levels[40] = -50.0f; // an equal later value does not move the peak
    // The index counts from the start of the whole list, not from bin 10.
    EXPECT_EQ(peakIndex(levels), 20);
    // A level must be above −255 to count as a peak. Otherwise, and for lists too short to reach
    // bin 10, the result is 0.
    EXPECT_EQ(peakIndex(std::vector<float>(64, -255.0f)), 0);
    EXPECT_EQ(peakIndex(std::vector<float>(64, -300.0f)), 0);
    EXPECT_EQ(peakIndex(std::vector<float>(5, 0.0f)), 0);
}

TEST(SpectrumMathTest, LevelTextIsTheShortestFloatWithAFractionDigit)
{
    // Each level is multiplied by 96 / 256: −100 gives −37.5. Whole results still get one fraction
    // digit.
    const std::pair<float, const char*> cases[] = {
        {-128.0f, "-48.0"}, {0.0f, "0.0"}, {-256.0f, "-96.0"}, {-100.0f, "-37.5"}, {-1.0f, "-0.375"},
        {-127.5f, "-47.8125"}, {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& [dB, text] : cases)
        EXPECT_EQ(levelText(dB), QString::fromLatin1(text)) << dB;
    // Below 0.0001 in magnitude: exponent form that reads back as the same float.
    const QString tiny = levelText(-2.0e-5f);
    EXPECT_TRUE(tiny.contains(QLatin1Char('e'))) << tiny.toStdString();
    EXPECT_EQ(std::strtof(tiny.toLatin1().constData(), nullptr), -2.0e-5f * 0.00390625f * 96.0f);
    // The added ".0" of whole numbers must not appear in front of an exponent.
    EXPECT_FALSE(tiny.contains(QLatin1String(".0e")));
}

TEST(SpectrumMathTest, TableOfAFourValueSpectrum)
{
    const std::vector<float> levels {-128.0f, -256.0f, 0.0f, -64.5f};
    // Four bins cover 250 kHz, so the rows are 500000 / (2 × 4) = 62500 Hz apart.
    EXPECT_EQ(tableText(levels, 500000),
        QByteArray("Hz;dBV\n0;-48.0\n62500;-96.0\n125000;0.0\n187500;-24.1875\n"));
    EXPECT_EQ(tableText({}, 500000), QByteArray("Hz;dBV\n"));
}

TEST(SpectrumMathTest, MarkerCommentKeepsEveryIntegerDigit)
{
    const std::pair<double, const char*> cases[] = {
        {62.5, "62.500"}, {125.5, "125.500"}, {0.0, "0.000"}, {9.87654, "9.877"}};
    for (const auto& [f, text] : cases)
        EXPECT_EQ(markerComment(f), QString::fromLatin1(text)) << f;
}

TEST(SpectrumMathTest, CondensedSpectrumHas1024MeansFrom2048Values)
{
    EXPECT_FALSE(condense(std::vector<float>(1024, -10.0f)));
    EXPECT_FALSE(condense({}));
    std::vector<float> two(2048);
    for (size_t i = 0; i < two.size(); ++i)
        two[i] = float(i % 2); // pairs average to 0.5
    const auto halves = condense(two);
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->size(), 1024u);
    EXPECT_FLOAT_EQ(halves->front(), 0.5f);
    // 65536 values make 1024 groups of 64, and group i holds only the value i.
    std::vector<float> long64(65536);
    for (size_t i = 0; i < long64.size(); ++i)
        long64[i] = float(i / 64);
    const auto means = condense(long64);
    ASSERT_TRUE(means);
    EXPECT_FLOAT_EQ((*means)[7], 7.0f);
}

TEST(SpectrumMathTest, FloatingPeakNeverInTheLowestTen)
{
    std::vector<float> levels(1024, -300.0f);
    // Without a usable peak the result is 10, the first bin searched, where peakIndex gives 0.
    EXPECT_EQ(floatingPeakIndex(levels, -75), 10);
    levels.assign(1024, -256.0f);
    EXPECT_EQ(floatingPeakIndex(levels, -75), 10);
    levels[2] = 0.0f;
    levels[500] = -40.0f;
    EXPECT_EQ(floatingPeakIndex(levels, -75), 500);
    // Infinite values count as the strip's negative width.
    levels.assign(1024, -std::numeric_limits<float>::infinity());
    levels[300] = -100.0f;
    // At −75 the infinite bins are higher than the −100 in bin 300, so the first of them wins; at
    // −150 bin 300 is the highest.
    EXPECT_EQ(floatingPeakIndex(levels, -75), 10);
    EXPECT_EQ(floatingPeakIndex(levels, -150), 300);
}
