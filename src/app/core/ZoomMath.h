#pragma once
// The zoom arithmetic of the overview strips: the strips are baseWidth × zoomFactor points wide,
// and a widget cannot be wider than 16 777 215 points, so the zoom stops at the largest power of
// two that keeps the strip drawable.

#include <optional>

namespace zoommath {

// The widest strip a widget can be, in points.
inline constexpr double maxStripWidth = 16777215.0;

// The largest zoom factor (a power of two, at least 1) that keeps baseWidth × factor drawable. A
// base width of 0 or less counts as 1 point.
double maxZoomFactor(double baseWidth);

// The factor f = 2, 4, 8, … that zoom-to-selection multiplies by half of: the first f with
// visibleWidth ≤ selectionWidth × f. No value when the selection has no width (the search would not
// end) or a width is not finite.
std::optional<double> selectionZoomStep(double visibleWidth, double selectionWidth);

} // namespace zoommath
