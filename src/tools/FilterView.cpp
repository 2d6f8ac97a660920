/*
 * Draws the filter designer and turns mouse movement into pole edits. The axis, grid, curve and
 * handle layers hang under one root and are painted with y pointing up, so widget points are
 * flipped before they are compared with handles. The poles themselves stay in the delegate;
 * handles are built in pole order, so the index of a handle is the index of its pole. hover()
 * picks the handle under the mouse, a press passes its index to the delegate, and each drag move
 * asks the delegate for the centre at which to redraw it.
 */
#include "tools/FilterView.h"

#include "framework/OverviewLayer.h"
#include "tools/GraphicalFilter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace graphicalfilter;

FilterView::FilterView(GraphicalFilter* delegate, QWidget* parent)
    : QWidget(parent)
    , m_delegate(delegate)
{
    // Moves with no button down arrive only with tracking on; hover() needs them to keep the
    // picked handle current between presses.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(320, 200);
    setupDesignerLayers();
}

FilterView::~FilterView() = default;

void FilterView::setupDesignerLayers()
{
    m_root = OverviewLayer::create(QStringLiteral("designer"));
    m_root->setBorder(1, palette().color(QPalette::Mid));
    m_axis = OverviewLayer::create(QStringLiteral("axis"));
    m_axis->setBackgroundColor(palette().color(QPalette::Base));
    m_axis->setPaintCallback([this](QPainter& p, const OverviewLayer& l) {
        drawAxes(p, l.bounds().width(), l.bounds().height());
    });
    m_grid = OverviewLayer::create(QStringLiteral("grid"));
    m_grid->setPaintCallback([this](QPainter& p, const OverviewLayer& l) {
        drawGrid(p, l.bounds().width(), l.bounds().height());
    });
    m_curve = OverviewLayer::create(QStringLiteral("curve"));
    // The layer holds no copy of the poles: drawCurve() reads them from the delegate whenever it
    // is called.
    m_curve->setPaintCallback([this](QPainter& p, const OverviewLayer& l) {
        drawCurve(p, l.bounds().width(), l.bounds().height());
    });
    m_handles = OverviewLayer::create(QStringLiteral("handles"));
    for (const auto& layer : {m_axis, m_grid, m_curve, m_handles}) {
        layer->setZPosition(-1);
        m_root->addSublayer(layer);
    }
    layoutLayers();
}

// The margins are 40 left, 30 below and 10 at the right and top. At 640 × 320 the frame is (40,
// 30) with size 590 × 280, ending at x 630 and y 310. drawAxes() repeats these numbers, so a
// change here must be made there too.
QRectF FilterView::plotFrame() const
{
    const double w = width();
    const double h = height();
    return QRectF(edgeSpaceX + 10, edgeSpaceY + 10, w - edgeSpaceX - 20, h - edgeSpaceX - 10);
}

// The axis layer covers the whole view because its ticks and labels lie in the margins; the other
// three start at the plot corner. The handles are rebuilt because their centres scale with the
// plot, which also drops a handle being dragged.
void FilterView::layoutLayers()
{
    const QRectF all(0, 0, width(), height());
    m_root->setFrame(all);
    m_axis->setFrame(all);
    for (const auto& layer : {m_grid, m_curve, m_handles})
        layer->setFrame(plotFrame());
    showPoleHandles();
}

QPointF FilterView::handleCentre(size_t poleIndex) const
{
    // maxFreq() is in kHz and the pole frequency in Hz, hence the factor 1000. With a maximum of
    // 100 and a plot of 590 × 280, a pole at 50000 Hz on level 3 gets x 295 and y 120. A top of 0
    // gives x 0 instead of a division by zero.
    const QRectF plot = plotFrame();
    const auto& pole = m_delegate->filterPoles()[poleIndex];
    const double top = double(m_delegate->maxFreq()) * 1000.0;
    const double x = top > 0 ? double(pole.freq) * plot.width() / top : 0.0;
    const double y = double(levelOf(pole.attent)) * plot.height() / 7.0;
    return {x, y};
}

