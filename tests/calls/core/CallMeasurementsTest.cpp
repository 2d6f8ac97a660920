// The curve analysis of a call record on curves whose slopes are exact binary fractions, so that
// every expected value can be worked out by hand.

#include "calls/CallMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A record whose curve values are `m` (SFreq, Freq1 … FreqK, EFreq).
CallMeasurements record(const std::vector<float>& m, int number = 1, float start = 0)
{
    CallMeasurements::Values data;
    data.insert(QStringLiteral("SFreq"), m.front());
    // The first and last values get no Freq key: five values give Freq1 to Freq3, at 0.1, 0.2 and
    // 0.3 ms.
    for (size_t i = 1; i + 1 < m.size(); ++i) {
        data.insert(QStringLiteral("Freq%1").arg(i), m[i]);
        data.insert(QStringLiteral("Time%1").arg(i), 0.1f * float(i));
    }
    data.insert(QStringLiteral("EFreq"), m.back());
    data.insert(QStringLiteral("Start"), start);
    // Points lie 0.1 ms apart, so N values span N - 1 steps: 16 values make a call of 1.5 ms.
    data.insert(QStringLiteral("Size"), 0.1f * float(m.size() - 1));
    return CallMeasurements(data, number, QString(), 0, 0, std::nullopt);
}

// Curve values from a start value and the slopes between them.
std::vector<float> curve(float start, const std::vector<float>& slopes)
{
    // A running sum, so n slopes give n + 1 values: 80 with the slopes -2, -2 becomes 80, 78, 76.
    // Slopes such as -0.25 add up without rounding, which lets the tests compare with EXPECT_EQ.
    std::vector<float> m {start};
    for (float d : slopes)
        m.push_back(m.back() + d);
    return m;
}

std::vector<float> repeat(size_t n, float v)
{
    return std::vector<float>(n, v);
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CallMeasurements, TooShortCurveHasNoAnalysis)
{
    CallMeasurements c = record({80, 70, 60}); // SFreq, Freq1, EFreq: N = 3
    EXPECT_FALSE(c.measurements());
    EXPECT_FALSE(c.steigungen());
    // Without an analysis these fields hold a real 0, not an empty optional, while the curve, the
    // slopes and the mid frequency stay empty. has_value() on kneeFreq therefore does not tell a
    // curve that was too short.
    for (const auto* field : {&c.kneeFreq, &c.kneePos, &c.kneeAlpha, &c.kneeR, &c.myoFreq,
             &c.myoPos, &c.myoAlpha, &c.myoR, &c.medianFreq, &c.middleFreq, &c.dqcf, &c.dfm})
        EXPECT_EQ(*field, std::optional<float>(0));
    EXPECT_EQ(c.medSteig(), 0);
    EXPECT_EQ(c.avgSteig(), 0);
    EXPECT_EQ(c.middleSlope(), 0);
    EXPECT_FALSE(c.Fmidf());
    EXPECT_FALSE(c.tmidf());
}

TEST(CallMeasurements, GapInTheCurveKeysEndsTheCurve)
{
    // Freq3 is missing, so Freq4 and Freq5 are left out although they are present, and EFreq
    // follows directly on Freq2.
    CallMeasurements::Values data {{QStringLiteral("SFreq"), 50}, {QStringLiteral("Freq1"), 49},
        {QStringLiteral("Freq2"), 48}, {QStringLiteral("Freq4"), 10}, {QStringLiteral("Freq5"), 9},
        {QStringLiteral("EFreq"), 47}};
    CallMeasurements c(data, 1, QString(), 0, 0, std::nullopt);
    ASSERT_TRUE(c.measurements());
    EXPECT_EQ(*c.measurements(), (std::vector<float> {50, 49, 48, 47}));
    EXPECT_EQ(*c.steigungen(), (std::vector<float> {-1, -1, -1}));
    // A smoothed slope is the mean of four neighbouring slopes and this curve has only three: the
    // vector is present but empty.
    EXPECT_TRUE(c.steigungsMittel()->empty());
}

