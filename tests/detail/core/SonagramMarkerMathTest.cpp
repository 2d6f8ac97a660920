// How marker points of the detail sonagram are measured anew when their sound gets another rate
// or time expansion.

#include "detail/core/SonagramMarkerMath.h"

#include <gtest/gtest.h>

using namespace markermath;

TEST(SonagramMarkerMathTest, PointsFollowTheirPieceOfTheSound)
{
    struct Case {
        const char* what;
        SoundScale from, to;
        std::optional<PointScale> scale;
    };
    const Case cases[] = {
        {"relabelled down", {500000, 1, 100000}, {250000, 1, 100000}, PointScale {1, 0.5}},
        {"relabelled up", {384000, 1, 100000}, {500000, 1, 100000}, PointScale {1, 500.0 / 384.0}},
        // Below 192 000 Hz the factor becomes 10: the real-time rate is 960 000 Hz.
        {"relabelled into time expansion", {500000, 1, 100000}, {96000, 10, 100000},
            PointScale {1, 960.0 / 500.0}},
        {"converted down", {500000, 1, 100000}, {250000, 1, 50000}, PointScale {0.5, 1}},
        {"converted up", {384000, 1, 75000}, {500000, 1, 97656}, PointScale {500.0 / 384.0, 1}},
        // Converted samples keep their frequency at the stored rate; the factor relabels it.
        {"converted into time expansion", {500000, 1, 100000}, {96000, 10, 19200},
            PointScale {0.192, 10}},
        {"time expansion off", {44100, 10, 20000}, {44100, 1, 20000}, PointScale {1, 0.1}},
        {"time expansion on", {44100, 1, 20000}, {44100, 10, 20000}, PointScale {1, 10}},
        // An edit changes the length at the same rate: the points stay.
        {"cut at the same rate", {500000, 1, 100000}, {500000, 1, 60000}, std::nullopt},
        {"nothing changed", {500000, 1, 100000}, {500000, 1, 100000}, std::nullopt},
        {"no rate before", {0, 1, 100000}, {500000, 1, 100000}, std::nullopt},
        {"no rate after", {500000, 1, 100000}, {0, 1, 100000}, std::nullopt},
        {"no time expansion", {500000, 0, 100000}, {250000, 1, 100000}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scale = pointScale(c.from, c.to);
        ASSERT_EQ(scale.has_value(), c.scale.has_value());
        if (!scale)
            continue;
        EXPECT_DOUBLE_EQ(scale->samples, c.scale->samples);
        EXPECT_DOUBLE_EQ(scale->kHz, c.scale->kHz);
    }
}
