/*
 * Shows the strip, the marks and the course as a tree of layers and turns mouse input into changes
 * of them. Coordinates have their origin at the bottom left: painting flips the painter and
 * viewPoint flips the mouse position. setupLayers has to run first, since the tree hangs on
 * m_root. Without an active course, a mouse release sets a mark, after the delegate has accepted
 * its position. With one, the marks no longer react to clicks, and hovering picks the course point
 * or handle that a drag then moves. The painting callbacks read the current layer positions, so a
 * change needs only a new position and update().
 */
#include "tools/QZAddCallView.h"

#include "tools/QZAddCall.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// The layer names serve as tags: mouseMoved accepts a hit layer for dragging by comparing its name
// with these two.
const QString kMarker = QStringLiteral("marker");
const QString kVecControl = QStringLiteral("vecControl");
// Side of the square around the mouse that is rendered for the magnifier, in view points; the next
// value is the side of the layer showing it.
constexpr double kMagnifierSource = 60;
constexpr double kMagnifierSide = 100;
} // namespace

QZAddCallView::QZAddCallView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is down, and hovering could not
    // pick a layer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // paintEvent fills the whole widget itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

// --- Layers --------------------------------------------------------------------------------------

void QZAddCallView::setupLayers()
{
    // Builds a fresh tree for the current size. A repeated call drops the strip image, the marks
    // and the course with the old tree.
    const double w = width(), h = height();
    const QRectF bounds(0, 0, w, h);
    m_root = OverviewLayer::create(QStringLiteral("root"));
    m_root->setFrame(bounds);
    m_root->setBackgroundColor(Qt::black);

    m_markerContainer = OverviewLayer::create(QStringLiteral("markerContainer"));
    m_markerContainer->setFrame(bounds);
    m_sonaLayer = OverviewLayer::create(QStringLiteral("sonaLayer"));
    m_sonaLayer->setFrame(bounds);
    m_sonaLayer->setBorder(1, Qt::black);
    // Bin 0 is the image's first row; the strip shows it at the bottom.
    m_sonaLayer->setContentsFlipped(true);
    // Stacking from the back: strip -3, help lines -2, course line -1, and the marks in front at
    // 0.
    m_sonaLayer->setZPosition(-3);
    m_helpLineslayer = OverviewLayer::create(QStringLiteral("helpLines"));
    m_helpLineslayer->setFrame(bounds);
    m_helpLineslayer->setZPosition(-2);
    m_helpLineslayer->setPaintCallback(
        [this](QPainter& p, const OverviewLayer&) { drawHelpLines(p); });
    m_callRangeLayer = OverviewLayer::create(QStringLiteral("callRange"));
    m_callRangeLayer->setFrame(bounds);
    m_callRangeLayer->setBorder(1, Qt::red);
    m_startMarker = makeMarkLayer(QStringLiteral("startMarker"), QPointF(5, 5), 0);
    m_endMarker = makeMarkLayer(QStringLiteral("endMarker"), QPointF(5, 5), 0);
    for (const LayerPtr& mark : {m_startMarker, m_endMarker}) {
        // Hidden means not set. applyDrawingMode and the sheet's addCall both read this state, so
        // a mark must stay hidden until it has a real position.
        mark->setHidden(true);
        mark->setPaintCallback(
            [this](QPainter& p, const OverviewLayer&) { drawPlus(p, Qt::green); });
    }
    m_magnifyLayer = OverviewLayer::create(QStringLiteral("magnify"));
    // The y axis points up, so this is the top left corner: in a view 300 high the box spans 195
    // to 295.
    m_magnifyLayer->setFrame(QRectF(5, h - 105, kMagnifierSide, kMagnifierSide));
    m_magnifyLayer->setBorder(1, Qt::white);
    m_magnifyLayer->setHidden(true);

    for (const LayerPtr& layer : {m_markerContainer, m_sonaLayer, m_helpLineslayer,
             m_callRangeLayer, m_startMarker, m_endMarker, m_magnifyLayer})
        m_root->addSublayer(layer);
    // These refer to layers of the previous tree and must not survive it.
    m_entries.clear();
    m_lineLayer.reset();
    m_draggedLayer.reset();
    m_mouseOnLayer = false;
    m_interpolationActive = false;
    update();
}

// The frame gives the layer its size, and setPosition then places its middle on `centre`.
QZAddCallView::LayerPtr QZAddCallView::makeMarkLayer(
    const QString& name, const QPointF& centre, double z)
{
    LayerPtr layer = OverviewLayer::create(name);
    layer->setFrame(QRectF(0, 0, markerSize, markerSize));
    layer->setPosition(centre);
    layer->setZPosition(z);
    return layer;
}