TEST(CallMeasurements, KneeWhereTheSteepStartTurnsShallow)
{
    // Four steps of -2 kHz, then eleven of -0.25: smoothed slopes -2, -1.5625, -1.125, -0.6875,
    // then -0.25; the sharpest bend is before curve value 4. No negative bend follows.
    CallMeasurements c = record(curve(80, concat(repeat(4, -2), repeat(11, -0.25f))));
    // Smoothed slope 0 averages slopes 0 to 3 and smoothed slope 4 averages slopes 4 to 7. The two
    // windows meet at value 4 and differ by -0.25 - (-2) = 1.75, the 1.75 of the expected angle;
    // the four steep steps lead from 80 to 72 there.
    ASSERT_EQ(c.measurements()->size(), 16u);
    EXPECT_EQ(*c.kneePos, 4);
    EXPECT_EQ(*c.kneeFreq, 72);
    EXPECT_NEAR(*c.kneeAlpha, std::atan(1.75 / 1.5) * 180 / 3.1415925, 1e-4);
    EXPECT_FLOAT_EQ(*c.kneeR, (-2 - 0.25f) / 2);
    // With no negative bend the position falls back to N = 16, one past the last index, while the
    // frequency is that of the last value. myoPos is therefore not always a valid index into
    // measurements().
    EXPECT_EQ(*c.myoPos, 16);
    EXPECT_EQ(*c.myoFreq, c.measurements()->back());
    EXPECT_EQ(*c.myoAlpha, 0);
    EXPECT_EQ(*c.myoR, -0.25f);
    // Relative positions divide by the 16 values, not by the 15 steps, so the fallback position
    // comes out as exactly 1.
    EXPECT_FLOAT_EQ(c.kneePosRelative(), 4.0f / 16);
    EXPECT_FLOAT_EQ(c.myoPosRelative(), 1.0f);
    // Even N: the mean of values 7 and 8; no smoothed slope below 0.1 in size.
    EXPECT_EQ(*c.middleFreq, (71.25f + 71.0f) / 2);
    EXPECT_EQ(*c.medianFreq, (71.25f + 71.0f) / 2);
    // With no constant run dqcf is still 0.3 ms, and dfm is the full 1.5 ms of the call.
    EXPECT_FLOAT_EQ(*c.dqcf, 0.3f);
    EXPECT_FLOAT_EQ(*c.dfm, 1.5f);
}

TEST(CallMeasurements, MyotisBendWhereTheShallowPartTurnsSteep)
{
    // Ten steps of -0.25, then six of -2: no positive bend (no knee), the sharpest negative one
    // before curve value 10.
    CallMeasurements c = record(curve(60, concat(repeat(10, -0.25f), repeat(6, -2))));
    ASSERT_EQ(c.measurements()->size(), 17u);
    // Without a positive bend the knee falls back to the start of the curve: position 0, the first
    // value and angle 0.
    EXPECT_EQ(*c.kneePos, 0);
    EXPECT_EQ(*c.kneeFreq, 60);
    EXPECT_EQ(*c.kneeAlpha, 0);
    // Smoothed slopes 6 and 10 cover slopes 6 to 9 and 10 to 13. They meet at value 10 and differ
    // by -2 - (-0.25) = -1.75; the ten shallow steps before it take 2.5 kHz off 60, hence 57.5.
    EXPECT_EQ(*c.myoPos, 10);
    EXPECT_EQ(*c.myoFreq, 57.5f);
    EXPECT_NEAR(*c.myoAlpha, std::atan(-1.75 / 1.5) * 180 / 3.1415925, 1e-4);
    EXPECT_EQ(*c.myoR, -1.125f);
    EXPECT_EQ(*c.middleFreq, c.measurements()->at(8));
}

TEST(CallMeasurements, ConstantRunsCountOnlyWhenTheyBeatTheBest)
{
    // Slopes chosen so that the smoothed slopes are 0.05, 0.05, 0.5, 0.05, 0.5, 0.05, 0.05: the
    // run of one after the first run of two is not reset and ends at three.
    CallMeasurements c = record(
        curve(50, {0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 1.85f, -1.75f, 1.85f, -1.75f, 1.85f}));
    const auto& s = *c.steigungsMittel();
    ASSERT_EQ(s.size(), 7u);
    const float expected[] = {0.05f, 0.05f, 0.5f, 0.05f, 0.5f, 0.05f, 0.05f};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(s[i], expected[i], 1e-5);
    // The first run counts to two and becomes the best. The next adds one, which does not beat
    // two, so the count stays and the last two slopes bring it to three. Three overlapping windows
    // of four slopes cover six steps, 0.6 ms; the other four of the ten steps are dfm.
    EXPECT_FLOAT_EQ(*c.dqcf, 0.6f);
    EXPECT_FLOAT_EQ(*c.dfm, 0.4f);
}

