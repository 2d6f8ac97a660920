/*
 * Draws and edits the contour of a synthetic call as a tree of layers in view points. setupLayers
 * has to run after the delegate is set, because the layers it builds are what the other methods
 * work on. Pointer events pass through viewPoint, mouseMoved turns them into m_draggedLayer and
 * m_mouseOnLayer, and the press, drag and release handlers then select, move or place a mark and
 * write the result to the delegate's model. Control points live twice, as layers in m_entries and
 * as values in the model, matched by index, so both lists have to change in step.
 */
#include "tools/QZCallGeneratorView.h"

#include "tools/QZCallGenerator.h"
#include "tools/core/QZCallGeneratorModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
// This name tells markers from handles inside m_markerLayers: hideControlHandles detaches whatever
// is named otherwise, and a press selects a point just on a layer with this name.
const QString kMarker = QStringLiteral("marker");
const QString kHandle = QStringLiteral("vecControl");
const QString kLine = QStringLiteral("line");
} // namespace

QZCallGeneratorView::QZCallGeneratorView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events just while a button is down, and the readout and the
    // hover cursor would stand still.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// In a view 300 high, widget y 20 becomes 280. paintEvent gives the painter the same flip, so hit
// tests and drawing agree.
QPointF QZCallGeneratorView::viewPoint(const QPointF& widgetPos) const
{
    return QPointF(widgetPos.x(), height() - widgetPos.y());
}

QString QZCallGeneratorView::readoutText(double y) const
{
    // The height maps linearly to fMax: y 150 in a view 300 high gives 100 / 300 * 150 = 50 kHz. A
    // view without height divides by 1 instead of 0.
    const double h = height() > 0 ? double(height()) : 1.0;
    return QLatin1Char(' ') + QZCallGenerator::formatNumber(float(fMax / h * y))
        + QStringLiteral("kHz");
}

// --- Layers --------------------------------------------------------------------------------------

QZCallGeneratorView::LayerPtr QZCallGeneratorView::makeMarkLayer(
    const QString& name, const QPointF& c)
{
    auto layer = OverviewLayer::create(name);
    // `c` is the centre: a mark at (50, 50) gets the frame from (45, 45) to (55, 55), which is
    // also the area mouseMoved tests for a hit.
    layer->setFrame(QRectF(c.x() - markerSize / 2, c.y() - markerSize / 2, markerSize, markerSize));
    return layer;
}

void QZCallGeneratorView::setupLayers()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    m_root = OverviewLayer::create(QStringLiteral("root"));
    m_root->setFrame(bounds);

    m_callBackgroundLayer = OverviewLayer::create(QStringLiteral("template"));
    m_callBackgroundLayer->setAnchorPoint(QPointF(0, 0));
    m_callBackgroundLayer->setFrame(bounds);
    m_callBackgroundLayer->setOpacity(0.4);
    m_root->addSublayer(m_callBackgroundLayer);

    m_gridLayer = OverviewLayer::create(QStringLiteral("grid"));
    m_gridLayer->setFrame(bounds);
    m_gridLayer->setBorder(1, palette().color(QPalette::Text));
    m_gridLayer->setPaintCallback([this](QPainter& p, const OverviewLayer&) { drawGrid(p); });
    m_root->addSublayer(m_gridLayer);

    m_markerLayers = OverviewLayer::create(QStringLiteral("markers"));
    m_markerLayers->setFrame(bounds);
    m_root->addSublayer(m_markerLayers);

    // Both marks begin hidden but with usable positions, the start centred at x 5 and the end at
    // width + 5. The range checks in leftUp, rightUp and mouseDragged therefore have limits before
    // either mark is placed.
    m_startMarker = makeMarkLayer(QStringLiteral("start"), QPointF(markerSize / 2, markerSize / 2));
    m_startMarker->setHidden(true);
    m_startMarker->setPaintCallback(
        [this](QPainter& p, const OverviewLayer&) { drawCross(p, QColor(0, 122, 255)); });
    m_root->addSublayer(m_startMarker);
    m_endMarker
        = makeMarkLayer(QStringLiteral("end"), QPointF(width() + markerSize / 2, markerSize / 2));
    m_endMarker->setHidden(true);
    m_endMarker->setPaintCallback(
        [this](QPainter& p, const OverviewLayer&) { drawCross(p, Qt::red); });
    m_root->addSublayer(m_endMarker);

    m_cursorText = OverviewLayer::create(QStringLiteral("readout"));
    m_cursorText->setFrame(QRectF(width() - 60, height() - 20, 55, 15));
    m_cursorText->setBorder(1, palette().color(QPalette::Text));
    m_cursorText->setTextStyle(12, palette().color(QPalette::Text));
    m_root->addSublayer(m_cursorText);

    redrawCallLine();

    if (m_delegate && m_delegate->hasTemplateImage()) {
        m_notice = OverviewLayer::create(QStringLiteral("notice"));
        m_notice->setFrame(QRectF(width() * 0.5 - 100, height() * 0.5 - 26, 200, 30));
        m_notice->setTextStyle(18, Qt::red);
        m_notice->setText(tr("Sonagram available"));
        m_root->addSublayer(m_notice);
        // The view is the timer's context object, so Qt drops the callback if the view is
        // destroyed before the 3 seconds are over.
        QTimer::singleShot(3000, this, [this]() {
            if (m_notice)
                m_notice->removeFromSuperlayer();
            m_notice.reset();
            update();
        });
    }
    update();
}

