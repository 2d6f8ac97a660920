/*
 * Shows a tree of layers as a strip that can be scrolled and magnified, and handles hover,
 * selection and cursor lines on it. Mouse positions go through viewPoint into view coordinates,
 * with the origin at the bottom left and y upwards, and paintEvent applies the inverse mapping
 * before rendering the root layer. The selection exists as a rectangle in view units, as a layer
 * that shows it, and as a sample range held by the delegate; changes in one have to be carried to
 * the others. Strips can follow a partner's horizontal scrolling, and a cursor group moves one
 * line across several of them.
 */
#include "framework/QZProtoView.h"

#include "framework/OverviewDocument.h"
#include "framework/OverviewScrollArea.h"
#include "sound/Checked.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <utility>

namespace {
// A resize counts as one live resize until the size has rested this long.
constexpr int liveResizeRestMs = 150;
} // namespace

QZProtoView::QZProtoView(QWidget* parent)
    : QWidget(parent)
    , m_rootLayer(OverviewLayer::create(QStringLiteral("view")))
{
    // Without tracking, move events arrive only while a button is down, and hovering could not
    // update the cursor shape.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::CrossCursor);
    // Promises Qt that every exposed pixel is painted here, which paintEvent keeps by filling the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_liveResizeTimer.setSingleShot(true);
    m_liveResizeTimer.setInterval(liveResizeRestMs);
    connect(&m_liveResizeTimer, &QTimer::timeout, this, [this] {
        // Cleared before the handler runs, so that a resize made by the handler counts as the
        // start of a new one.
        m_inLiveResize = false;
        viewDidEndLiveResize();
    });
}

QZProtoView::~QZProtoView() = default;

QZProtoViewDelegate* QZProtoView::viewDelegate() const
{
    // The interface pointer is handed out only while the object pointer still holds; callers must
    // be ready for null.
    return m_viewDelegateObject ? m_viewDelegate : nullptr;
}

void QZProtoView::setViewDelegate(QObject* controller)
{
    m_viewDelegateObject = controller;
    // Null when the controller is null or does not implement the interface, and viewDelegate then
    // returns null too.
    m_viewDelegate = dynamic_cast<QZProtoViewDelegate*>(controller);
}

void QZProtoView::setFrameWidth(double width)
{
    // NaN, infinite, zero and negative widths all become 0, so later code need not test for them.
    m_frameWidth = std::isfinite(width) && width > 0 ? width : 0;
    updateRootFrame();
    if (m_scrollArea)
        m_scrollArea->updateScrollRange();
    // A new width may have clamped the scroll offset: take the partner's place again.
    QZProtoView::synchronizedViewBoundsChanged();
    frameChanged();
    renewHover();
    update();
}

void QZProtoView::setFrameHeight(std::optional<double> height)
{
    // An unusable height is stored as no height at all, not as 0.
    m_frameHeight = height && std::isfinite(*height) && *height > 0 ? height : std::nullopt;
    updateRootFrame();
    if (m_scrollArea)
        m_scrollArea->updateScrollRange();
    frameChanged();
    renewHover();
    update();
}

void QZProtoView::updateRootFrame()
{
    m_rootLayer->setFrame(QRectF(0, 0, m_frameWidth, frameHeight()));
}

QRectF QZProtoView::visibleRect() const
{
    const double m = m_scrollArea ? m_scrollArea->magnification() : 1.0;
    const double sx = m_scrollArea ? m_scrollArea->scrollX() : 0.0;
    const double sy = m_scrollArea ? m_scrollArea->scrollY() : 0.0;
    // Offsets and widget size are screen pixels, so both are divided: offset 300 and width 400 at
    // magnification 2 show view x from 150 to 350.
    return QRectF(sx / m, sy / m, width() / m, height() / m);
}

