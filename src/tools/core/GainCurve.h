#pragma once
// Piecewise-linear gain curves through control points, as the filter sheets build them: one rule
// for the filter sheet's DCT curves and the graphical filter's curve. Plain functions; any thread.

#include <span>
#include <vector>

namespace gaincurve {

// `count` values; value k: the first value at or below the first position, the last value above
// the last position, otherwise the straight line between the first pair m, m + 1 with
// positions[m] < k ≤ positions[m + 1]. Positions out of order leave no such pair for some k: those
// take the last value. No control points give all 1; positions and values must have one length.
std::vector<float> interpolate(std::span<const float> positions, std::span<const float> values,
                               int count);

} // namespace gaincurve
