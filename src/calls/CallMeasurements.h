#pragma once
// CallMeasurements: one echolocation call as a plain value. `callData` holds the measured values by
// name ("Start"/"Size" in ms, "SFreq"/"EFreq" and "Freq<i>" in kHz, "Time<i>" in ms from the call's
// start, "Startsample"/"Sizesample" in samples, "IPI" in ms); `identData` the derived parameters.
// Copying copies everything, including values cached on first use.

#include "calls/CallValues.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CallMeasurements {
public:
    using Values = QMap<QString, float>;

    CallMeasurements(Values callData, int callNumber, QString species, float speciesProb,
                     float meanFrequency, std::optional<Values> identData);

    // Written only through CallValues' own writers, which keep its named fields in step.
    CallValues callData;
    int callNumber = 0;
    QString species;
    float speciesProb = 0;
    float meanFrequency = 0;
    std::optional<Values> identData;
    int callClass = 0;
    std::optional<std::vector<float>> callDist;
    std::optional<int> callType = 0;
    std::optional<float> kneeFreq = 0;
    std::optional<float> kneePos = 0;
    std::optional<float> kneeAlpha = 0;
    std::optional<float> kneeR = 0;
    std::optional<float> myoFreq = 0;
    std::optional<float> myoPos = 0;
    std::optional<float> myoAlpha = 0;
    std::optional<float> myoR = 0;
    std::optional<float> medianFreq = 0;
    std::optional<float> middleFreq = 0;
    std::optional<float> dqcf = 0;
    std::optional<float> dfm = 0;
    // Which call of a sound document this is, given by the document's calls model (0: none yet).
    // Copies keep it, so that the edits that move, measure or put back the calls carry it; it is
    // no measured value: never compared, written or read.
    uint64_t identity = 0;

    static constexpr int stepSize = 4;

    // The knee and myotis analysis of the frequency curve; run by the initialiser and again by
    // whoever changes callData.
    void analyzeKneeAndMyo();

    // Values derived from the curve on first use and kept in this copy of the record.
    const std::optional<std::vector<float>>& measurements();
    const std::optional<std::vector<float>>& steigungen();
    const std::optional<std::vector<float>>& steigungsMittel();
    float avgSteig();
    float medSteig();
    std::optional<float> Fmidf();
    std::optional<float> tmidf();

    float kneePosRelative();
    float myoPosRelative();
    // The smoothed slope at the middle of the call, computed without caching anything.
    float middleSlope() const;

    // Equal when the numbers and the "Start" values are equal; nothing else is compared.
    bool operator==(const CallMeasurements& other) const;

    QString description() const;

    // The call's element of a calls file: every callData entry, "Call" = callNumber, "callClass" = 0.
    QVariantMap fileDictionary() const;

    // A callData value, or `fallback` when the key is missing.
    float value(CallValue key, float fallback = 0.0f) const
    {
        return callData.named(key).value_or(fallback);
    }
    // A callData value; none when the key is missing.
    std::optional<float> get(CallValue key) const;
    // A callData value; none when the key is missing or the value is not finite.
    std::optional<float> finiteValue(CallValue key) const;
    bool has(CallValue key) const { return callData.named(key).has_value(); }
    void set(CallValue key, float v) { callData.insert(callValueKey(key), v); }

    // A position or length in samples ("Startsample", "Sizesample") as a whole number of samples
    // (truncated); none when missing, not finite, negative or beyond 64 bits.
    std::optional<int64_t> samples(CallValue key) const;
    std::optional<int64_t> startSample() const { return samples(CallValue::Startsample); }
    std::optional<int64_t> sizeSample() const { return samples(CallValue::Sizesample); }

    // The curve point `i` (from 1): "Freq<i>" in kHz, "Time<i>" in ms from the call's start.
    static QString freqKey(int i);
    static QString timeKey(int i);
    std::optional<float> freq(int i) const;
    // The largest i ≤ `limit` for which "Freq<i>" is a key, 0 when there is none; the same as
    // counting down from the limit, without walking a huge or hostile one.
    static int lastFreqPoint(const Values& data, double limit);
    std::optional<float> time(int i) const;
    void setFreq(int i, float kHz) { callData.insert(freqKey(i), kHz); }
    void setTime(int i, float ms) { callData.insert(timeKey(i), ms); }

private:
    template <typename T>
    struct Cached {
        bool computed = false;
        T value{};
    };
    Cached<std::optional<std::vector<float>>> m_measurements;
    Cached<std::optional<std::vector<float>>> m_steigungen;
    Cached<std::optional<std::vector<float>>> m_steigungsMittel;
    Cached<float> m_avgSteig;
    Cached<float> m_medSteig;
    Cached<std::optional<float>> m_Fmidf;
    Cached<std::optional<float>> m_tmidf;
};