void QZAddCallView::setStripImage(const QImage& image)
{
    // Before setupLayers there is nowhere to keep the image, and it is dropped.
    if (!m_sonaLayer)
        return;
    m_sonaLayer->setContents(image);
    update();
}

void QZAddCallView::setRangeFrame(const QRectF& frame)
{
    if (!m_callRangeLayer)
        return;
    m_callRangeLayer->setFrame(frame);
    update();
}

// --- The course ----------------------------------------------------------------------------------

std::vector<AddCallCourse::Entry> QZAddCallView::course() const
{
    // Returns the points and handles where they now stand, drags included. Handle heights are
    // those on screen, not yet divided by controlPointOffset, and a missing handle stays empty.
    std::vector<AddCallCourse::Entry> entries;
    for (const InterpolationEntry& e : m_entries) {
        AddCallCourse::Entry c;
        c.point = centre(*e.point);
        if (e.controlPoint1)
            c.controlPoint1 = centre(*e.controlPoint1);
        if (e.controlPoint2)
            c.controlPoint2 = centre(*e.controlPoint2);
        entries.push_back(c);
    }
    return entries;
}

void QZAddCallView::setInterpolateMode(int index)
{
    // An index outside 0 to 3, such as the -1 of an empty choice, becomes none. The mode is kept
    // even if applyDrawingMode refuses for lack of marks, so Interpolate can apply it later.
    m_drawingMode = index >= 0 && index <= 3 ? drawModes(index) : drawModes::none;
    applyDrawingMode();
}

void QZAddCallView::removeCourse()
{
    // Each layer is held both by the tree and by m_entries. It has to leave the tree here, or it
    // would still be painted and hit after the entries are cleared.
    for (const InterpolationEntry& e : m_entries)
        for (const LayerPtr& layer : {e.point, e.controlPoint1, e.controlPoint2})
            if (layer)
                layer->removeFromSuperlayer();
    m_entries.clear();
    if (m_lineLayer)
        m_lineLayer->removeFromSuperlayer();
    m_lineLayer.reset();
    // A stale dragged layer would let the next drag move a point that is no longer part of the
    // course.
    m_draggedLayer.reset();
    // mouseReleaseEvent ignores clicks while this flag is set, so it must not outlast the layer
    // under the mouse.
    if (m_mouseOnLayer) {
        m_mouseOnLayer = false;
        setCursor(Qt::CrossCursor);
    }
}

bool QZAddCallView::applyDrawingMode()
{
    if (!m_root)
        return false;
    // Handled before the check of the marks, so that a course can be removed whether or not the
    // marks are visible.
    if (m_drawingMode == drawModes::none) {
        m_interpolationActive = false;
        showInterpolationState();
        removeCourse();
        update();
        return true;
    }
    // A refusal comes before removeCourse and leaves the present state untouched.
    if (m_startMarker->isHidden() || m_endMarker->isHidden()) {
        QApplication::beep();
        return false;
    }
    // The end mark follows a dragged last point, so a course laid again ends where that point was
    // left, while points and handles between are built anew.
    const QPointF P = centre(*m_startMarker);
    const QPointF Q = centre(*m_endMarker);
    removeCourse();
    for (const AddCallCourse::Entry& e : AddCallCourse::build(m_drawingMode, P, Q)) {
        InterpolationEntry entry;
        entry.point = makeMarkLayer(kMarker, e.point, 1);
        entry.point->setPaintCallback(
            [this](QPainter& p, const OverviewLayer&) { drawPlus(p, Qt::red); });
        m_markerContainer->addSublayer(entry.point);
        // Pairs each optional handle with the layer slot it fills. A handle that the course kind
        // lacks leaves its slot null, which the drawing code and course() test for.
        for (auto [handle, layer] : {std::pair {&e.controlPoint1, &entry.controlPoint1},
                 std::pair {&e.controlPoint2, &entry.controlPoint2}}) {
            if (!*handle)
                continue;
            *layer = makeMarkLayer(kVecControl, **handle, 1);
            (*layer)->setPaintCallback([this](QPainter& p, const OverviewLayer& l) {
                if (m_drawingMode == drawModes::line)
                    return;
                p.setPen(QPen(Qt::red, 1.25));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(l.bounds());
            });
            m_markerContainer->addSublayer(*layer);
        }
        m_entries.push_back(entry);
    }
    // The line goes into the root and not into the marker container, so hitTest, which searches
    // only the container, cannot return it.
    m_lineLayer = OverviewLayer::create(QStringLiteral("line"));
    m_lineLayer->setFrame(m_root->bounds());
    m_lineLayer->setZPosition(-1);
    m_lineLayer->setPaintCallback([this](QPainter& p, const OverviewLayer&) { drawCourse(p); });
    m_root->addSublayer(m_lineLayer);
    // From here on, releases set no marks; the course is changed by dragging.
    m_interpolationActive = true;
    showInterpolationState();
    update();
    return true;
}