void FilterView::showPoleHandles()
{
    m_handles->removeAllSublayers();
    // The picked handle has just been removed from the layer; keeping it would let a drag move a
    // square that is no longer drawn.
    m_draggedLayer.reset();
    m_mouseOnLayer = false;
    if (!m_delegate)
        return;
    for (size_t i = 0; i < m_delegate->filterPoles().size(); ++i) {
        const QPointF c = handleCentre(i);
        auto handle = OverviewLayer::create(QStringLiteral("pole"));
        handle->setFrame(QRectF(c.x() - 3, c.y() - 3, 6, 6));
        handle->setBackgroundColor(Qt::red);
        m_handles->addSublayer(handle);
    }
    update();
}

int64_t FilterView::indexOfPoleLayer(const OverviewLayer* layer) const
{
    const auto& handles = m_handles->sublayers();
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i].get() == layer)
            return int64_t(i);
    return -1;
}

QColor FilterView::labelColor() const
{
    return palette().color(QPalette::Window).lightness() < 128 ? Qt::white : Qt::black;
}

namespace {

// Text with its baseline at `at` in a painter whose y axis points up.
void drawLabel(QPainter& p, const QPointF& at, const QString& text)
{
    p.save();
    // The painter is moved to the anchor first and flipped there, so the text stands upright
    // without its baseline point moving.
    p.translate(at);
    p.scale(1, -1);
    p.drawText(QPointF(0, 0), text);
    p.restore();
}

} // namespace

void FilterView::drawAxes(QPainter& p, double w, double h) const
{
    if (!m_delegate)
        return;
    const QColor ink = labelColor();
    p.setPen(QPen(ink, 1));
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(11);
    p.setFont(font);
    const double x0 = edgeSpaceX, y0 = edgeSpaceY;
    p.drawPolyline(QPolygonF({{x0 - 10, y0 + 10}, {x0, y0 + 10}, {x0, h - 10}, {x0 - 10, h - 10}}));
    p.drawPolyline(QPolygonF({{x0 + 10, y0 - 10}, {x0 + 10, y0}, {w - 10, y0}, {w - 10, y0 - 10}}));
    // Ticks are computed for the plot width, w − 50, and shifted by 40 to the plot's left edge.
    for (const Tick& t : frequencyTicks(m_delegate->maxFreq(), w - x0 - 20)) {
        const double x = x0 + 10 + t.x;
        p.drawLine(QPointF(x, 20), QPointF(x, t.major ? 30 : 25));
        if (t.major)
            drawLabel(p, QPointF(x - 7.5, 5), QString::number(t.labelKHz));
    }
    // One level step, the plot height over 7. At height 320 it is 40, so the tick of level 3 is at
    // 150, which is the plot's bottom 30 plus the handle's y of 120.
    const double s = (h - 40) / 7.0;
    for (size_t l = 0; l < attenuationValues.size(); ++l) {
        const double y = 30 + double(l) * s;
        p.drawLine(QPointF(30, y), QPointF(35, y));
        drawLabel(p, QPointF(5, double(l) * s + 27.5), QLatin1String(attenuationValues[l]));
    }
}

void FilterView::drawGrid(QPainter& p, double w, double h) const
{
    if (!m_delegate)
        return;
    QPen pen(QColor::fromRgbF(0.5, 0.5, 0.5, 1.0), 0.5);
    // Dash lengths count in pen widths, so 2 and 2 at width 0.5 are one unit on and one off.
    pen.setDashPattern({2, 2});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0, 0, w, h));
    const int64_t maxFreq = m_delegate->maxFreq();
    for (int64_t kHz : gridLinesKHz(maxFreq)) {
        const double x = double(kHz) * w / double(maxFreq);
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    for (int l = 0; l <= 6; ++l)
        p.drawLine(QPointF(0, l * h / 7), QPointF(w, l * h / 7));
}