void QZCallGeneratorView::changeEvent(QEvent* event)
{
    // The readout and the frame follow the system colours.
    if (event->type() == QEvent::PaletteChange && m_cursorText) {
        // setupLayers creates the grid before the readout, so a readout implies a grid. Both were
        // given their colours there and need them again, whereas drawContour reads the palette at
        // each paint.
        m_cursorText->setBorder(1, palette().color(QPalette::Text));
        m_cursorText->setTextStyle(12, palette().color(QPalette::Text));
        m_gridLayer->setBorder(1, palette().color(QPalette::Text));
    }
    QWidget::changeEvent(event);
}

void QZCallGeneratorView::placeStartMarker(const QPointF& p)
{
    placeMarker(m_startMarker, p, true);
}

void QZCallGeneratorView::placeEndMarker(const QPointF& p)
{
    placeMarker(m_endMarker, p, false);
}

// While the layer is null, before setupLayers, neither view nor model changes. The order of start
// and end is not checked here: leftUp and rightUp compare with the other mark first, and
// applyCallDesign places the marks as the design gives them.
void QZCallGeneratorView::placeMarker(const LayerPtr& layer, const QPointF& p, bool start)
{
    if (!layer)
        return;
    layer->setHidden(false);
    layer->setPosition(p);
    if (m_delegate) {
        if (start)
            m_delegate->model().setCallStart(p);
        else
            m_delegate->model().setCallEnd(p);
    }
    update();
}

bool QZCallGeneratorView::applyCallDesign(const calldesignfile::Arrays& design)
{
    if (!m_delegate)
        return false;
    // The check gets the popups' present item counts, and nothing is applied until it has passed.
    const auto checked = calldesignfile::check(
        design, m_delegate->amplitudePopup()->count(), m_delegate->timeBasePopup()->count());
    if (!checked)
        return false;
    applyCallDesign(*checked);
    return true;
}

