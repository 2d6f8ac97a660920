// The measurement feature vector: names and positions, where the values come from, and the calls
// that have none.

#include "calls/CallCSVExporter.h"
#include "classify/MeasurementFeatureVector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace classifier;

namespace {

// A call with the curve c (SFreq, Freq1 … Freqn, EFreq, one value per 0.1 ms) and "Size" in ms.
CallMeasurements call(const std::vector<float>& c, float size)
{
    CallMeasurements::Values data;
    data.insert(QStringLiteral("SFreq"), c.front());
    // The first and last values become SFreq and EFreq, so only those between are numbered: 41
    // values give Freq1 to Freq39. Writing i + 1 < size avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < c.size(); ++i) {
        data.insert(QStringLiteral("Freq%1").arg(i), c[i]);
        data.insert(QStringLiteral("Time%1").arg(i), 0.1f * float(i));
    }
    data.insert(QStringLiteral("EFreq"), c.back());
    data.insert(QStringLiteral("Size"), size);
    return CallMeasurements(data, 1, QString(), 0, 0, std::nullopt);
}

// A sweep from `from` to `to` kHz in `n` values.
std::vector<float> sweep(float from, float to, int n)
{
    std::vector<float> c;
    // n must be at least 2, because the step divides by n − 1. From 80 to 40 in 41 values the step
    // is exactly 1 kHz.
    for (int i = 0; i < n; ++i)
        c.push_back(from + (to - from) * float(i) / float(n - 1));
    return c;
}

CallMeasurements measured(CallMeasurements c)
{
    // computeParameters fills in the calls of a vector in place, so the single call is wrapped in
    // one and copied out again.
    std::vector<CallMeasurements> calls {std::move(c)};
    CallCSVExporter().computeParameters(calls, false);
    return calls.front();
}

} // namespace

TEST(FeatureVector, NamesAndPositions)
{
    const auto& names = measurementFeatureNames();
    const std::pair<int, const char*> positions[] = {
        {1, "Dur"}, {2, "Sfreq"}, {14, "ptknee"}, {24, "PFmidt"}, {30, "Typ"},
        {31, "X10"}, {81, "X60"}, {82, "X62"}, {125, "X148"},
    };
    // The positions in the table count from 1. X10 to X60 go in steps of 1 and take 31 to 81; from
    // X62 the step is 2, so X148 is at 82 + 43 = 125.
    for (const auto& [pos, name] : positions)
        EXPECT_EQ(names[size_t(pos - 1)], QString::fromLatin1(name)) << pos;
    EXPECT_FALSE(std::count(names.begin(), names.end(), QStringLiteral("X61")));
}

TEST(FeatureVector, ValuesComeFromTheirSources)
{
    CallMeasurements c = measured(call(sweep(80, 40, 41), 4.0f));
    const auto v = measurementFeatureVector(c);
    ASSERT_TRUE(v);
    // identData is filled by the parameter computation, so it can be read here only because the
    // call went through measured().
    const auto& ident = *c.identData;
    EXPECT_EQ((*v)[0], 4.0);
    EXPECT_EQ((*v)[1], 80.0);
    EXPECT_EQ((*v)[2], 40.0);
    EXPECT_EQ((*v)[3], double(ident.value(QStringLiteral("NMod"))));
    EXPECT_EQ((*v)[9], double(ident.value(QStringLiteral("Flastms"))));
    EXPECT_EQ((*v)[10], double(*c.kneeFreq));
    EXPECT_EQ((*v)[13], double(c.kneePosRelative()));
    EXPECT_EQ((*v)[20], double(*c.Fmidf()));
    EXPECT_EQ((*v)[22], double(*c.tmidf() / 4.0f));
    // The middle frequency is expressed relative to the curve's range: minus the lowest value, 40,
    // and divided by 80 − 40 = 40.
    EXPECT_EQ((*v)[23], double((*c.middleFreq - 40.0f) / 40.0f));
    EXPECT_EQ((*v)[29], double(*c.callType));
    EXPECT_EQ((*v)[30], double(ident.value(QStringLiteral("X10"))));
    EXPECT_EQ((*v)[80], double(ident.value(QStringLiteral("X60"))));
    EXPECT_EQ((*v)[81], double(ident.value(QStringLiteral("X62"))));
    EXPECT_EQ((*v)[124], double(ident.value(QStringLiteral("X148"))));
    // Index 30 is X10 and the classes rise by 1 kHz, so 30 + 40 − 10 = 60 is X40.
    EXPECT_GT((*v)[30 + 40 - 10], 0.0); // the sweep fills the 40 kHz class
}

TEST(FeatureVector, CallsWithoutAVector)
{
    struct Case {
        const char* what;
        CallMeasurements c;
    };
    // This call is left unmeasured on purpose. The others are measured first and then robbed of
    // one value, because measuring after the removal could fill it in again.
    CallMeasurements noIdent = call(sweep(80, 40, 41), 4.0f);
    CallMeasurements threeValues = measured(call(sweep(80, 40, 3), 0.2f));
    CallMeasurements missingKey = measured(call(sweep(80, 40, 41), 4.0f));
    missingKey.identData->remove(QStringLiteral("X100"));
    CallMeasurements missingSize = measured(call(sweep(80, 40, 41), 4.0f));
    missingSize.callData.remove(QStringLiteral("Size"));
    CallMeasurements noKnee = measured(call(sweep(80, 40, 41), 4.0f));
    noKnee.kneePos.reset();
    const Case cases[] = {
        {"no identData", noIdent}, {"three curve values", threeValues}, {"an X key missing", missingKey},
        {"no Size", missingSize},  {"no knee position", noKnee},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(measurementFeatureVector(c.c)) << c.what;
}

TEST(FeatureVector, ShortPartsKeepTypeZero)
{
    CallMeasurements c = call(sweep(80, 40, 41), 4.0f);
    // Both values are set before measured(), so the parameters are computed with them already in
    // place; the type then stays 0, but the vector still exists.
    c.dqcf = 0.5f;
    c.dfm = 0.9f;
    const auto v = measurementFeatureVector(measured(c));
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[29], 0.0);
    EXPECT_EQ((*v)[27], double(0.9f));
}

TEST(FeatureVector, InfiniteValuesBecomeMissing)
{
    // A Size of 0 (set after the parameters, as a corrupt calls file can have it) divides tmidf by
    // zero; a flat curve divides by highest − lowest = 0.
    CallMeasurements zero = measured(call(sweep(80, 40, 41), 4.0f));
    zero.callData.insert(QStringLiteral("Size"), 0.0f);
    const auto zeroSize = measurementFeatureVector(zero);
    ASSERT_TRUE(zeroSize);
    // 4 ms divided into a Size of 0 cannot give a usable ratio; the entry becomes NaN, the mark
    // for missing, while the rest of the vector is kept.
    EXPECT_TRUE(std::isnan((*zeroSize)[22]));
    const auto flat = measurementFeatureVector(measured(call(std::vector<float>(20, 45.0f), 1.9f)));
    ASSERT_TRUE(flat);
    EXPECT_TRUE(std::isnan((*flat)[23]));
    // The whole vector is searched, since other entries could depend on Size too and none may
    // reach a model as an infinity.
    for (double x : *zeroSize)
        EXPECT_FALSE(std::isinf(x));
}
