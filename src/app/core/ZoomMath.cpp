/*
 * Both searches only double a power of two, so the factors stay exact.
 */
#include "app/core/ZoomMath.h"

#include <cmath>

namespace zoommath {

double maxZoomFactor(double baseWidth)
{
    // A NaN or infinite width also counts as 1.
    const double base = (std::isfinite(baseWidth) && baseWidth > 1.0) ? baseWidth : 1.0;
    double factor = 1.0;
    // Base 1000 ends at 16384, since 32768 would give 32768000 points.
    while (base * factor * 2.0 <= maxStripWidth)
        factor *= 2.0;
    return factor;
}

std::optional<double> selectionZoomStep(double visibleWidth, double selectionWidth)
{
    if (!std::isfinite(visibleWidth) || !std::isfinite(selectionWidth) || selectionWidth <= 0.0)
        return std::nullopt;
    // Widths 1000 and 100 give 16: 800 is too narrow, 1600 suffices.
    double f = 2.0;
    // Bounded: the step never needs to exceed the widest drawable strip.
    while (visibleWidth > selectionWidth * f && f < maxStripWidth)
        f *= 2.0;
    return f;
}

} // namespace zoommath