// Works in two stages. The time base and the start are applied from any design; an incomplete one
// stops there and leaves the present points, end mark, amplitude and envelope alone. A complete
// one replaces the points, and moves the end mark if it has an end.
void QZCallGeneratorView::applyCallDesign(const calldesignfile::Design& design)
{
    if (!m_delegate || !m_root)
        return;
    QZCallGeneratorModel& model = m_delegate->model();
    CallDesignSettings settings = model.settings();
    settings.timeBaseIndex = design.settings.timeBaseIndex;
    settings.timeBase = design.settings.timeBase;
    model.setSettings(settings);
    placeStartMarker(design.start);
    if (!design.complete)
        return;
    removeAllMarkers();
    // Without points the model keeps no list at all, not an empty one; the list is made with the
    // first point. drawContour then joins start and end directly.
    model.controlPoints().reset();
    for (const callMarker& m : design.points) {
        if (!model.controlPoints())
            model.controlPoints().emplace();
        model.controlPoints()->push_back(m);
        // The model has the point before its layer is added. A point without a position is shown
        // at the start.
        addMarker(m.pos.value_or(design.start), m.type, m.controlPoints);
    }
    // The last point becomes the selected one: three points give index 2, none gives -1, which
    // showControlHandles treats as no selection.
    model.setIndexOfSelectedControlPoint(int(design.points.size()) - 1);
    showControlHandles();
    if (design.end)
        placeEndMarker(*design.end);
    // `settings` is a copy taken before the points and marks were applied. Reading it again keeps
    // whatever the model has changed since, so that just amplitude and envelope are overwritten.
    settings = model.settings();
    settings.amplitude = design.settings.amplitude;
    settings.envelopeIndex = design.settings.envelopeIndex;
    model.setSettings(settings);
}

// Handles the type has no use for are ignored: a linear marker takes none, a quadratic one the
// first, a cubic one the first two. The model is not touched here, so the caller has to add the
// same point there.
void QZCallGeneratorView::addMarker(
    const QPointF& pos, MarkerType type, const std::vector<QPointF>& handles)
{
    if (!m_markerLayers)
        return;
    hideControlHandles();
    MarkerEntry entry;
    entry.type = type;
    entry.point = makeMarkLayer(kMarker, pos);
    entry.point->setPaintCallback([this](QPainter& p, const OverviewLayer& layer) {
        drawCross(p, Qt::red);
        // The index is looked up at each paint instead of being captured, because removing an
        // earlier marker shifts the later ones down.
        const int index = indexOfMarkerLayer(&layer);
        const auto selected
            = m_delegate ? m_delegate->model().indexOfSelectedControlPoint() : std::nullopt;
        if (index >= 0 && selected && *selected == index) {
            p.setPen(QPen(Qt::red, 1));
            p.setBrush(Qt::NoBrush);
            // Half the pen's width is kept free on each side, so the 1 point stroke covers 0 to 10
            // and stays inside the layer.
            p.drawRect(QRectF(0.5, 0.5, markerSize - 1, markerSize - 1));
        }
    });
    // The handles were just hidden, so the new marker follows the other markers and its index
    // among the container's sublayers is its entry's.
    m_markerLayers->addSublayer(entry.point);
    auto handle = [&](const QPointF& c) {
        auto layer = makeMarkLayer(kHandle, c);
        layer->setPaintCallback([](QPainter& p, const OverviewLayer&) {
            p.setPen(QPen(Qt::red, 1.25));
            p.setBrush(Qt::NoBrush);
            // The inset is again half the pen: 0.625 + 8.75 + 0.625 fills the 10 points exactly.
            p.drawEllipse(QRectF(0.625, 0.625, markerSize - 1.25, markerSize - 1.25));
        });
        m_markerLayers->addSublayer(layer);
        return layer;
    };
    if (type != MarkerType::linear && !handles.empty())
        entry.controlPoint1 = handle(handles[0]);
    if (type == MarkerType::cubic && handles.size() > 1)
        entry.controlPoint2 = handle(handles[1]);
    m_entries.push_back(entry);
    redrawCallLine();
}

// For a marker the result is also its index in m_entries, since the handles follow the markers in
// the container. A visible handle gives an index past the last entry.
int QZCallGeneratorView::indexOfMarkerLayer(const OverviewLayer* layer) const
{
    if (!m_markerLayers || !layer)
        return -1;
    const auto& subs = m_markerLayers->sublayers();
    for (size_t i = 0; i < subs.size(); ++i)
        if (subs[i].get() == layer)
            return int(i);
    return -1;
}

