#pragma once
// The measurement feature vector: the 125 named numbers of one call's frequency curve that every
// tabular classifier takes, in one fixed order. Positions 1 … 30 are the call's own values
// (duration, frequencies, knee and myotis points, slopes, type), 31 … 125 the frequency classes
// X10 … X60 and X62 … X148 (even only) of its derived parameters.
//
// Free functions; any thread.

#include <QString>

#include <array>
#include <optional>

class CallMeasurements;

namespace classifier {

inline constexpr int featureCount = 125;
using FeatureVector = std::array<double, featureCount>;

// The names in vector order ("Dur", "Sfreq", … "Typ", "X10", … "X148").
const std::array<QString, featureCount>& measurementFeatureNames();

// The vector of a call whose derived parameters (identData) have been computed; none when the call
// has no identData, misses one of the values read, or has fewer than four curve values. Values that
// come out infinite (a duration of 0, a flat curve) are NaN: missing to the models. Works on a copy
// of the call, whose computed values are cached.
std::optional<FeatureVector> measurementFeatureVector(const CallMeasurements& call);

} // namespace classifier