QPointF QZProtoView::viewPoint(const QPointF& widgetPos) const
{
    const double m = m_scrollArea ? m_scrollArea->magnification() : 1.0;
    const double sx = m_scrollArea ? m_scrollArea->scrollX() : 0.0;
    const double sy = m_scrollArea ? m_scrollArea->scrollY() : 0.0;
    // Widget y runs downwards, so it is taken from the height first: y 20 in a widget 100 high,
    // unscrolled at magnification 2, is view y 40.
    return QPointF((widgetPos.x() + sx) / m, (height() - widgetPos.y() + sy) / m);
}

double QZProtoView::widgetX(double viewX) const
{
    const double m = m_scrollArea ? m_scrollArea->magnification() : 1.0;
    const double sx = m_scrollArea ? m_scrollArea->scrollX() : 0.0;
    return viewX * m - sx;
}

OverviewScrollArea* QZProtoView::scrollArea() const
{
    return m_scrollArea;
}

OverviewScrollArea* QZProtoView::synchronizedScrollView() const
{
    return m_synchronizedScrollView;
}

OverviewCursorGroup* QZProtoView::cursorGroup() const
{
    return m_cursorGroup;
}

void QZProtoView::updateViewRect(const QRectF& r)
{
    const double m = m_scrollArea ? m_scrollArea->magnification() : 1.0;
    const double sx = m_scrollArea ? m_scrollArea->scrollX() : 0.0;
    const double sy = m_scrollArea ? m_scrollArea->scrollY() : 0.0;
    // The top edge on screen comes from the upper edge of r, y plus height, because the axis is
    // flipped. This is the same mapping that paintEvent sets up.
    const QRectF widgetRect(
        r.x() * m - sx, height() - (r.y() + r.height()) * m + sy, r.width() * m, r.height() * m);
    // Rounded outwards and widened by two pixels so that borders and smoothed edges just outside
    // the rectangle are repainted as well.
    update(widgetRect.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void QZProtoView::attachScrollArea(OverviewScrollArea* area)
{
    m_scrollArea = area;
    // Scrolling or magnifying moves the content under a resting mouse without a move event, so the
    // hover state has to be worked out again.
    connect(area, &OverviewScrollArea::visibleRectChanged, this, &QZProtoView::renewHover);
}

void QZProtoView::renewHover()
{
    // Only a resting mouse: a drag in progress draws its own selection.
    if (!m_hoverPos || !isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    const QPointF pos = *m_hoverPos;
    QMouseEvent move(QEvent::MouseMove, pos, mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
        QGuiApplication::keyboardModifiers());
    // Handed straight to the handler and not posted through Qt, so it cannot turn into a drag or
    // change m_hoverPos.
    mouseMoved(&move);
}

void QZProtoView::setSelectionRect(const std::optional<QRectF>& rect)
{
    // Stored before the layer is updated, since showSelectionLayer reads the rectangle to decide
    // whether to create, move or remove the layer.
    m_selectionRect = rect;
    updateSelectionLayer();
    update();
}

void QZProtoView::setSelectionLayer(std::shared_ptr<OverviewLayer> layer)
{
    m_selectionLayer = std::move(layer);
}

void QZProtoView::showSelectionLayer(const QColor& border, bool contentsFlipped, double z)
{
    const auto& rect = selectionRect();
    // No rectangle means the selection is gone: the layer, the drag origin and the delegate's
    // range are all dropped together.
    if (!rect) {
        if (const auto& layer = selectionLayer())
            layer->removeFromSuperlayer();
        setSelectionLayer(nullptr);
        m_selectionOrigin.reset();
        QZProtoViewDelegate* d = viewDelegate();
        // Tested first so that a delegate without a selection is not told again, which also stops
        // the two from clearing each other in circles.
        if (d && d->selectionStart()) {
            d->setSelectionStart(std::nullopt);
            d->setSelectionSize(std::nullopt);
        }
        return;
    }
    if (const auto& layer = selectionLayer()) {
        // An existing layer only gets the new frame; the border, flip and z passed in take effect
        // when the layer is created.
        layer->setFrame(*rect);
        return;
    }
    auto layer = OverviewLayer::create(QStringLiteral("selection"));
    layer->setContentsFlipped(contentsFlipped);
    layer->setFrame(*rect);
    layer->setBorder(1.0, border);
    layer->setOpacity(0.66);
    layer->setZPosition(z);
    rootLayer()->addSublayer(layer);
    setSelectionLayer(std::move(layer));
}

void QZProtoView::updateSelectionRect()
{
    QZProtoViewDelegate* d = viewDelegate();
    if (!d)
        return;
    const auto start = d->selectionStart();
    const auto size = d->selectionSize();
    OverviewDocument* doc = overviewDocument();
    if (!doc || !start || !size)
        return;
    const auto info = doc->overviewSoundInfo();
    // Guards the division below against an empty sound.
    if (!info || info->sampleCount < 1)
        return;
    const auto C = double(info->sampleCount);
    // Samples are scaled to view units: start 1000 and size 500 of 4000 samples on a strip 800
    // wide give x 200 and width 100. The rectangle spans the full frame height.
    setSelectionRect(QRectF(
        double(*start) / C * frameWidth(), 0, double(*size) / C * frameWidth(), frameHeight()));
}

void QZProtoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Remembered until takePress asks for it, so a later handler can tell whether this view
    // handled the press.
    m_pressTaken = true;
    m_clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    const QPointF p = viewPoint(event->position());
    m_selectionOrigin = p;
    OverviewDocument* doc = overviewDocument();
    // The flags come from the last hover. With none set the press begins a new selection;
    // otherwise it grabs the present one to move it or drag an edge.
    if (!isInsideSel() && !isLeft() && !isRight()) {
        if (doc)
            doc->setSelectionDrag(true);
        if (const auto& layer = selectionLayer())
            layer->removeFromSuperlayer();
        setSelectionLayer(nullptr);
        if (QZProtoViewDelegate* d = viewDelegate()) {
            d->setSelectionStart(std::nullopt);
            d->setSelectionSize(std::nullopt);
        }
        // Set again because showSelectionLayer resets the origin when there is no rectangle, and
        // clearing the delegate's selection may lead there.
        m_selectionOrigin = p;
        // An empty rectangle at the press point: mouseDragged ignores moves while there is no
        // selection rectangle.
        setSelectionRect(QRectF(p, QSizeF(0, 0)));
    } else {
        hideReadout();
        if (doc)
            doc->setSelectionDrag(true);
    }
    update();
}

bool QZProtoView::takePress()
{
    // Reads and clears in one step, so a press is reported once.
    return std::exchange(m_pressTaken, false);
}

void QZProtoView::mouseDragged(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_selectionOrigin || !selectionRect())
        return;
    // The origin is passed by reference because dragSelection moves it along while an existing
    // selection is dragged.
    dragSelection(viewPoint(event->position()), m_selectionOrigin,
        [this](double x, double width) { selectionDragged(x, width); });
}

void QZProtoView::dropTinySelection(OverviewDocument* doc, const QPointF& p)
{
    setSelectionRect(std::nullopt);
    if (!doc)
        return;
    doc->setSelectionStart(0);
    doc->setSelectionSize(0);
    doc->setSelectedCall(std::nullopt);
    if (const auto info = doc->overviewSoundInfo()) {
        // The click position as a sample number: x 200 on a strip 800 wide with 40000 samples
        // gives 10000.
        const double mark = double(info->sampleCount) * p.x() / frameWidth();
        // A frame width of 0 makes the mark infinite or NaN, and the limits lie just inside the
        // 64-bit integer range. In either case the old insert mark stays.
        if (std::isfinite(mark) && mark >= -9.2e18 && mark <= 9.2e18)
            doc->setInsertMark(sonvexa::checkedInt(mark));
    }
}

void QZProtoView::setIsInsideSel(bool inside)
{
    m_isInsideSel = inside;
    // Any flag still set counts: leaving the selection also clears an edge flag.
    if (m_isInsideSel || m_isLeft || m_isRight) {
        // Inside and edge flags exclude each other. The edge setters choose a resize cursor while
        // the inside flag is set, so the hand cursor must come after them.
        setIsLeft(false);
        setIsRight(false);
        setCursor(Qt::OpenHandCursor);
    } else {
        setCursor(Qt::CrossCursor);
    }
}

void QZProtoView::setIsLeft(bool left)
{
    m_isLeft = left;
    setCursor(m_isLeft || m_isRight || m_isInsideSel ? Qt::SizeHorCursor : Qt::CrossCursor);
}

void QZProtoView::setIsRight(bool right)
{
    m_isRight = right;
    setCursor(m_isLeft || m_isRight || m_isInsideSel ? Qt::SizeHorCursor : Qt::CrossCursor);
}

void QZProtoView::updateFlagsForPoint(const QPointF& p)
{
    const QRectF r = m_selectionRect.value_or(QRectF());
    // Minimum edges inside, maximum edges outside.
    const bool inside = p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top()
        && p.y() < r.top() + r.height();
    // Acts only when the mouse crosses the selection's border; while it stays inside, the branch
    // below returns without touching flags or cursor.
    if (inside && !m_isInsideSel) {
        setIsInsideSel(true);
        setCursor(Qt::OpenHandCursor);
    } else if (!inside && m_isInsideSel) {
        setIsInsideSel(false);
        setCursor(Qt::CrossCursor);
    } else if (inside) {
        return;
    }
    if (inside || m_isInsideSel)
        return;
    // Both edges are cleared before testing, so that at most one is set and the left one wins when
    // a narrow selection has both in reach.
    setIsLeft(false);
    setIsRight(false);
    // Points inside have already returned, so at the selection's height the grab zone lies just
    // outside it: for a left edge at 100, x 98.5 counts, while 98 is too far and 101 is inside.
    // The distance is in view units, so it doubles on screen at magnification 2.
    if (std::abs(p.x() - r.x()) < 2.0) {
        setIsLeft(true);
        setCursor(Qt::SizeHorCursor);
    } else if (std::abs(p.x() - (r.x() + r.width())) < 2.0) {
        setIsRight(true);
        setCursor(Qt::SizeHorCursor);
    }
}

void QZProtoView::addCursorLine(double x)
{
    // Harmless to call again: an existing line stays where it is, which lets the cursor group add
    // before every move.
    if (m_cursorLine)
        return;
    m_cursorLine = OverviewLayer::create(QStringLiteral("cursorLine"));
    m_cursorLine->setFrame(QRectF(x, 0, 1, frameHeight()));
    m_cursorLine->setOpacity(0.7);
    m_cursorLine->setBackgroundColor(QColor(255, 59, 48));
    m_cursorLine->setZPosition(20);
    m_rootLayer->addSublayer(m_cursorLine);
    updateViewRect(m_cursorLine->frame());
}

void QZProtoView::moveCursorLine(double x)
{
    if (!m_cursorLine)
        return;
    // A copy taken before the move, since the old place can no longer be found afterwards.
    const QRectF old = m_cursorLine->frame();
    // Position refers to the anchor, by default the middle of the frame, so a line one unit wide
    // moved to 100 covers 99.5 to 100.5. Its y is kept.
    m_cursorLine->setPosition(QPointF(x, m_cursorLine->position().y()));
    // Only the old and the new place of the line are painted again.
    updateViewRect(old);
    updateViewRect(m_cursorLine->frame());
}

void QZProtoView::removeCursorLine()
{
    if (!m_cursorLine)
        return;
    m_cursorLine->removeFromSuperlayer();
    // The detached layer still knows its frame, which is needed to erase the line; the handle is
    // released only after that.
    updateViewRect(m_cursorLine->frame());
    m_cursorLine.reset();
}

void QZProtoView::setCursorGroup(OverviewCursorGroup* group)
{
    m_cursorGroup = group;
}

void QZProtoView::setSynchronizedScrollView(OverviewScrollArea* partner)
{
    // The old partner is let go first, or its scrolling would still move this strip. Passing null
    // simply ends the following.
    if (m_syncConnection)
        disconnect(m_syncConnection);
    m_synchronizedScrollView = partner;
    if (partner)
        m_syncConnection = connect(partner->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { synchronizedViewBoundsChanged(); });
}

void QZProtoView::synchronizedViewBoundsChanged()
{
    if (!m_synchronizedScrollView || !m_synchronizedScrollView->view() || !m_scrollArea)
        return;
    // Strips follow each other both ways; one following step at a time per strip, so that
    // rounding at different magnifications cannot bounce a scroll between them.
    if (m_following)
        return;
    // Compared in view units, not pixels, so strips at different magnifications line up: a partner
    // at offset 300 and magnification 2 asks for view x 150.
    const double partnerX = m_synchronizedScrollView->view()->visibleRect().x();
    const QRectF own = visibleRect();
    if (partnerX != own.x()) {
        m_following = true;
        // Only x follows the partner; the strip's own vertical place is passed back unchanged.
        m_scrollArea->scrollToPoint(QPointF(partnerX, own.y()));
        m_following = false;
    }
}

void QZProtoView::viewWillStartLiveResize()
{
    // The rectangle was computed for the old size, so its layer is hidden until the resize has
    // come to rest.
    if (m_selectionLayer)
        m_selectionLayer->setHidden(true);
    update();
}

void QZProtoView::viewDidEndLiveResize()
{
    if (m_selectionLayer)
        m_selectionLayer->setHidden(false);
    // Assigning the start back makes the controller compute the rectangle for the new size.
    if (QZProtoViewDelegate* d = viewDelegate())
        d->setSelectionStart(d->selectionStart());
    update();
}

void QZProtoView::dragSelection(const QPointF& mouse, std::optional<QPointF>& origin,
    const std::function<void(double, double)>& report)
{
    if (!origin || !m_selectionRect)
        return;
    double x = mouse.x();
    if (x < 0)
        x = 0;
    // Kept one unit short of the frame's right end, so x stays a position within the strip.
    if (x >= m_frameWidth)
        x = m_frameWidth - 1;
    const QPointF o = *origin;
    QRectF r = *m_selectionRect;
    const double frameRight = m_frameWidth; // the frame's x is 0 in the view's own coordinates
    if (m_isInsideSel) {
        // A selection that touches an end stops moving towards it but can still be dragged away.
        // The origin stays put meanwhile, so the mouse has to pass back over it first.
        if (x > o.x() && r.x() + r.width() >= frameRight)
            return;
        if (o.x() > x && r.x() <= 0)
            return;
        // Moves by the distance since the last step: left edge 100, origin 150 and mouse 160 give
        // 110. The width is unchanged.
        r.moveLeft(r.x() + x - o.x());
        setSelectionRect(r);
        // The origin follows the mouse, so the next step adds only its own distance and not the
        // whole drag again.
        origin = QPointF(x, mouse.y());
        report(r.x(), r.width());
    } else if (m_isLeft) {
        if (r.x() > 0) {
            r = QRectF(x, r.y(), r.width(), r.height());
            setSelectionRect(r);
            // The width grows by what the left edge moved: with edge and origin at 100 and width
            // 50, a mouse at 90 gives x 90 and width 60, so the right edge stays at 150.
            r.setWidth(o.x() - x + r.width());
            setSelectionRect(r);
            report(r.x(), r.width());
        }
        // Updated even when the edge is at the limit and nothing was changed.
        origin = QPointF(x, mouse.y());
    } else if (m_isRight) {
        if (r.x() + r.width() < frameRight) {
            // The left edge stays and the width takes the mouse's step: width 50, origin 150 and
            // mouse 160 give 60.
            r.setWidth(x - o.x() + r.width());
            setSelectionRect(r);
            report(r.x(), r.width());
        }
        origin = QPointF(x, mouse.y());
    } else {
        // A new selection is always measured from the press point, so the origin stays fixed here
        // and the mouse may cross it: origin 200 and mouse 150 give x 150 and width 50, never a
        // negative width.
        if (x < o.x())
            r = QRectF(x, 0, o.x() - x, frameHeight());
        else
            r = QRectF(o.x(), 0, x - o.x(), frameHeight());
        setSelectionRect(r);
        report(r.x(), r.width());
    }
}

void QZProtoView::mouseMoved(QMouseEvent* event)
{
    updateFlagsForPoint(viewPoint(event->position()));
}

void QZProtoView::mouseExited()
{
    setCursor(Qt::ArrowCursor);
    setIsInsideSel(false);
}

void QZProtoView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Layers can read this clip to limit their drawing to the exposed part, which keeps a moving
    // cursor line cheap.
    painter.setClipRegion(event->region());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const double m = m_scrollArea ? m_scrollArea->magnification() : 1.0;
    const double sx = m_scrollArea ? m_scrollArea->scrollX() : 0.0;
    const double sy = m_scrollArea ? m_scrollArea->scrollY() : 0.0;
    // View points, bottom-left origin, y up.
    painter.translate(-sx, height() + sy);
    // Scaled after the translation because the offsets are screen pixels. The negative y factor
    // turns the axis upwards: view y 40 in an unscrolled widget 100 high at magnification 2 lands
    // on widget y 20.
    painter.scale(m, -m);
    m_rootLayer->render(painter);
}

void QZProtoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateRootFrame();
    frameChanged();
    // The first layout, which has no earlier size, and resizes of a hidden strip are not live
    // resizes.
    if (isVisible() && !event->oldSize().isEmpty()) {
        if (!m_inLiveResize) {
            m_inLiveResize = true;
            viewWillStartLiveResize();
        }
        // Restarted on every size change, so the end is reported once, after the last one.
        m_liveResizeTimer.start();
    }
}

void QZProtoView::mouseMoveEvent(QMouseEvent* event)
{
    // Kept in widget coordinates, so renewHover can map it again after the strip has scrolled
    // beneath it.
    m_hoverPos = event->position();
    if (event->buttons() != Qt::NoButton)
        mouseDragged(event);
    else
        mouseMoved(event);
}

void QZProtoView::leaveEvent(QEvent* event)
{
    // Forgotten first, so that later scrolling does not bring back hover flags for a mouse that
    // has left.
    m_hoverPos.reset();
    QWidget::leaveEvent(event);
    mouseExited();
}

void QZProtoView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseEntered(viewPoint(event->position()));
}

bool QZProtoView::takeWindowKey(QKeyEvent* key)
{
    // Tab and Shift-Tab select the next or previous call: they go to the window's controller, not
    // to focus navigation.
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    // Reached from this view's own event handler and from the scroll area's; true tells either
    // that the key is used up.
    emit windowKeyPressed(key->key(), key->modifiers());
    return true;
}

bool QZProtoView::event(QEvent* event)
{
    // Caught before QWidget::event, which would use Tab to move the focus.
    if (event->type() == QEvent::KeyPress && takeWindowKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::event(event);
}

void OverviewCursorGroup::addView(QZProtoView* view)
{
    m_views.emplace_back(view);
    view->setCursorGroup(this);
}

void OverviewCursorGroup::moveCursorLines(double x)
{
    for (const auto& v : m_views) {
        if (!v)
            continue;
        // Creates the line on the first move and does nothing after that. moveCursorLine then
        // places new and old lines alike, so they agree across the strips.
        v->addCursorLine(x);
        v->moveCursorLine(x);
    }
}

void OverviewCursorGroup::removeCursorLines()
{
    for (const auto& v : m_views)
        if (v)
            v->removeCursorLine();
}
