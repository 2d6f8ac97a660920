/*
 * Computes the gain factor and applies it to a copy, so the caller's sound stays untouched.
 */
#include "tools/core/AmplifyRule.h"

#include <cmath>

namespace amplifyrule {

double amplifyFactor(int unitIndex, float value)
{
    switch (unitIndex) {
    case 0:
        // 20 dB gives a factor of 10, -6 dB about 0.501.
        return std::pow(10.0, double(value) / 20.0);
    case 1:
        return double(value) / 100.0;
    default:
        return 1.0;
    }
}

std::optional<SoundContainer> amplified(const SoundContainer& sound, bool selectionOnly,
                                        std::optional<int64_t> selectionStart,
                                        std::optional<int64_t> selectionSize, double factor)
{
    const auto f = float(factor);
    // f is tested as well because a finite double can become infinite as a float.
    if (!std::isfinite(factor) || !std::isfinite(f) || std::fabs(1.0 - std::fabs(factor)) < 0.0001)
        return std::nullopt;
    SoundContainer result = sound;
    result.amplify(selectionOnly, selectionStart, selectionSize, f);
    return result;
}

} // namespace amplifyrule
