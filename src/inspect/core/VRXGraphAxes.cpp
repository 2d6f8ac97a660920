/*
 * Lays out a graph view and draws its axis strips, border and grids. geometry() splits the view
 * into frames; each drawing function then works inside one of them, in that layer's own
 * coordinates. The strips have the same length as the plot side they accompany, so positions
 * computed separately for ticks and vertical grid lines agree. Lines are gathered in one path and
 * stroked together, and the axis functions draw their labels afterwards. The draw flags in the
 * settings are not consulted here, so a caller has to apply them.
 */
#include "inspect/core/VRXGraphAxes.h"

#include <QFontMetricsF>
#include <QPainterPath>

namespace vrxaxes {

Geometry geometry(const Settings& s, double w, double h)
{
    // With the default settings and a 400 by 300 view, the strips are 40 wide and 30 high, and the
    // plot is 340 by 240 at (50, 40). Its top is then at 280, not at 290, where the margin alone
    // would put it.
    const double m = s.margin;
    const double yStrip = s.ySpace + s.yOffset;
    const double xStrip = s.xSpace + s.xOffset;
    Geometry g;
    // The plot height subtracts the y strip's width, not the x strip's height: the plot's top edge
    // lies a little below the view's top, as stored layouts expect.
    g.plot = QRectF(m + yStrip, m + xStrip, w - yStrip - 2 * m, h - yStrip - 2 * m);
    g.yAxis = QRectF(m, m + xStrip, yStrip, h - yStrip - 2 * m);
    g.xAxis = QRectF(m + yStrip, m, w - yStrip - 2 * m, xStrip);
    g.xTitle = QRectF(yStrip, 0, w - yStrip - m, 15);
    // The width is the plot's height because the title is laid out horizontally and turned
    // afterwards.
    g.yTitleBeforeTurn = QRectF(0, 2 * m, h - yStrip - 2 * m, 15);
    return g;
}

QFont Look::defaultLabelFont()
{
    QFont font(QStringLiteral("Helvetica"));
    // A pixel size, unlike a point size, does not vary with the resolution of the device painted
    // on.
    font.setPixelSize(9);
    return font;
}

std::vector<double> mainTickPositions(int intervals, double width)
{
    std::vector<double> xs;
    if (intervals < 1)
        return xs;
    // Both ends get a tick: 4 intervals over 200 give 0, 50, 100, 150 and 200.
    const double step = width / intervals;
    for (int k = 0; k <= intervals; ++k)
        xs.push_back(k * step);
    return xs;
}

std::vector<double> yGridPositions(int lines, double height)
{
    std::vector<double> ys;
    // Dividing by lines + 1 keeps lines off both edges: 4 lines over 200 give 40, 80, 120 and 160.
    for (int i = 1; i <= lines; ++i)
        ys.push_back(i * height / (lines + 1));
    return ys;
}

double xLabelStart(int k, int n, double tickX, double textWidth)
{
    // The first and last labels are shifted inwards so that they do not stick out of the strip. A
    // text 20 wide starts at 0 for tick 0, at 160 for a middle tick at 170 and at 320 for the last
    // tick at 340.
    if (k == 0)
        return tickX;
    if (k == n)
        return tickX - textWidth;
    return tickX - textWidth / 2;
}

QString labelText(const Formatter& formatter, double value)
{
    // Calling an empty std::function throws, so the axis functions test the formatter before they
    // come here.
    const QString text = formatter(value);
    return text.isEmpty() ? QStringLiteral("---") : text;
}

void drawTextAt(QPainter& p, double x, double y, const QString& text)
{
    p.save();
    // The move must come before the flip, otherwise y would be negated as well. The flip turns the
    // glyphs upright again, since a y-up painter would mirror them.
    p.translate(x, y);
    p.scale(1, -1);
    p.drawText(QPointF(0, 0), text);
    p.restore();
}

namespace {

void strokePath(QPainter& p, const QPainterPath& path, const QPen& pen)
{
    // Save and restore keep the pen and brush from leaking into the caller's later drawing.
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

QPen gridPen(const std::optional<std::vector<double>>& dash)
{
    QPen pen(QColor::fromRgbF(0.5, 0.5, 0.5, 1.0), 0.5);
    if (dash && !dash->empty()) {
        // Qt measures dashes in pen widths; ours are in points.
        QList<qreal> pattern;
        for (double d : *dash)
            pattern.append(d / pen.widthF());
        // Qt expects an even number of entries, dash and gap in turn, so an odd list repeats its
        // last one. With the pen 0.5 wide, a single 4 becomes 8, 8: dashes and gaps of 4 points
        // each.
        if (pattern.size() % 2)
            pattern.append(pattern.back());
        pen.setDashPattern(pattern);
        pen.setDashOffset(0);
    }
    return pen;
}

// The minor ticks after the main tick at `at`: segments from lo to hi across the axis, at `count`
// even steps inside one main interval. `vertical` puts them on an x axis.
void addMinorTicks(QPainterPath& path, bool vertical, double at, double step, int count, double lo,
    double hi)
{
    count = std::max(0, count);
    for (int j = 1; j <= count; ++j) {
        // Dividing by count + 1 leaves the next main tick's place free: a step of 50 with 4 ticks
        // puts them 10, 20, 30 and 40 after `at`.
        const double t = at + j * step / (count + 1);
        path.moveTo(vertical ? QPointF(t, lo) : QPointF(lo, t));
        path.lineTo(vertical ? QPointF(t, hi) : QPointF(hi, t));
    }
}

void drawLabels(QPainter& p, const std::vector<QPointF>& baselines, const QStringList& texts,
    const Look& look)
{
    p.save();
    p.setFont(look.labelFont);
    p.setPen(look.text);
    // `texts` must hold one entry for each baseline, in the same order; the axis functions append
    // to both together.
    for (size_t i = 0; i < baselines.size(); ++i)
        drawTextAt(p, baselines[i].x(), baselines[i].y(), texts[int(i)]);
    p.restore();
}

} // namespace

void drawXAxis(QPainter& p, const QSizeF& size, const Settings& s, const AxisRange& range,
    const Formatter& formatter, const Look& look)
{
    const double w = size.width(), h = size.height(), m = s.margin;
    QPainterPath path;
    path.moveTo(0, s.xSpace);
    path.lineTo(w, s.xSpace);
    // At least one interval, because the steps below divide by n.
    const int n = std::max(1, s.numberOfMainXTickMarks);
    const double step = w / n;
    const double valueStep = double(range.length) / n;
    // Outside ticks run from the axis line to the strip's plot side, 20 to 30 with the default
    // sizes. The other placements run from the margin to the line, 10 to 20.
    double lo = s.xSpace, hi = h;
    if (s.mainXTickLocation != VRXTickMarkLocation::outside) {
        lo = m;
        hi = s.xSpace;
    }
    double minorLo = 0, minorHi = 0;
    switch (s.minorXTickLocation) {
    // In a default strip 30 high with its line at 20, cross spans 17.5 to 22.5, outside 20 to 25
    // and inside 15 to 20.
    case VRXTickMarkLocation::cross: minorLo = m + 7.5; minorHi = h - 7.5; break;
    case VRXTickMarkLocation::outside: minorLo = s.xSpace; minorHi = h - 5; break;
    case VRXTickMarkLocation::inside: minorLo = m + 5; minorHi = s.xSpace; break;
    case VRXTickMarkLocation::none: break;
    }
    const QFontMetricsF metrics(look.labelFont);
    std::vector<QPointF> baselines;
    QStringList texts;
    for (int k = 0; k <= n; ++k) {
        const double x = k * step;
        if (s.mainXTickLocation != VRXTickMarkLocation::none) {
            path.moveTo(x, lo);
            path.lineTo(x, hi);
            // Labels depend on the main ticks: with their location set to none, no label appears
            // even if a formatter is given.
            if (formatter) {
                const QString text = labelText(formatter, k * valueStep + range.location);
                // The width must be measured with the font drawLabels uses, or centred and
                // right-aligned labels would miss their ticks.
                const double t = metrics.tightBoundingRect(text).width();
                baselines.emplace_back(xLabelStart(k, n, x, t), s.xAxisLabelOffset);
                texts.append(text);
            }
        }
        if (s.minorXTickLocation != VRXTickMarkLocation::none)
            addMinorTicks(path, true, x, step, s.numberOfMinorXTickMarks, minorLo, minorHi);
    }
    strokePath(p, path, QPen(look.stroke, 1.0));
    drawLabels(p, baselines, texts, look);
}

void drawYAxis(QPainter& p, const QSizeF& size, const Settings& s, const AxisRange& range,
    const Formatter& formatter, const Look& look)
{
    const double w = size.width(), h = size.height(), m = s.margin;
    QPainterPath path;
    path.moveTo(s.ySpace, 0);
    path.lineTo(s.ySpace, h);
    std::vector<QPointF> baselines;
    QStringList texts;
    // Main ticks govern everything but the axis line here: without them there are no labels and no
    // minor ticks either, whereas the x axis draws its minor ticks independently.
    if (s.mainYTickLocation != VRXTickMarkLocation::none) {
        const int n = std::max(1, s.numberOfMainYTickMarks);
        const double step = h / n;
        const double valueStep = double(range.length) / n;
        double lo = s.ySpace, hi = w;
        if (s.mainYTickLocation != VRXTickMarkLocation::outside) {
            lo = m;
            hi = s.ySpace;
        }
        double minorLo = 0, minorHi = 0;
        switch (s.minorYTickLocation) {
        // In a default strip 40 wide with its line at 30, cross spans 27.5 to 32.5, outside 30 to
        // 35 and inside 25 to 30.
        case VRXTickMarkLocation::cross: minorLo = s.ySpace - 2.5; minorHi = w - 7.5; break;
        case VRXTickMarkLocation::outside: minorLo = s.ySpace; minorHi = w - 5; break;
        case VRXTickMarkLocation::inside: minorLo = m + s.yOffset + 5; minorHi = s.ySpace; break;
        case VRXTickMarkLocation::none: break;
        }
        for (int k = 0; k <= n; ++k) {
            const double y = k * step;
            path.moveTo(lo, y);
            path.lineTo(hi, y);
            if (formatter) {
                texts.append(labelText(formatter, k * valueStep + range.location));
                // Labels share one left edge and have their baseline at the tick's height, so no
                // text width is needed.
                baselines.emplace_back(s.yAxisLabelOffset, y);
            }
            if (s.minorYTickLocation != VRXTickMarkLocation::none)
                addMinorTicks(path, false, y, step, s.numberOfMinorYTickMarks, minorLo, minorHi);
        }
    }
    strokePath(p, path, QPen(look.stroke, 1.0));
    drawLabels(p, baselines, texts, look);
}

void drawBorder(QPainter& p, const QSizeF& size, const Settings& s)
{
    QPainterPath path;
    path.addRect(QRectF(QPointF(0, 0), size));
    strokePath(p, path, gridPen(s.gridBorderDash));
}

void drawXGrid(QPainter& p, const QSizeF& size, const Settings& s)
{
    QPainterPath path;
    // The same clamp and spacing as in drawXAxis keep each line in step with its main tick. The
    // first and last lines fall on the plot's left and right edges.
    for (double x : mainTickPositions(std::max(1, s.numberOfMainXTickMarks), size.width())) {
        path.moveTo(x, 0);
        path.lineTo(x, size.height());
    }
    strokePath(p, path, gridPen(s.xGridDash));
}

void drawYGrid(QPainter& p, const QSizeF& size, const Settings& s)
{
    QPainterPath path;
    // The clamp guarantees one line, which then lies at half the height.
    for (double y : yGridPositions(std::max(1, s.numberOfMainYTickMarks), size.height())) {
        path.moveTo(0, y);
        path.lineTo(size.width(), y);
    }
    strokePath(p, path, gridPen(s.yGridDash));
}

} // namespace vrxaxes