// Hides the handles even when the index is out of range. Later entries move down by one, and the
// model's list and selected index are left to the caller.
void QZCallGeneratorView::removeMarker(int index)
{
    hideControlHandles();
    if (index < 0 || index >= int(m_entries.size()))
        return;
    const LayerPtr point = m_entries[size_t(index)].point;
    // Ends a drag of this marker; otherwise m_draggedLayer would keep a layer that no entry owns.
    if (m_draggedLayer == point)
        setOnLayer(nullptr);
    point->removeFromSuperlayer();
    m_entries.erase(m_entries.begin() + index);
    redrawCallLine();
}

void QZCallGeneratorView::removeLineLayer()
{
    if (m_lineLayer)
        m_lineLayer->removeFromSuperlayer();
    m_lineLayer.reset();
    update();
}

// Detaches the handles without destroying them: their entries still hold them, and
// showControlHandles puts the same layers back.
void QZCallGeneratorView::hideControlHandles()
{
    if (!m_markerLayers)
        return;
    // The handles are gathered first because removing a layer changes the list being walked.
    std::vector<LayerPtr> handles;
    for (const auto& sub : m_markerLayers->sublayers())
        if (sub->name() != kMarker)
            handles.push_back(sub);
    for (const auto& h : handles) {
        if (m_draggedLayer == h)
            setOnLayer(nullptr);
        h->removeFromSuperlayer();
    }
    update();
}

void QZCallGeneratorView::removeAllMarkers()
{
    hideControlHandles();
    for (const auto& e : m_entries)
        e.point->removeFromSuperlayer();
    m_entries.clear();
    setOnLayer(nullptr);
    update();
}

// Hiding first leaves at most the selected point's handles in the container, placed after the
// markers. The sheet's field is updated even when nothing is selected.
void QZCallGeneratorView::showControlHandles()
{
    hideControlHandles();
    const auto selected
        = m_delegate ? m_delegate->model().indexOfSelectedControlPoint() : std::nullopt;
    if (selected && *selected >= 0 && *selected < int(m_entries.size())) {
        const MarkerEntry& e = m_entries[size_t(*selected)];
        if (e.controlPoint1)
            m_markerLayers->addSublayer(e.controlPoint1);
        if (e.type == MarkerType::cubic && e.controlPoint2)
            m_markerLayers->addSublayer(e.controlPoint2);
    }
    if (m_delegate)
        m_delegate->updateSelectedPointField();
    update();
}

// Replaces the layer with one of the view's present size. The path itself is not stored:
// drawContour builds it at paint time.
void QZCallGeneratorView::redrawCallLine()
{
    if (!m_root)
        return;
    if (m_lineLayer)
        m_lineLayer->removeFromSuperlayer();
    m_lineLayer = OverviewLayer::create(kLine);
    m_lineLayer->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    m_lineLayer->setZPosition(-1);
    m_lineLayer->setPaintCallback([this](QPainter& p, const OverviewLayer&) { drawContour(p); });
    m_root->addSublayer(m_lineLayer);
    update();
}

void QZCallGeneratorView::setTemplateImage(const QImage& image, const QRectF& frame)
{
    if (!m_callBackgroundLayer)
        return;
    // The image's own size is kept as the base for setTemplateScale, so repeated scalings do not
    // add up: 400 x 200 at 0.5 and 2 gives 200 x 400, and a later 1 and 1 gives 400 x 200 again.
    m_templateSize = image.size();
    m_callBackgroundLayer->setContents(image);
    m_callBackgroundLayer->setFrame(frame);
    update();
}

void QZCallGeneratorView::setTemplateScale(double xScale, double yScale)
{
    if (!hasTemplateContents())
        return;
    // QRectF's top is its smallest y, which is the lower edge when y points up.
    const QPointF lowerLeft = m_callBackgroundLayer->frame().topLeft();
    m_callBackgroundLayer->setFrame(QRectF(
        lowerLeft, QSizeF(m_templateSize.width() * xScale, m_templateSize.height() * yScale)));
    update();
}

