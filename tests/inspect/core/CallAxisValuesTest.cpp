// The axis values of calls and references, fitted ranges and zoom steps.

#include "FakeCallSource.h"

#include "inspect/core/CallAxisValues.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace callaxis;

TEST(CallAxisValuesTest, EveryIndexOfACall)
{
    CallMeasurements call = inspecttest::makeCall(1, 10, 4, 80, 40);
    call.middleFreq = 55;
    call.medianFreq = 50;
    call.identData = CallMeasurements::Values{{"FMod", 42}};
    call.kneeFreq = 47;
    call.myoFreq = 44;
    // The order follows the axis indices 0 to 8. The 60 at index 5 is not set above: it lies
    // half-way between the 80 and 40 given to makeCall. The 42 at index 6 comes out of identData.
    const double expected[] = {4, 80, 40, 55, 50, 60, 42, 47, 44};
    for (int i = 0; i < kAxisCount; ++i)
        EXPECT_NEAR(callAxisValue(call, i), expected[i], 1e-4) << i;
    EXPECT_EQ(callAxisValue(call, 9), 0);
    EXPECT_EQ(callAxisValue(call, -1), 0);
    EXPECT_EQ(referenceCallAxisValue(call, 5), 0) << "no half-way value for reference calls";
    EXPECT_NEAR(referenceCallAxisValue(call, 6), 42, 1e-4);
}

TEST(CallAxisValuesTest, AbsentValuesAreZero)
{
    CallMeasurements bare(CallMeasurements::Values{{"SFreq", 60}}, 1, {}, 0, 0, std::nullopt);
    // Both optionals are cleared explicitly, so the zeros below don't depend on what the
    // constructor put there.
    bare.middleFreq.reset();
    bare.kneeFreq.reset();
    for (int i : {0, 2, 3, 5, 6, 7})
        EXPECT_EQ(callAxisValue(bare, i), 0) << i;
    EXPECT_EQ(callAxisValue(bare, 1), 60);
    // Fewer than four frequencies: no half-way value.
    EXPECT_FALSE(midFrequency(inspecttest::makeCall(1, 0, 4, 80, 40, false)));
    CallMeasurements nan = inspecttest::makeCall(1, 0, 4, 80, 40);
    nan.callData["Size"] = NAN;
    // Written as "not greater than 0" because the comparison is false for a NaN length as well as
    // for 0.
    EXPECT_FALSE(fitRange({callAxisValue(nan, 0)}).length > 0);
}

TEST(CallAxisValuesTest, ReferenceRowsByColumn)
{
    const QMap<QString, double> row{{"Dur", 5}, {"Sfreq", 70}, {"Efreq", 45}, {"Fmidf", 52}, {"Fmed", 50},
        {"FMod", 46}, {"Fknee", 48}, {"Fmk", 44}};
    const double expected[] = {5, 70, 45, 52, 50, 0, 46, 48, 44};
    for (int i = 0; i < kAxisCount; ++i)
        EXPECT_EQ(referenceRowAxisValue(row, i), expected[i]) << i;
    EXPECT_EQ(referenceRowAxisValue({}, 0), 0);
}

TEST(CallAxisValuesTest, FitAndZoom)
{
    struct Case {
        std::vector<double> values;
        float length;
    };
    // The length is the largest value rounded up to a whole number (47.3 gives 48), and the range
    // starts at 0 however large the smallest value is. Negative values alone give length 0, and a
    // NaN in front doesn't hide the 5.5 behind it.
    for (const Case& c : {Case{{7.2, 3.1}, 8}, Case{{0.2, 47.3}, 48}, Case{{0, 0}, 0}, Case{{-3, -1}, 0},
             Case{{}, 0}, Case{{NAN, 5.5}, 6}, Case{{double(7.2f)}, 8}}) {
        const AxisRange r = fitRange(c.values);
        EXPECT_EQ(r.location, 0);
        EXPECT_EQ(r.length, c.length);
    }
    AxisRange r {0, 100};
    // Zooming in multiplies the length by 0.75 and zooming out by 1.5, so one step out does not
    // undo one step in: 100, 75, 56.25, then 84.375.
    r = zoomed(zoomed(r, true), true);
    EXPECT_FLOAT_EQ(r.length, 56.25f);
    r = zoomed(r, false);
    EXPECT_FLOAT_EQ(r.length, 84.375f);
    EXPECT_EQ(r.location, 0);
}
