/*
 * Samples a piecewise-linear curve at the whole positions 0 … count − 1, with a separate search
 * through the control points for each value.
 */
#include "tools/core/GainCurve.h"

#include <cassert>

namespace gaincurve {

std::vector<float> interpolate(std::span<const float> positions, std::span<const float> values,
                               int count)
{
    assert(positions.size() == values.size());
    std::vector<float> curve(size_t(count > 0 ? count : 0), 1.0f);
    const size_t n = positions.size();
    if (n == 0)
        return curve;
    for (int k = 0; k < count; ++k) {
        const float x = float(k);
        float v = values[n - 1];
        if (x <= positions[0]) {
            v = values[0];
        } else if (x <= positions[n - 1]) {
            // A handful of points: a plain search per value is cheaper than being clever.
            for (size_t p = 0; p + 1 < n; ++p) {
                // The strict lower bound leaves out pairs at equal positions, so the division
                // below never has a zero divisor. Between (36, 0) and (46, 1), k = 41 gives t =
                // 0.5 and v = 0.5.
                if (positions[p] < x && x <= positions[p + 1]) {
                    const float t = (x - positions[p]) / (positions[p + 1] - positions[p]);
                    v = values[p] + (values[p + 1] - values[p]) * t;
                    break;
                }
            }
        }
        curve[size_t(k)] = v;
    }
    return curve;
}

} // namespace gaincurve