bool QZCallGeneratorView::hasTemplateContents() const
{
    return m_callBackgroundLayer && !m_callBackgroundLayer->contents().isNull();
}

// --- Drawing -------------------------------------------------------------------------------------

void QZCallGeneratorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (!m_root)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the bottom edge and then turns y upwards; in a view 300 high, y 280
    // lands on widget y 20. Swapping the two calls would move the drawing out of the view.
    painter.translate(0, height());
    painter.scale(1, -1);
    m_root->render(painter);
}

void QZCallGeneratorView::drawCross(QPainter& painter, const QColor& color) const
{
    painter.setPen(QPen(color, 1));
    painter.drawLine(QPointF(0, markerSize / 2), QPointF(markerSize, markerSize / 2));
    painter.drawLine(QPointF(markerSize / 2, 0), QPointF(markerSize / 2, markerSize));
}

void QZCallGeneratorView::drawGrid(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(200, 200, 200), 0.5));
    // 100 / 5 gives 20, so 19 lines are drawn, from y 14.5 to 284.5. The spacing is fixed at 15
    // points, which matches readoutText in a view 300 high.
    const int lines = int(fMax) / 5;
    for (int i = 1; i < lines; ++i) {
        const double y = 15.0 * i - 0.5;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
    painter.restore();
}

// Start and end come from the model, the points between them from the marker layers. Without a
// start nothing is drawn; with a start and a point list but no end, the path stops at the last
// point.
void QZCallGeneratorView::drawContour(QPainter& painter) const
{
    if (!m_delegate)
        return;
    const QZCallGeneratorModel& model = m_delegate->model();
    const auto& start = model.callStart();
    const auto& end = model.callEnd();
    QPainterPath path;
    bool begun = false;
    if (model.controlPoints() && start) {
        path.moveTo(*start);
        begun = true;
        for (const MarkerEntry& e : m_entries) {
            const QPointF to = centre(*e.point);
            auto handle = [](const LayerPtr& l) {
                const QPointF c = centre(*l);
                return QPointF(c.x(), c.y() / controlPointOffset);
            };
            // A curve needs all its handles; a quadratic or cubic marker that lacks one is joined
            // by a straight line.
            if (e.type == MarkerType::quadratic && e.controlPoint1)
                path.quadTo(handle(e.controlPoint1), to);
            else if (e.type == MarkerType::cubic && e.controlPoint1 && e.controlPoint2)
                path.cubicTo(handle(e.controlPoint1), handle(e.controlPoint2), to);
            else
                path.lineTo(to);
        }
    } else if (start && end) {
        path.moveTo(*start);
        begun = true;
    }
    if (!begun)
        return;
    // The segment into the end is always straight.
    if (end)
        path.lineTo(*end);
    QPen pen(palette().color(QPalette::Text), 1);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// --- Pointer -------------------------------------------------------------------------------------

void QZCallGeneratorView::setOnLayer(const LayerPtr& layer)
{
    const bool on = bool(layer);
    // The cursor is set just when the pointer gets onto a layer or off it, not on each move.
    if (on != m_mouseOnLayer)
        setCursor(on ? Qt::PointingHandCursor : Qt::CrossCursor);
    m_mouseOnLayer = on;
    m_draggedLayer = layer;
}

void QZCallGeneratorView::enterEvent(QEnterEvent* event)
{
    setCursor(Qt::CrossCursor);
    QWidget::enterEvent(event);
}

void QZCallGeneratorView::leaveEvent(QEvent* event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}

// Updates the readout, then looks for the layer under the pointer. What it finds is both the hover
// state and the layer a following drag will move.
void QZCallGeneratorView::mouseMoved(const QPointF& p)
{
    if (m_cursorText) {
        m_cursorText->setText(readoutText(p.y()));
        update();
    }
    if (m_entries.empty() || !m_markerLayers)
        return;
    // Topmost first: handles lie above the markers.
    const auto& subs = m_markerLayers->sublayers();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (!(*it)->isHidden() && (*it)->frame().contains(p)) {
            setOnLayer(*it);
            return;
        }
    }
    setOnLayer(nullptr);
}

