#include "calls/CallMeasurements.h"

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
    analyzeKneeAndMyo();
}

bool CallMeasurements::operator==(const CallMeasurements& other) const
{
    return callNumber == other.callNumber && callData.value(QStringLiteral("Start")) ==
                                                 other.callData.value(QStringLiteral("Start"));
}

QVariantMap CallMeasurements::fileDictionary() const
{
    QVariantMap dict;
    for (auto it = callData.cbegin(); it != callData.cend(); ++it)
        dict.insert(it.key(), it.value());
    dict.insert(QStringLiteral("Call"), float(callNumber));
    dict.insert(QStringLiteral("callClass"), 0);
    return dict;
}

// The curve analysis (measurements … middleSlope, analyzeKneeAndMyo, description) lives in
// CallAnalysis.cpp.
