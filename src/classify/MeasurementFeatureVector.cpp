/*
 * Flattens one call's measurements into the fixed-order array of numbers that the tabular models
 * read. The name table does double duty: it documents the positions and supplies the keys for the
 * values looked up in identData, while the other positions are filled by index from the call
 * itself. Slots stay optional until the end, which separates a value that is absent (no vector at
 * all) from one that is merely not finite (passed on as NaN).
 */
#include "classify/MeasurementFeatureVector.h"

#include "calls/CallMeasurements.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace classifier {

namespace {

std::array<QString, featureCount> makeNames()
{
    std::array<QString, featureCount> names;
    const char* named[] = {"Dur", "Sfreq", "Efreq", "NMod", "FMod", "FRmin", "Rmin", "tRmin", "Rlastms",
                           "Flastms", "Fknee", "Alphaknee", "Rknee", "ptknee", "Fmk", "Alphamk", "Rmk", "ptmk",
                           "Fmed", "Fmidt", "Fmidf", "tmidf", "ptmidf", "PFmidt", "Rmidt", "Rmed", "Rges",
                           "Dfm", "Dqcf", "Typ"};
    size_t i = 0;
    for (const char* n : named)
        names[i++] = QString::fromLatin1(n);
    // The 30 names above take indices 0 to 29, these 51 take 30 to 80, and the 44 even ones below
    // 81 to 124. The sum must stay equal to featureCount, since the writes are not bounds-checked.
    for (int k = 10; k <= 60; ++k)
        names[i++] = QStringLiteral("X%1").arg(k);
    for (int k = 62; k <= 148; k += 2)
        names[i++] = QStringLiteral("X%1").arg(k);
    return names;
}

// Infinite values have no meaning to a model; it treats NaN as a missing value.
double finiteOrNaN(double v)
{
    return std::isinf(v) ? std::numeric_limits<double>::quiet_NaN() : v;
}

} // namespace

const std::array<QString, featureCount>& measurementFeatureNames()
{
    static const std::array<QString, featureCount> names = makeNames();
    return names;
}

std::optional<FeatureVector> measurementFeatureVector(const CallMeasurements& original)
{
    if (!original.identData)
        return std::nullopt;
    CallMeasurements call = original;
    const CallMeasurements::Values& ident = *call.identData;
    const auto& names = measurementFeatureNames();

    std::optional<float> values[featureCount];
    auto fromIdent = [&](const QString& key) -> std::optional<float> {
        const auto it = ident.constFind(key);
        if (it == ident.cend())
            return std::nullopt;
        return *it;
    };

    const auto& curve = call.measurements();
    if (!curve || curve->size() < 4 || !call.kneePos || !call.myoPos)
        return std::nullopt;
    const auto [lowIt, highIt] = std::minmax_element(curve->begin(), curve->end());
    const float lowest = *lowIt, highest = *highIt;

    values[0] = call.get(CallValue::Size);
    values[1] = call.get(CallValue::SFreq);
    values[2] = call.get(CallValue::EFreq);
    // Indices 3 to 9, "NMod" to "Flastms", are found by name, so renaming or moving an entry in
    // makeNames() changes what is read here.
    for (int p = 3; p <= 9; ++p)
        values[p] = fromIdent(names[size_t(p)]);
    values[10] = call.kneeFreq;
    values[11] = call.kneeAlpha;
    values[12] = call.kneeR;
    values[13] = call.kneePosRelative();
    values[14] = call.myoFreq;
    values[15] = call.myoAlpha;
    values[16] = call.myoR;
    values[17] = call.myoPosRelative();
    values[18] = call.medianFreq;
    values[19] = call.middleFreq;
    values[20] = call.Fmidf();
    values[21] = call.tmidf();
    // Position as a share of the duration: 2 of 8 gives 0.25. A duration of 0 gives infinity or
    // NaN, and both end as NaN.
    if (values[21] && values[0])
        values[22] = *values[21] / *values[0];
    // Height of the middle frequency within the curve's range: 50 between 40 and 80 gives 0.25. A
    // flat curve divides by zero and also ends as NaN.
    if (call.middleFreq)
        values[23] = (*call.middleFreq - lowest) / (highest - lowest);
    values[24] = call.middleSlope();
    values[25] = call.medSteig();
    values[26] = call.avgSteig();
    values[27] = call.dfm;
    values[28] = call.dqcf;
    if (call.callType)
        values[29] = float(*call.callType);
    for (int p = 30; p < featureCount; ++p)
        values[p] = fromIdent(names[size_t(p)]);

    FeatureVector vector;
    for (int p = 0; p < featureCount; ++p) {
        // One empty slot rejects the whole call; a NaN counts as present and passes.
        if (!values[p])
            return std::nullopt;
        vector[size_t(p)] = finiteOrNaN(double(*values[p]));
    }
    return vector;
}

} // namespace classifier