TEST(CallMeasurements, SlopeStatistics)
{
    // m[i] = i²: slopes 1, 3, 5, …; smoothed slopes 4, 6, 8, ….
    std::vector<float> even, odd;
    for (int i = 0; i < 10; ++i)
        even.push_back(float(i * i));
    for (int i = 0; i < 11; ++i)
        odd.push_back(float(i * i));
    CallMeasurements a = record(even), b = record(odd);
    // Nine slopes, 1 to 17: median and mean are both 9. The smoothed ones are 4, 6, 8, 10, 12 and
    // 14.
    EXPECT_EQ(a.medSteig(), 9);
    EXPECT_EQ(a.avgSteig(), 9);
    // Six smoothed slopes: the mean of values 3 and 4 (10 and 12), as stored tables have it.
    EXPECT_EQ(a.middleSlope(), 11);
    // Seven smoothed slopes, 4 to 16, have a single middle one, 10. The ten plain slopes, 1 to 19,
    // have two, 9 and 11, and medSteig() gives their mean.
    EXPECT_EQ(b.middleSlope(), 10);
    EXPECT_EQ(b.medSteig(), 10);
}

TEST(CallMeasurements, MidFrequencyAndItsTime)
{
    CallMeasurements falling = record({80, 70, 60, 50, 40});
    EXPECT_EQ(falling.Fmidf(), 60);
    EXPECT_FLOAT_EQ(*falling.tmidf(), 0.2f);
    CallMeasurements rising = record({40, 45, 55, 70, 80});
    // 60 lies halfway between 40 and 80, and between Freq2 = 55 and Freq3 = 70. The time is that
    // of Freq3, the first point to reach it: neither interpolated (about 0.23 ms) nor that of the
    // nearer point.
    EXPECT_EQ(rising.Fmidf(), 60);
    EXPECT_FLOAT_EQ(*rising.tmidf(), 0.3f);
}

TEST(CallMeasurements, EqualityComparesNumberAndStartOnly)
{
    const CallMeasurements a = record({80, 70, 60, 50}, 3, 12.5f);
    // A different curve and length under the same number and start still compare equal, so
    // operator== cannot tell whether the values of a call have changed.
    const CallMeasurements b = record({20, 21, 22, 23, 24}, 3, 12.5f);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == record({80, 70, 60, 50}, 4, 12.5f));
    EXPECT_FALSE(a == record({80, 70, 60, 50}, 3, 12.6f));
}

TEST(CallMeasurements, Description)
{
    CallMeasurements::Values data {
        {QStringLiteral("Start"), 12.5f}, {QStringLiteral("Size"), 4.0f}};
    EXPECT_EQ(CallMeasurements(data, 3, QString(), 0, 0, std::nullopt).description(),
        QStringLiteral("Call Number: 3 with start and dur: 12.5 4.0 \n"));
    data.insert(QStringLiteral("Start"), 0.1f);
    EXPECT_EQ(CallMeasurements(data, 12, QString(), 0, 0, std::nullopt).description(),
        QStringLiteral("Call Number: 12 with start and dur: 0.1 4.0 \n"));
}