void QZCallGeneratorView::mouseDragged(const QPointF& p)
{
    if (!m_draggedLayer || !m_delegate || !m_startMarker || !m_endMarker)
        return;
    // A position outside the two marks is ignored, not clamped: with marks at x 50 and 200, a move
    // to 210 leaves the layer at its last accepted place. The height is not limited here.
    if (p.x() < centre(*m_startMarker).x() || p.x() > centre(*m_endMarker).x())
        return;
    m_draggedLayer->setPosition(p);
    auto& points = m_delegate->model().controlPoints();
    // The entry that owns the layer takes the position, so model and view always agree.
    for (size_t i = 0; i < m_entries.size() && points && i < points->size(); ++i) {
        const MarkerEntry& e = m_entries[i];
        callMarker& m = (*points)[i];
        // m_draggedLayer is not null here, so the empty handle pointers of simpler markers cannot
        // match it.
        if (e.point == m_draggedLayer)
            m.pos = p;
        else if (e.controlPoint1 == m_draggedLayer && !m.controlPoints.empty())
            m.controlPoints[0] = p;
        else if (e.controlPoint2 == m_draggedLayer && m.controlPoints.size() > 1)
            m.controlPoints[1] = p;
    }
    redrawCallLine();
}

void QZCallGeneratorView::beep()
{
    if (m_delegate)
        m_delegate->beep();
    else
        QApplication::beep();
}

// Ignored over a marker or handle, so the release that ends a selection or a drag does not also
// move the start. A click right of the end beeps and leaves the model's start unchanged; the same
// x is accepted.
void QZCallGeneratorView::leftUp(const QPointF& p, bool shift)
{
    if (m_mouseOnLayer || shift || !m_startMarker)
        return;
    m_startMarker->setHidden(false);
    if (p.x() > centre(*m_endMarker).x()) {
        beep();
        update();
        return;
    }
    placeStartMarker(p);
}

void QZCallGeneratorView::rightUp(const QPointF& p)
{
    if (!m_endMarker)
        return;
    m_endMarker->setHidden(false);
    // An end at the start's own x is accepted; further left it beeps and the model keeps its end.
    if (p.x() >= centre(*m_startMarker).x())
        placeEndMarker(p);
    else {
        beep();
        update();
    }
}

void QZCallGeneratorView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = viewPoint(event->position());
    // The hit test is skipped during a drag, so the layer stays held when the pointer runs ahead
    // of it or crosses another one.
    if ((event->buttons() & Qt::LeftButton) && m_draggedLayer) {
        if (m_cursorText)
            m_cursorText->setText(readoutText(p.y()));
        mouseDragged(p);
        return;
    }
    mouseMoved(p);
}

void QZCallGeneratorView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_delegate)
        return;
    // A press without a move before it (a tap) still finds the layer under the pointer.
    mouseMoved(viewPoint(event->position()));
    // Pressing a handle keeps the selection. showControlHandles releases m_draggedLayer if it is a
    // handle, but not a marker, so one press can select a point and begin dragging it.
    if (m_mouseOnLayer && m_draggedLayer && m_draggedLayer->name() == kMarker) {
        m_delegate->model().setIndexOfSelectedControlPoint(
            indexOfMarkerLayer(m_draggedLayer.get()));
        showControlHandles();
    }
}

void QZCallGeneratorView::mouseReleaseEvent(QMouseEvent* event)
{
    // Marks are placed on release, when m_mouseOnLayer still tells whether the press or drag was
    // on a layer.
    const QPointF p = viewPoint(event->position());
    if (event->button() == Qt::LeftButton)
        leftUp(p, event->modifiers() & Qt::ShiftModifier);
    else if (event->button() == Qt::RightButton)
        rightUp(p);
}
