// Level figures of a selection.

#include "detail/core/WaveStatistics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using wavestatistics::measure;

TEST(WaveStatisticsTest, FullScaleSineOverWholePeriods)
{
    // 125 kHz at 500 kHz: 4 samples a period with the peaks on samples, 250 periods.
    const auto sine = testsupport::sine(125000, 500000, 1000, 1.0f);
    const auto s = measure(sine, std::nullopt, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->posPeak, 1.0f, 1e-3);
    EXPECT_NEAR(s->negPeak, -1.0f, 1e-3);
    EXPECT_NEAR(s->rms, 0.70711f, 1e-4);
    EXPECT_NEAR(wavestatistics::decibels(s->rms), -3.0103f, 1e-3);
    EXPECT_NEAR(wavestatistics::decibels(s->posPeak), 0.0f, 0.01);
    EXPECT_NEAR(s->dc, 0.0f, 1e-3);
}

TEST(WaveStatisticsTest, RangesAndTheDCWindow)
{
    std::vector<float> ramp(5000);
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    struct Case {
        std::optional<int64_t> start, size;
        std::optional<float> dc, posPeak;
    };
    const Case cases[] = {
        {100, 1000, 599.5f, 1099.0f},          // the mean of all 1000
        {100, 999, 598.5f, 1098.0f},           // the mean of the first 998
        {100, 1, std::nullopt, std::nullopt},  // one sample: nothing
        {0, 10, 4.0f, 9.0f},                   // a selection at sample 0 is its own
        {4990, 100, 4994.0f, 4999.0f},         // cut at the last sample
        {6000, 10, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, 499.5f, 4999.0f}, // no selection: the whole block
        {200, 0, std::nullopt, std::nullopt},          // an insert mark without length: nothing
        {200, std::nullopt, std::nullopt, std::nullopt},
        {0, 0, 499.5f, 4999.0f},                       // start 0 and size 0: no selection
    };
    for (const auto& c : cases) {
        const auto s = measure(ramp, c.start, c.size);
        ASSERT_EQ(s.has_value(), c.dc.has_value()) << c.start.value_or(-1) << " " << c.size.value_or(-1);
        if (s) {
            EXPECT_FLOAT_EQ(s->dc, *c.dc);
            EXPECT_FLOAT_EQ(s->posPeak, *c.posPeak);
        }
    }
}

TEST(WaveStatisticsTest, SilenceAndCancel)
{
    const std::vector<float> silence(3000, 0.0f);
    const auto s = measure(silence, std::nullopt, std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rms, 0.0f);
    EXPECT_EQ(wavestatistics::decibels(s->rms), -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(measure({}, std::nullopt, std::nullopt));
    std::atomic<bool> cancel {true};
    EXPECT_FALSE(measure(silence, std::nullopt, std::nullopt, &cancel));
}
