/*
 * Gives access to one call's values, by named field through CallValues or by built key for the
 * numbered curve points. A missing value comes back as an empty optional, so it stays distinct
 * from a measured 0. The constructor runs the curve analysis once the fields are in place; later
 * changes to callData need it run again by whoever makes them.
 */
#include "calls/CallMeasurements.h"

#include <array>
#include <cmath>

namespace {
std::optional<float> lookup(const CallMeasurements::Values& values, const QString& key)
{
    const auto it = values.constFind(key);
    return it == values.cend() ? std::nullopt : std::optional<float>(*it);
}
} // namespace

std::optional<float> CallMeasurements::get(CallValue key) const
{
    return callData.named(key);
}

std::optional<float> CallMeasurements::finiteValue(CallValue key) const
{
    const auto v = get(key);
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// The range test comes before the cast because converting a float outside int64 is undefined
// behaviour. 1234.9 gives 1234; -0.5 and infinity give none.
std::optional<int64_t> CallMeasurements::samples(CallValue key) const
{
    const auto v = get(key);
    // 2^63 is the first float beyond int64; a NaN fails both comparisons.
    if (!v || !(*v >= 0.0f) || !(*v < 9223372036854775808.0f))
        return std::nullopt;
    return int64_t(*v);
}

namespace {

// The keys of the first curve points, made once and shared: every derived parameter of every call
// looks its points up by them.
constexpr int kKnownCurveKeys = 256;

const QString& knownCurveKey(bool time, int i)
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe, and the
    // keys are only read afterwards. Callers must keep `i` within 0 to 255, as nothing is checked
    // here.
    static const auto keys = [] {
        std::array<std::vector<QString>, 2> made;
        for (int t = 0; t < 2; ++t)
            for (int n = 0; n < kKnownCurveKeys; ++n)
                made[size_t(t)].push_back(
                    (t ? QStringLiteral("Time") : QStringLiteral("Freq")) + QString::number(n));
        return made;
    }();
    return keys[time ? 1 : 0][size_t(i)];
}

} // namespace

QString CallMeasurements::freqKey(int i)
{
    if (i >= 0 && i < kKnownCurveKeys)
        return knownCurveKey(false, i);
    return QStringLiteral("Freq") + QString::number(i);
}

QString CallMeasurements::timeKey(int i)
{
    if (i >= 0 && i < kKnownCurveKeys)
        return knownCurveKey(true, i);
    return QStringLiteral("Time") + QString::number(i);
}

std::optional<float> CallMeasurements::freq(int i) const
{
    return lookup(callData, freqKey(i));
}

// Walks the keys present, so the cost depends on the map's size and not on `limit`. With Freq1,
// Freq2 and Freq5, a limit of 4 gives 2 and a limit of 10 gives 5. A NaN limit fails the
// comparison and gives 0.
int CallMeasurements::lastFreqPoint(const Values& data, double limit)
{
    int best = 0;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QString& key = it.key();
        if (!key.startsWith(QLatin1String("Freq")))
            continue;
        bool ok = false;
        const int n = key.mid(4).toInt(&ok);
        // "Freq01" or "Freq+1" is not point 1.
        if (ok && n >= 1 && double(n) <= limit && n > best && key == freqKey(n))
            best = n;
    }
    return best;
}

std::optional<float> CallMeasurements::time(int i) const
{
    return lookup(callData, timeKey(i));
}

CallMeasurements::CallMeasurements(Values callData_, int callNumber_, QString species_,
                                   float speciesProb_, float meanFrequency_,
                                   std::optional<Values> identData_)
    : callData(std::move(callData_))
    , callNumber(callNumber_)
    , species(std::move(species_))
    , speciesProb(speciesProb_)
    , meanFrequency(meanFrequency_)
    , identData(std::move(identData_))
{
    // Runs in the body, after all members have their initial values, so that the analysis can read
    // callData and its results are not overwritten by the member defaults.
    analyzeKneeAndMyo();
}

// A missing Start reads as 0 here, so it equals a stored 0. A NaN Start makes a call unequal even
// to itself.
bool CallMeasurements::operator==(const CallMeasurements& other) const
{
    return callNumber == other.callNumber
        && value(CallValue::Start) == other.value(CallValue::Start);
}

QVariantMap CallMeasurements::fileDictionary() const
{
    QVariantMap dict;
    for (auto it = callData.cbegin(); it != callData.cend(); ++it)
        dict.insert(it.key(), it.value());
    // Inserted after the measured values, so these two replace callData entries of the same name.
    dict.insert(QStringLiteral("Call"), float(callNumber));
    dict.insert(QStringLiteral("callClass"), 0);
    return dict;
}

// The curve analysis (measurements … middleSlope, analyzeKneeAndMyo, description) lives in
// CallAnalysis.cpp.
