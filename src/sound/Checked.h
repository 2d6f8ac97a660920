#pragma once
// Checked conversions for numbers that come from files, settings or the user: NaN, infinities and
// out-of-range values give a defined result instead of undefined behaviour.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace sonvexa {

// Truncates toward zero like a cast; NaN gives `fallback`, values beyond the range of I clamp to it.
template <typename I = int64_t>
constexpr I checkedInt(double value, I fallback = 0)
{
    static_assert(std::is_integral_v<I>);
    if (std::isnan(value))
        return fallback;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // The largest double strictly below 2^bits: max() itself rounds up and would overflow.
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (value <= lo)
        return std::numeric_limits<I>::min();
    if (value >= hi)
        return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

// Division guarded against a zero (or non-finite) divisor, as rates, sizes and counts may be 0.
constexpr double safeDivide(double numerator, double denominator, double fallback = 0.0)
{
    if (denominator == 0.0 || !std::isfinite(denominator))
        return fallback;
    return numerator / denominator;
}

} // namespace sonvexa