// Joins the poles by straight lines and extends the curve flat to both plot edges, at the first
// pole's level on the left and the last one's on the right.
void FilterView::drawCurve(QPainter& p, double w, double h) const
{
    if (!m_delegate || m_delegate->filterPoles().empty())
        return;
    const auto& poles = m_delegate->filterPoles();
    const double top = double(m_delegate->maxFreq()) * 1000.0;
    QPainterPath path;
    for (const Pole& pole : poles) {
        const double x = top > 0 ? double(pole.freq) * w / top : 0.0;
        const double y = double(levelOf(pole.attent)) * h / 7.0;
        if (pole == poles.front())
            path.moveTo(0, y);
        path.lineTo(x, y);
        if (pole == poles.back())
            path.lineTo(w, y);
    }
    p.setPen(QPen(Qt::red, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void FilterView::ensureLayout()
{
    // A hidden view gets its resize event only when shown; the layers follow the size lazily.
    if (m_root->frame().size() != QSizeF(size()))
        layoutLayers();
}

void FilterView::paintEvent(QPaintEvent*)
{
    ensureLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Puts the origin at the bottom-left and turns y up for all layers; drawLabel() has to undo
    // the flip for text.
    p.translate(0, height());
    p.scale(1, -1);
    m_root->render(p);
}

void FilterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

// The inverse of the paint transform, relative to the plot corner. At height 320 the widget point
// (100, 200) becomes (60, 90).
QPointF FilterView::plotPoint(const QPointF& widgetPoint) const
{
    const QRectF plot = plotFrame();
    return {widgetPoint.x() - plot.x(), (height() - widgetPoint.y()) - plot.y()};
}

void FilterView::hover(const QPointF& widgetPoint)
{
    ensureLayout();
    if (m_handles->sublayers().empty())
        return;
    const QPointF pt = plotPoint(widgetPoint);
    if (!m_handles->bounds().contains(pt))
        return; // outside the plot nothing changes
    // Where handles overlap, the first one wins, which is the pole with the lower index.
    for (const auto& handle : m_handles->sublayers()) {
        if (handle->frame().contains(pt) && handle->name() == QLatin1String("pole")) {
            m_mouseOnLayer = true;
            m_draggedLayer = handle;
            return;
        }
    }
    m_mouseOnLayer = false;
    m_draggedLayer.reset();
}

void FilterView::mouseMoveEvent(QMouseEvent* event)
{
    // hover() is skipped while the left button is down, so a fast drag keeps its handle even when
    // the mouse runs out of the small square.
    if (!(event->buttons() & Qt::LeftButton)) {
        hover(event->position());
        return;
    }
    ensureLayout();
    if (!m_draggedLayer || !m_delegate)
        return;
    const QRectF plot = plotFrame();
    const QPointF pt = plotPoint(event->position());
    // The handle follows the centre returned by the delegate, not the mouse, because the delegate
    // settles the pole's frequency and level. Without a centre, the handle stays where it is.
    const auto centre = m_delegate->dragSelectedPole(pt.x(), pt.y(), plot.width(), plot.height());
    if (!centre)
        return;
    m_draggedLayer->setFrame(QRectF(centre->x() - 3, centre->y() - 3, 6, 6));
    update();
}

void FilterView::mousePressEvent(QMouseEvent* event)
{
    // Picks again at the press point, since the last move may have been elsewhere or before a
    // rebuild of the handles.
    hover(event->position());
    if (m_mouseOnLayer && m_draggedLayer && m_delegate)
        m_delegate->setIndexOfSelectedControlPoint(indexOfPoleLayer(m_draggedLayer.get()));
}

// A drag needs no closing step: the delegate's pole was changed during the moves, and the next
// move without the left button goes back to hover().
void FilterView::mouseReleaseEvent(QMouseEvent*)
{
}

void FilterView::leaveEvent(QEvent*)
{
    unsetCursor();
}
