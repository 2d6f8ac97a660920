#pragma once
// CallMeasurements: one echolocation call as a plain value. `callData` holds the measured values by
// name ("Start"/"Size" in ms, "SFreq"/"EFreq" and "Freq<i>" in kHz, "Time<i>" in ms from the call's
// start, "Startsample"/"Sizesample" in samples, "IPI" in ms); `identData` the derived parameters.
// Copying copies everything, including values cached on first use.

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

class CallMeasurements {
public:
    using Values = QMap<QString, float>;

    CallMeasurements(Values callData, int callNumber, QString species, float speciesProb,
                     float meanFrequency, std::optional<Values> identData);

    Values callData;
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
    float value(const QString& key, float fallback = 0.0f) const { return callData.value(key, fallback); }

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
