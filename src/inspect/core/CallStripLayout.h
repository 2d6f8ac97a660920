#pragma once
// The geometry of the call strip, where every call's curve is drawn end-aligned in one frame of
// frequency (kHz, up) over time (ms, right): scales, axis labels and the dots of one call. Pure
// functions; any thread.

#include "calls/CallMeasurements.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace callstrip {

inline constexpr double kHzMax = 150;
inline constexpr double kDefaultMsMax = 30;

// ceil(largest "Size") + 4 ms; none for an empty list (the strip keeps its scale).
std::optional<double> msMaxFor(const std::vector<CallMeasurements>& calls);
// The frequency label values: step, 2·step, … up to ceil(kHzMax / step)·step (the last may lie
// above the top). A step below 1 counts as 15.
std::vector<int> frequencyLabels(int step, double kHzMax = callstrip::kHzMax);
// The time labels (ms): 0, 2.5, 5, … up to and including msMax.
std::vector<double> timeLabels(double msMax);
// The label text of a time: at least one fraction digit ("0.0", "2.5", "10.0").
QString timeLabelText(double ms);

// The call's dots in (ms, kHz): the start, the end, then the curve points. The call ends 2 ms before
// msMax. None when the call lacks "Size", "SFreq" or "EFreq" or a value is not finite.
std::optional<std::vector<QPointF>> callDots(const CallMeasurements& call, double msMax);
// The same from a call's values alone ("Size", "SFreq", "EFreq", "Freq<i>").
std::optional<std::vector<QPointF>> callDots(const CallMeasurements::Values& values, double msMax);

} // namespace callstrip
