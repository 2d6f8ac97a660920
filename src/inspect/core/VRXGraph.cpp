/*
 * Turns axis values into layer points and paints them as dots or bars. The dot graph first copies
 * its ranges, style and values into a Frozen and paints from that copy, so direct and deferred
 * drawing share one path. The bar graph asks its source while it paints. Both draw nothing without
 * a source, a range provider or two usable scales.
 */
#include "inspect/core/VRXGraph.h"

#include <algorithm>
#include <cmath>

namespace vrxgraph {

bool scaleFor(const AxisRange& range, double extent, double* scale)
{
    if (!std::isfinite(range.length) || !std::isfinite(range.location) || range.length == 0.0f)
        return false;
    // A length of 200 over 400 points gives 2 points per unit. On failure `*scale` is left
    // untouched.
    const double s = extent / double(range.length);
    if (!std::isfinite(s))
        return false;
    *scale = s;
    return true;
}

} // namespace vrxgraph

void VRXXYGraph::draw(QPainter& painter, const QSizeF& size) const
{
    freeze().draw(painter, size);
}

VRXXYGraph::Frozen VRXXYGraph::freeze() const
{
    Frozen f;
    if (!datasource || !axisRangeProvider)
        return f;
    f.xRange = axisRangeProvider->xRange();
    f.yRange = axisRangeProvider->yRange();
    f.dotSize = datasource->dotSize(this);
    f.dotColor = datasource->dotColor(this);
    const int n = datasource->numberOfPoints(this);
    // The clamp keeps a negative count from becoming a huge size_t.
    f.values.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        f.values.emplace_back(
            datasource->pointValue(this, i, 0), datasource->pointValue(this, i, 1));
    return f;
}

void VRXXYGraph::Frozen::draw(QPainter& painter, const QSizeF& size) const
{
    double sx = 0, sy = 0;
    if (!vrxgraph::scaleFor(xRange, size.width(), &sx)
        || !vrxgraph::scaleFor(yRange, size.height(), &sy))
        return;
    const double d = dotSize;
    // Written as a negation so that a NaN size is refused too.
    if (values.empty() || !(d > 0))
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor);
    // The test below uses a dot's lower-left corner, so the area is widened by one diameter to
    // keep dots that straddle an edge.
    const QRectF visible(-d, -d, size.width() + 2 * d, size.height() + 2 * d);
    for (const QPointF& v : values) {
        // With location 10, scale 2 and diameter 4, the value 30 gives a left edge of 38 and so a
        // centre at 40.
        const double x = (v.x() - xRange.location) * sx - d / 2;
        const double y = (v.y() - yRange.location) * sy - d / 2;
        // Dots outside the layer would be clipped anyway; skipping them keeps zoomed-in views quick.
        if (!visible.contains(x, y))
            continue;
        painter.drawEllipse(QRectF(x, y, d, d));
    }
    painter.restore();
}

void VRXBarGraph::draw(QPainter& painter, const QSizeF& size) const
{
    if (!datasource || !axisRangeProvider)
        return;
    double sx = 0, sy = 0;
    if (!vrxgraph::scaleFor(axisRangeProvider->xRange(), size.width(), &sx)
        || !vrxgraph::scaleFor(axisRangeProvider->yRange(), size.height(), &sy))
        return;
    const int n = datasource->numberOfPoints(this);
    for (int i = 0; i < n; ++i) {
        const double h = datasource->barValue(this, i) * sy;
        if (!std::isfinite(h))
            continue;
        // A negative height is normalized into a rectangle below the baseline. With width 0.8 and
        // scale 10, bar 3 spans 30 to 38.
        painter.fillRect(QRectF(i * sx, 0, barWidth * sx, h).normalized(), fillColor);
    }
}
