// Derived call parameters on curves with known answers.

#include "calls/CallCSVExporter.h"

#include <gtest/gtest.h>

namespace {

// A call with the curve c (SFreq, Freq1 … Freqn, EFreq) and "Size" in ms.
CallMeasurements call(const std::vector<float>& c, float size)
{
    CallMeasurements::Values data;
    data.insert(QStringLiteral("SFreq"), c.front());
    for (size_t i = 1; i + 1 < c.size(); ++i)
        data.insert(QStringLiteral("Freq%1").arg(i), c[i]);
    data.insert(QStringLiteral("EFreq"), c.back());
    data.insert(QStringLiteral("Size"), size);
    return CallMeasurements(data, 1, QString(), 0, 0, std::nullopt);
}

float ident(const CallMeasurements& c, const char* key)
{
    EXPECT_TRUE(c.identData && c.identData->contains(QLatin1String(key))) << key;
    return c.identData ? c.identData->value(QLatin1String(key)) : -1;
}

} // namespace

TEST(CallCSVExporter, ConstantCallFillsOneClass)
{
    // 40.5 kHz over 1.0 ms: n = 9, all 100 counts in class 40. A "Size" pointing beyond the last
    // point finds it by counting down.
    for (float size : {1.0f, 2.0f}) {
        SCOPED_TRACE(size);
        std::vector<CallMeasurements> calls {call(std::vector<float>(11, 40.5f), size)};
        CallCSVExporter exporter;
        exporter.computeParameters(calls, false);
        EXPECT_EQ(exporter.klassen_avg[40], 50);
        EXPECT_EQ(exporter.klassen_avg[39], 25);
        EXPECT_EQ(exporter.klassen_avg[41], 25);
        const CallMeasurements& c = calls[0];
        EXPECT_EQ(ident(c, "NMod"), 50);
        EXPECT_EQ(ident(c, "FMod"), 40);
        EXPECT_EQ(ident(c, "X40"), 50);
        EXPECT_EQ(ident(c, "X39"), 25);
        EXPECT_EQ(ident(c, "X42"), 0);
        EXPECT_EQ(ident(c, "Rmin"), 0);
        EXPECT_EQ(ident(c, "FRmin"), 40.5f);
        EXPECT_EQ(ident(c, "Rlastms"), 0);
        EXPECT_EQ(ident(c, "Flastms"), 40.5f);
    }
}

TEST(CallCSVExporter, KeysOfTheDerivedParameters)
{
    std::vector<CallMeasurements> calls {call({61.5f, 61.5f, 61.5f, 61.5f, 61.5f, 61.5f}, 0.5f)};
    CallCSVExporter().computeParameters(calls, false);
    QStringList expected {QStringLiteral("NMod"), QStringLiteral("FMod"), QStringLiteral("FRmin"),
        QStringLiteral("Rmin"), QStringLiteral("tRmin"), QStringLiteral("Rlastms"),
        QStringLiteral("Flastms")};
    for (int k = 10; k <= 60; ++k)
        expected << QStringLiteral("X%1").arg(k);
    for (int k = 62; k <= 150; k += 2)
        expected << QStringLiteral("X%1").arg(k);
    expected.sort();
    QStringList keys = calls[0].identData->keys();
    keys.sort();
    EXPECT_EQ(keys, expected);
    // Above 60 kHz the classes come in pairs: X62 holds classes 61 (25) and 62 (12.5).
    EXPECT_EQ(ident(calls[0], "X62"), 25 + 12.5);
    EXPECT_EQ(ident(calls[0], "X64"), 0);
}

TEST(CallCSVExporter, OutOfRangeFrequenciesCountInClassZero)
{
    for (float f : {160.0f, -5.0f}) {
        std::vector<CallMeasurements> calls {call(std::vector<float>(8, f), 0.7f)};
        CallCSVExporter exporter;
        exporter.computeParameters(calls, false);
        EXPECT_EQ(ident(calls[0], "NMod"), 0) << f;
        EXPECT_EQ(ident(calls[0], "FMod"), 0) << f;
    }
}

TEST(CallCSVExporter, CallWithoutPointsKeepsItsParameters)
{
    CallMeasurements::Values data {
        {QStringLiteral("SFreq"), 50}, {QStringLiteral("EFreq"), 40}, {QStringLiteral("Size"), 1}};
    std::vector<CallMeasurements> calls {CallMeasurements(
        data, 1, QString(), 0, 0, CallMeasurements::Values {{QStringLiteral("NMod"), 7}})};
    CallCSVExporter exporter;
    exporter.klassen_avg[20] = 3;
    exporter.computeParameters(calls, false);
    EXPECT_EQ(calls[0].identData, (CallMeasurements::Values {{QStringLiteral("NMod"), 7}}));
    EXPECT_EQ(exporter.klassen_avg[20], 3);
}

