#include "inspect/core/VRXGraph.h"

#include <cmath>

namespace vrxgraph {

bool scaleFor(const AxisRange& range, double extent, double* scale)
{
    if (!std::isfinite(range.length) || !std::isfinite(range.location) || range.length == 0.0f)
        return false;
    const double s = extent / double(range.length);
    if (!std::isfinite(s))
        return false;
    *scale = s;
    return true;
}

} // namespace vrxgraph

void VRXXYGraph::draw(QPainter& painter, const QSizeF& size) const
{
    if (!datasource || !axisRangeProvider)
        return;
    const AxisRange xr = axisRangeProvider->xRange();
    const AxisRange yr = axisRangeProvider->yRange();
    double sx = 0, sy = 0;
    if (!vrxgraph::scaleFor(xr, size.width(), &sx) || !vrxgraph::scaleFor(yr, size.height(), &sy))
        return;
    const double d = datasource->dotSize(this);
    const int n = datasource->numberOfPoints(this);
    if (n <= 0 || !(d > 0))
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(datasource->dotColor(this));
    const QRectF visible(-d, -d, size.width() + 2 * d, size.height() + 2 * d);
    for (int i = 0; i < n; ++i) {
        const double x = (datasource->pointValue(this, i, 0) - xr.location) * sx - d / 2;
        const double y = (datasource->pointValue(this, i, 1) - yr.location) * sy - d / 2;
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
        painter.fillRect(QRectF(i * sx, 0, barWidth * sx, h).normalized(), fillColor);
    }
}