void QZAddCallView::showInterpolationState()
{
    if (!m_root)
        return;
    // The range outline and the magnifier take turns: the outline shows while marks are set, the
    // magnifier while a course is edited.
    m_callRangeLayer->setHidden(m_interpolationActive);
    m_magnifyLayer->setHidden(!m_interpolationActive);
    update();
}

void QZAddCallView::hideMarks()
{
    if (!m_root)
        return;
    m_startMarker->setHidden(true);
    m_endMarker->setHidden(true);
    update();
}

// Renders the surroundings of p into a small image with p in its middle. For p = (200, 100) the
// shift by (-170, -70) takes p to (30, 30), and the flip keeps it there. The point (200, 110) goes
// to (30, 40) and then to row 20, above the middle as in the view.
void QZAddCallView::updateMagnifier(const QPointF& p)
{
    if (!m_root)
        return;
    const int side = int(kMagnifierSource);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is passed on.
        QPainter painter(&image);
        painter.translate(0, kMagnifierSource);
        painter.scale(1, -1);
        painter.translate(kMagnifierSource / 2 - p.x(), kMagnifierSource / 2 - p.y());
        m_root->render(painter);
    }
    m_magnifyLayer->setContents(image);
    update();
}

// --- Drawing -------------------------------------------------------------------------------------

void QZAddCallView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_root)
        return;
    // Puts the origin at the bottom left. In a view 300 high, layer height 0 is painted at widget
    // row 300.
    painter.translate(0, height());
    painter.scale(1, -1);
    m_root->render(painter);
}

void QZAddCallView::drawPlus(QPainter& painter, const QColor& color) const
{
    // Drawn in the layer's own coordinates, from 0 to markerSize, so the cross meets at the
    // layer's centre.
    const double d = markerSize;
    painter.setPen(QPen(color, 1));
    painter.drawLine(QPointF(0, d / 2), QPointF(d, d / 2));
    painter.drawLine(QPointF(d / 2, 0), QPointF(d / 2, d));
}

void QZAddCallView::drawHelpLines(QPainter& painter) const
{
    // Straight segments have no handles to connect.
    if (!m_interpolationActive || m_drawingMode == drawModes::line)
        return;
    QPen pen(Qt::green, 1);
    pen.setDashPattern({2, 2});
    painter.setPen(pen);
    QPointF prev = centre(*m_startMarker);
    for (const InterpolationEntry& e : m_entries) {
        const QPointF point = centre(*e.point);
        // A cubic segment ties its first handle to the previous point and its second to its own
        // point; a quadratic one ties its single handle to both.
        if (m_drawingMode == drawModes::cubic && e.controlPoint1 && e.controlPoint2) {
            painter.drawLine(prev, centre(*e.controlPoint1));
            painter.drawLine(centre(*e.controlPoint2), point);
        } else if (m_drawingMode == drawModes::quadratic && e.controlPoint1) {
            painter.drawLine(prev, centre(*e.controlPoint1));
            painter.drawLine(centre(*e.controlPoint1), point);
        }
        prev = point;
    }
}

void QZAddCallView::drawCourse(QPainter& painter) const
{
    if (m_drawingMode == drawModes::none)
        return;
    // The curve's true control point lies at the handle's height divided by controlPointOffset,
    // with x unchanged. The sheet passes the same factor to the sampler, so both must use one
    // constant.
    const auto handle = [](const LayerPtr& layer) {
        const QPointF c = centre(*layer);
        return QPointF(c.x(), c.y() / controlPointOffset);
    };
    // The start mark is not among the entries; each entry ends the segment that begins at the
    // point before it.
    QPainterPath path(centre(*m_startMarker));
    for (const InterpolationEntry& e : m_entries) {
        const QPointF point = centre(*e.point);
        if (m_drawingMode == drawModes::cubic && e.controlPoint1 && e.controlPoint2)
            path.cubicTo(handle(e.controlPoint1), handle(e.controlPoint2), point);
        else if (m_drawingMode == drawModes::quadratic && e.controlPoint1)
            path.quadTo(handle(e.controlPoint1), point);
        else
            path.lineTo(point);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::red, 1.25));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// --- Mouse ---------------------------------------------------------------------------------------

QPointF QZAddCallView::viewPoint(const QPointF& widgetPos) const
{
    // Widget rows count down from the top: row 40 in a view 300 high is height 260.
    return QPointF(widgetPos.x(), height() - widgetPos.y());
}

QPointF QZAddCallView::clampToView(const QPointF& p) const
{
    return QPointF(
        std::clamp(p.x(), 0.0, double(width())), std::clamp(p.y(), 0.0, double(height())));
}