TEST(CallCSVExporter, LastMillisecondOfAShortCallRanksZeros)
{
    // n = 5: L = [c1 … c4, six zeros, EFreq] and R holds three slopes, five zeros and the slope to
    // EFreq, so both medians are 0.
    std::vector<CallMeasurements> calls {call({50, 49, 48, 47, 46, 45, 44}, 0.6f)};
    CallCSVExporter().computeParameters(calls, false);
    EXPECT_EQ(ident(calls[0], "Flastms"), 0);
    EXPECT_EQ(ident(calls[0], "Rlastms"), 0);

    // n = 20, falling 1 kHz per point: every slope is 10 kHz per ms; L holds c10 … c19 and EFreq.
    std::vector<float> c;
    for (int i = 0; i <= 21; ++i)
        c.push_back(80.0f - float(i));
    std::vector<CallMeasurements> longer {call(c, 2.1f)};
    CallCSVExporter().computeParameters(longer, false);
    EXPECT_NEAR(ident(longer[0], "Rlastms"), 10, 1e-4);
    EXPECT_EQ(ident(longer[0], "Flastms"), 80 - 15);
}

TEST(CallCSVExporter, MinimumSlopeFindsTheFlattestThree)
{
    // Points 3 to 6 are flat: the flattest three start at slope 3.
    const std::vector<float> c {80, 79, 78, 77, 77, 77, 77, 76, 75, 74, 73, 72};
    const auto slope = CallCSVExporter::computeMinimumSlope(call(c, 1.1f).callData);
    EXPECT_EQ(slope.Rmin, 0);
    EXPECT_EQ(slope.FRmin, 77);
    EXPECT_NEAR(slope.tRmin, -0.8, 1e-5);
    // Too few points for three slopes: zeros.
    const auto none
        = CallCSVExporter::computeMinimumSlope(call({80, 79, 78, 77, 76}, 0.4f).callData);
    EXPECT_EQ(none.Rmin, 0);
    EXPECT_EQ(none.FRmin, 0);
    EXPECT_EQ(none.tRmin, 0);
}

TEST(CallCSVExporter, CallTypeFromTheDurations)
{
    struct Case {
        float dqcf, dfm;
        int expected;
    };
    const Case cases[] = {{1.0f, 1.0f, 2}, {0.5f, 1.2f, 3}, {1.5f, 0.9f, 1}, {0.5f, 0.5f, 7}};
    for (const Case& k : cases) {
        std::vector<CallMeasurements> calls {call(std::vector<float>(12, 40), 1.1f)};
        calls[0].dqcf = k.dqcf;
        calls[0].dfm = k.dfm;
        calls[0].callType = 7;
        CallCSVExporter().computeParameters(calls, false);
        EXPECT_EQ(calls[0].callType, k.expected) << k.dqcf << " " << k.dfm;
    }
}

TEST(CallCSVExporter, SelectRank)
{
    std::vector<float> ten {9, 1, 8, 2, 7, 3, 6, 4, 5, 0};
    EXPECT_EQ(CallCSVExporter::selectRank(ten, 10), 4); // the fifth smallest
    std::vector<float> eleven {10, 9, 1, 8, 2, 7, 3, 6, 4, 5, 0};
    EXPECT_EQ(CallCSVExporter::selectRank(eleven, 11), 5); // the median
}

TEST(CallCSVExporter, CurveTakesOnlyPointKeysUpToTheSize)
{
    // Size 1.15 ms: points up to Freq12 count. Keys that only look like points are not points; a
    // missing point below the last counts as 0.
    CallMeasurements::Values data {{QStringLiteral("SFreq"), 80}, {QStringLiteral("EFreq"), 30},
        {QStringLiteral("Size"), 1.15f}, {QStringLiteral("Freq1"), 71},
        {QStringLiteral("Freq2"), 72}, {QStringLiteral("Freq4"), 74},
        {QStringLiteral("Freq10"), 70}, {QStringLiteral("Freq12"), 62},
        {QStringLiteral("Freq13"), 63}, {QStringLiteral("Freq013"), 1},
        {QStringLiteral("Freq+11"), 2}, {QStringLiteral("Freq0"), 3}, {QStringLiteral("Freq-1"), 4},
        {QStringLiteral("Freq"), 5}, {QStringLiteral("Freq9x"), 6},
        {QStringLiteral("Freq99999999999"), 7}, {QStringLiteral("Frequency"), 8},
        {QStringLiteral("FreqMax"), 9}};
    EXPECT_EQ(CallCSVExporter::curveValues(data),
        (std::vector<float> {80, 71, 72, 0, 74, 0, 0, 0, 0, 0, 70, 0, 62, 30}));
    data.remove(QStringLiteral("Freq12"));
    EXPECT_EQ(CallCSVExporter::curveValues(data).size(), 12u); // up to Freq10
    for (const char* key : {"Freq1", "Freq2", "Freq4", "Freq10"})
        data.remove(QLatin1String(key));
    EXPECT_TRUE(CallCSVExporter::curveValues(data).empty()); // Freq13 lies beyond the size
}