TEST(CallMeasurements, SamplePositionsAreCheckedWholeNumbers)
{
    struct Case {
        const char* name;
        std::optional<float> stored;
        std::optional<int64_t> samples;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 2^63 is a float; the float just below it is 2^63 − 2^39.
    const float twoTo63 = 9223372036854775808.0f;
    // The sign is judged before the fraction is cut off: -0.5 would truncate to a valid 0 but is
    // refused, while -0.0 passes. The upper bound excludes 2^63 itself, because int64_t ends at
    // 2^63 − 1 and converting a larger float is undefined behaviour.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"zero", 0.0f, 0},
        {"negative zero", -0.0f, 0},
        {"whole", 250000.0f, 250000},
        {"fraction truncated", 12.9f, 12},
        {"negative", -1.0f, std::nullopt},
        {"small negative", -0.5f, std::nullopt},
        {"not a number", nan, std::nullopt},
        {"infinite", inf, std::nullopt},
        {"minus infinite", -inf, std::nullopt},
        {"beyond 64 bits", twoTo63, std::nullopt},
        {"far beyond", 1e30f, std::nullopt},
        {"largest below 2^63", std::nextafter(twoTo63, 0.0f), int64_t(9223371487098961920)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallMeasurements::Values data;
        if (c.stored) {
            data.insert(QStringLiteral("Startsample"), *c.stored);
            data.insert(QStringLiteral("Sizesample"), *c.stored);
        }
        const CallMeasurements call(data, 1, QString(), 0, 0, std::nullopt);
        EXPECT_EQ(call.startSample(), c.samples);
        EXPECT_EQ(call.sizeSample(), c.samples);
        // The stored value itself is untouched.
        EXPECT_EQ(call.callData, data);
    }
}

TEST(CallMeasurements, NamedValuesAreStoredUnderTheFileKeys)
{
    // The keys are those of stored calls files: a renamed key would lose the values of every file.
    const std::pair<CallValue, const char*> keys[]
        = {{CallValue::Startsample, "Startsample"}, {CallValue::Sizesample, "Sizesample"},
            {CallValue::Start, "Start"}, {CallValue::Size, "Size"}, {CallValue::SFreq, "SFreq"},
            {CallValue::EFreq, "EFreq"}, {CallValue::IPI, "IPI"}};
    // A named value added to the table without an entry in `keys` fails here.
    ASSERT_EQ(callValueTable().size(), std::size(keys));
    CallMeasurements call({}, 7, QString(), 0, 0, std::nullopt);
    float v = 1.5f;
    for (const auto& [value, key] : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(callValueForKey(QString::fromLatin1(key)), value);
        EXPECT_FALSE(call.get(value));
        EXPECT_EQ(call.value(value, -3.0f), -3.0f);
        call.set(value, v);
        EXPECT_EQ(call.callData.value(QString::fromLatin1(key)), v);
        EXPECT_EQ(call.get(value), v);
        v += 1.0f;
    }
    call.setFreq(3, 42.0f);
    call.setTime(3, 0.3f);
    EXPECT_EQ(call.callData.value(QStringLiteral("Freq3")), 42.0f);
    EXPECT_EQ(call.callData.value(QStringLiteral("Time3")), 0.3f);
    EXPECT_EQ(callValueForKey(QStringLiteral("Freq3")), std::nullopt);
    // Keys are matched with their case, and curve points have no CallValue.
    EXPECT_EQ(callValueForKey(QStringLiteral("start")), std::nullopt);
}

TEST(CallMeasurements, FiniteValueLeavesOutWhatCannotBeDrawn)
{
    CallMeasurements::Values data {
        {QStringLiteral("Size"), std::numeric_limits<float>::quiet_NaN()},
        {QStringLiteral("SFreq"), -std::numeric_limits<float>::infinity()},
        {QStringLiteral("EFreq"), 35.5f}};
    const CallMeasurements call(data, 1, QString(), 0, 0, std::nullopt);
    // NaN, infinity and a missing key all give the same empty answer here; get() in the last line
    // still reports the stored NaN as present.
    EXPECT_EQ(call.finiteValue(CallValue::Size), std::nullopt);
    EXPECT_EQ(call.finiteValue(CallValue::SFreq), std::nullopt);
    EXPECT_EQ(call.finiteValue(CallValue::EFreq), 35.5f);
    EXPECT_EQ(call.finiteValue(CallValue::Start), std::nullopt);
    EXPECT_TRUE(call.get(CallValue::Size));
}

TEST(CallMeasurements, LastFreqPointWithinALimit)
{
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        double limit;
        int last;
    };
    // The limit is inclusive: 2 still accepts Freq2. A gap matters here less than in the curve of
    // a record, which ends at the first missing point: Freq1 and Freq5 give 5. A limit of 1e300
    // fits no int, so it has to be bounded before any conversion to one.
    const Case cases[] = {
        {"none", {"SFreq", "Time1"}, 10, 0},
        {"all below", {"Freq1", "Freq2", "Freq3"}, 10, 3},
        {"cut at the limit", {"Freq1", "Freq2", "Freq3"}, 2, 2},
        {"a gap does not end the search", {"Freq1", "Freq5"}, 10, 5},
        {"not a number limit", {"Freq1"}, std::numeric_limits<double>::quiet_NaN(), 0},
        {"huge limit from a damaged file", {"Freq1", "Freq9"}, 1e300, 9},
        // Only the canonical spelling is point n.
        {"other spellings", {"Freq01", "Freq+2", "Freq 3", "Freq0", "Freq-1", "Freqx"}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallMeasurements::Values data;
        for (const char* key : c.keys)
            data.insert(QString::fromLatin1(key), 50.0f);
        EXPECT_EQ(CallMeasurements::lastFreqPoint(data, c.limit), c.last);
    }
}