QZAddCallView::LayerPtr QZAddCallView::hitTest(const QPointF& p) const
{
    // The start and end marks hang on the root, not in this container, so they are not found here
    // and cannot be dragged directly.
    if (!m_markerContainer)
        return nullptr;
    const auto& subs = m_markerContainer->sublayers();
    // Later layers lie on top of earlier ones of the same stacking value.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (!(*it)->isHidden() && (*it)->frame().contains(p))
            return *it;
    return nullptr;
}

void QZAddCallView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = viewPoint(event->position());
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(p);
    else
        mouseMoved(p);
}

void QZAddCallView::mouseMoved(const QPointF& p)
{
    // Without a course there is nothing to pick up and the magnifier is hidden.
    if (m_entries.empty())
        return;
    const LayerPtr hit = hitTest(p);
    if (hit && (hit->name() == kMarker || hit->name() == kVecControl)) {
        if (!m_mouseOnLayer)
            setCursor(Qt::PointingHandCursor);
        m_mouseOnLayer = true;
        // The layer to drag is chosen while hovering, as no press handler does it. A drag that
        // begins on empty ground moves nothing, because the last hover cleared the layer.
        m_draggedLayer = hit;
    } else {
        if (m_mouseOnLayer)
            setCursor(Qt::CrossCursor);
        m_mouseOnLayer = false;
        m_draggedLayer.reset();
    }
    updateMagnifier(p);
}

void QZAddCallView::mouseDragged(const QPointF& mouse)
{
    if (m_draggedLayer) {
        // Points stay within the view, so that every height is a frequency of the strip.
        const QPointF p = clampToView(mouse);
        m_draggedLayer->setPosition(p);
        // The last point of the course is the end of the call, so the end mark, the range and the
        // end frequency follow it.
        if (!m_entries.empty() && m_draggedLayer == m_entries.back().point) {
            m_endMarker->setPosition(p);
            if (m_delegate && m_delegate->setCallEndAt(p.x())) {
                QRectF r = m_callRangeLayer->frame();
                // The left edge stays: with r.x() at 100 and the mouse at 250 the width becomes
                // 150.
                r.setWidth(p.x() - r.x());
                m_callRangeLayer->setFrame(r);
                m_delegate->setEndFrequency(p.y());
            }
        }
        update();
    }
    if (m_interpolationActive)
        updateMagnifier(mouse);
}

void QZAddCallView::mouseReleaseEvent(QMouseEvent* event)
{
    // A click while a course is active or the mouse is on one of its layers belongs to that layer
    // and must not set a mark.
    if (m_interpolationActive || m_mouseOnLayer || !m_root)
        return;
    // Qt keeps sending events to the pressed widget outside its bounds. A release at x = 820 in a
    // view 800 wide therefore counts as 800.
    const QPointF p = clampToView(viewPoint(event->position()));
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->button() == Qt::LeftButton)
        markStart(p, shift);
    else if (event->button() == Qt::RightButton)
        markEnd(p, shift);
}

void QZAddCallView::markStart(const QPointF& p, bool shift)
{
    // A start after the end would make a call of negative length.
    if (!m_delegate || !m_delegate->setCallStartAt(p.x())) {
        QApplication::beep();
        return;
    }
    QRectF r = m_callRangeLayer->frame();
    r.setLeft(p.x()); // the right edge stays
    m_callRangeLayer->setFrame(r);
    // With Shift only the time range moves; the mark and its frequency stay as they were.
    if (!shift) {
        m_delegate->setStartFrequency(p.y());
        m_startMarker->setHidden(false);
        m_startMarker->setPosition(p);
    }
    update();
}

void QZAddCallView::markEnd(const QPointF& p, bool shift)
{
    // An end before the start would make a call of negative length.
    if (!m_delegate || !m_delegate->setCallEndAt(p.x())) {
        QApplication::beep();
        return;
    }
    // Keeps the outline's left edge, as the delegate keeps the call's start, so that both describe
    // the same range.
    QRectF r = m_callRangeLayer->frame();
    r.setWidth(p.x() - r.x());
    m_callRangeLayer->setFrame(r);
    if (!shift) {
        m_delegate->setEndFrequency(p.y());
        m_endMarker->setHidden(false);
        m_endMarker->setPosition(p);
    }
    update();
}

void QZAddCallView::leaveEvent(QEvent* event)
{
    // The mouse can leave straight from a layer without a move over empty ground. The flag would
    // then stay set and block the next click.
    if (m_mouseOnLayer) {
        m_mouseOnLayer = false;
        setCursor(Qt::CrossCursor);
    }
    QWidget::leaveEvent(event);
}
