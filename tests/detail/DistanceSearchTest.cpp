// Distances from call levels, the per-call levels, and the plot's and bars' geometry.

#include "DetailTestSupport.h"
#include "detail/core/DistanceSearch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace distancesearch;

TEST(DistanceSearchTest, DistancesForThreeSourceLevels)
{
    struct Case {
        float kHz;
        float low, mid, high;
    };
    // The two frequencies lie on either side of the 30 kHz step in absorption. The same level
    // therefore reaches about twice as far at 25 kHz: 23.5 m against 11.5 m at a source level of
    // 118.
    const Case cases[] = {{45, 9.5f, 11.5f, 13.0f}, {25, 18.5f, 23.5f, 29.0f}};
    for (const auto& c : cases) {
        const float rl = -30.0f + 96.0f;
        const float alpha = absorption(c.kHz);
        // Exact comparison works here because the distances are multiples of 0.5, which a float
        // holds exactly.
        EXPECT_EQ(distance(115, rl, alpha), c.low) << c.kHz;
        EXPECT_EQ(distance(118, rl, alpha), c.mid) << c.kHz;
        EXPECT_EQ(distance(121, rl, alpha), c.high) << c.kHz;
    }
    EXPECT_EQ(distance(120, 66, 1.0f), 12.5f);
}

TEST(DistanceSearchTest, EdgesOfTheSearch)
{
    // The search's first two steps: a source level only 0.1 dB above the received one already
    // gives 1 m, while an equal or lower one gives 0.5 m, the smallest result.
    EXPECT_EQ(distance(118, 117.9f, 1.0f), 1.0f);
    EXPECT_EQ(distance(118, 118, 1.0f), 0.5f);
    EXPECT_EQ(distance(118, 130, 1.0f), 0.5f);
    // The limit itself belongs to the lower value: exactly 30 kHz still gives 0.2.
    EXPECT_EQ(absorption(30.0f), 0.2f);
    EXPECT_EQ(absorption(30.01f), 1.0f);
    // A silent call's level returns at once; a hopeless one stops at the bound.
    EXPECT_FALSE(distance(118, -std::numeric_limits<float>::infinity(), 1.0f));
    EXPECT_FALSE(distance(118, std::nanf(""), 1.0f));
    // Without absorption and with a huge source level no distance would fit, so the result is the
    // bound itself, not an empty value.
    EXPECT_EQ(distance(1e9f, 0, 0.0f), maximumDistance);
}

TEST(DistanceSearchTest, CallLevelsFromTheChannel)
{
    std::vector<float> channel(1000, 0.0f);
    channel[100] = 0.5f;
    channel[150] = -0.1f;
    auto call = detailtest::call(50, 200, 80, 40);
    // No identData: the dominant frequency from the period.
    auto levels = callLevels(call, channel, 500000, 1, 5.0f);
    ASSERT_TRUE(levels);
    // The level comes from half the span between the highest and lowest sample: (0.5 + 0.1) / 2 =
    // 0.3, about -10.5 dB. The highest sample alone would give -6 dB.
    EXPECT_NEAR((*levels)[0], 20 * std::log10(0.3), 1e-4);
    EXPECT_NEAR((*levels)[1], 50.0f, 1e-3);
    call.identData = CallMeasurements::Values {{QStringLiteral("FMod"), 42.0f}};
    EXPECT_EQ((*callLevels(call, channel, 500000, 1, 5.0f))[1], 42.0f);

    // Silence, ranges outside the channel and missing keys give no levels.
    EXPECT_FALSE(callLevels(detailtest::call(500, 100, 80, 40), channel, 500000, 1, 5));
    // 950 + 100 passes the end at 1 000. The cases below add a negative start and a size of 2^60,
    // which must be refused as a range and not read.
    EXPECT_FALSE(callLevels(detailtest::call(950, 100, 80, 40), channel, 500000, 1, 5));
    EXPECT_FALSE(callLevels(detailtest::call(-10, 100, 80, 40), channel, 500000, 1, 5));
    EXPECT_FALSE(callLevels(detailtest::call(10, int64_t(1) << 60, 80, 40), channel, 500000, 1, 5));
    CallMeasurements bare({}, 1, {}, 0, 0, std::nullopt);
    EXPECT_FALSE(callLevels(bare, channel, 500000, 1, 5));
}

TEST(DistanceSearchTest, PlotAxisAndColumns)
{
    EXPECT_TRUE(plotAxis(0, 400).empty());
    const auto lines = plotAxis(4, 500);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.front().label, 10);
    EXPECT_DOUBLE_EQ(lines.front().y, 100.0);
    EXPECT_EQ(lines.back().label, 40);

    std::vector<CallMeasurements> calls {detailtest::call(0, 10, 80, 40), detailtest::call(100, 10, 80, 40),
        detailtest::call(200, 10, 80, 40)};
    calls[0].callDist = std::vector<float> {-30, 45};
    calls[1].callDist.reset();
    calls[2].callDist = std::vector<float> {-std::numeric_limits<float>::infinity(), 45};
    // The call without levels and the one at minus infinity are both dropped. A column's index is
    // the call's place in the list, not a running number of the columns.
    const auto columns = plotColumns(calls, 118, 96);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].index, 0u);
    EXPECT_EQ(columns[0].mid, 11.5f);
}

TEST(DistanceSearchTest, BarsOfTheVisibleCalls)
{
    std::vector<CallMeasurements> calls;
    // Only the starts at 1000 and 2000 yield bars: 500 and 2001 lie outside the visible range,
    // whose end is included, and the call at 1500 loses its levels below.
    for (const int64_t s : {500, 1000, 1500, 2000, 2001})
        calls.push_back(detailtest::call(s, 10, 80, 40));
    for (auto& c : calls)
        c.callDist = std::vector<float> {-30, 45};
    calls[2].callDist.reset();
    // Visible 1000 … 2000 of 10000 samples over a 1000-point overview: 10 samples per point.
    const auto bars = windowBars(calls, 1000, 1000, 10000, 1000, 120, 96);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_DOUBLE_EQ(bars[0].x, 0.0);
    EXPECT_EQ(bars[0].distance, 12.5f);
    // (2000 - 1000) / 10 samples per point = 100.
    EXPECT_DOUBLE_EQ(bars[1].x, 100.0);
    // A sound of no samples has no scale to place bars by, so the list is empty.
    EXPECT_TRUE(windowBars(calls, 0, 100, 0, 1000, 120, 96).empty());
}
