/*
 * Adds zoom buttons, a zoom menu and dragging to the graph view. The view changes no axis itself:
 * every gesture becomes a zoom or move call on the delegate, and without a delegate the gestures
 * have no effect. Button places and drag points are reckoned from the lower left corner with y
 * upwards, unlike Qt's widget coordinates.
 */
#include "inspect/VRXGraphContainerView.h"

#include "inspect/VRXGraphViewInteractionDelegate.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <cmath>

namespace {

// The order here is also the order of the buttons array: indexOf turns a tag into the index used
// for both.
constexpr int kTags[4] = {VRXGraphContainerView::ZoomInXTag, VRXGraphContainerView::ZoomOutXTag,
    VRXGraphContainerView::ZoomInYTag, VRXGraphContainerView::ZoomOutYTag};
constexpr int kButtonSide = 24;

int indexOf(int tag)
{
    for (int i = 0; i < 4; ++i)
        if (kTags[i] == tag)
            return i;
    return -1;
}

} // namespace

VRXGraphContainerView::VRXGraphContainerView(QWidget* parent)
    : VRXGraphView(parent)
{
    setCursor(Qt::OpenHandCursor);
    // Made once: moving the view between windows must not stack further sets.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        const int tag = kTags[i];
        const bool in = tag == ZoomInXTag || tag == ZoomInYTag;
        b->setText(in ? QStringLiteral("+") : QStringLiteral("\u2212"));
        b->setToolTip(in ? tr("Zoom in") : tr("Zoom out"));
        b->setAutoRaise(true);
        b->setFixedSize(kButtonSide, kButtonSide);
        b->setCursor(Qt::ArrowCursor);
        b->setProperty("tag", tag);
        connect(b, &QToolButton::clicked, this, [this, tag, in] { in ? zoomIn(tag) : zoomOut(tag); });
        m_buttons[i] = b;
    }
    placeButtons();
}

QToolButton* VRXGraphContainerView::button(Tag tag) const
{
    const int i = indexOf(tag);
    return i < 0 ? nullptr : m_buttons[i];
}

// These are the buttons' lower left corners with y upwards, so the X pair sits near the bottom
// right and the Y pair near the top left.
QPointF VRXGraphContainerView::buttonOrigin(Tag tag) const
{
    const double w = width(), h = height();
    switch (tag) {
    case ZoomInXTag: return {w - 34, 36};
    case ZoomOutXTag: return {w - 56, 36};
    case ZoomInYTag: return {48, h - 38};
    case ZoomOutYTag: return {48, h - 56};
    }
    return {};
}

void VRXGraphContainerView::placeButtons()
{
    for (int i = 0; i < 4; ++i) {
        const QPointF o = buttonOrigin(Tag(kTags[i]));
        // Turns a lower left corner into the top left one Qt expects. In a view 200 high, y 36
        // becomes 200 - 36 - 24 = 140.
        m_buttons[i]->move(int(std::lround(o.x())), int(std::lround(height() - o.y() - kButtonSide)));
    }
}

void VRXGraphContainerView::resizeEvent(QResizeEvent* event)
{
    placeButtons();
    VRXGraphView::resizeEvent(event);
}

// A tag that is not one of the two zoom-in tags, such as the menu's 0, zooms both axes; zoomOut
// works likewise.
void VRXGraphContainerView::zoomIn(int tag)
{
    if (!m_delegate)
        return;
    if (tag == ZoomInXTag) {
        m_delegate->zoomInX(this);
    } else if (tag == ZoomInYTag) {
        m_delegate->zoomInY(this);
    } else {
        m_delegate->zoomInX(this);
        m_delegate->zoomInY(this);
    }
}

void VRXGraphContainerView::zoomOut(int tag)
{
    if (!m_delegate)
        return;
    if (tag == ZoomOutXTag) {
        m_delegate->zoomOutX(this);
    } else if (tag == ZoomOutYTag) {
        m_delegate->zoomOutY(this);
    } else {
        m_delegate->zoomOutX(this);
        m_delegate->zoomOutY(this);
    }
}

QStringList VRXGraphContainerView::menuTitles() const
{
    if (!m_delegate)
        return {};
    return {tr("Zoom in"), tr("Zoom out")};
}

void VRXGraphContainerView::contextMenuEvent(QContextMenuEvent* event)
{
    // This test must come before the titles are used: without a delegate menuTitles() is empty and
    // indexing it would be out of range.
    if (!m_delegate)
        return;
    QMenu menu(this);
    const QStringList titles = menuTitles();
    // Tag 0: the menu zooms both axes.
    menu.addAction(titles[0], this, [this] { zoomIn(0); });
    menu.addAction(titles[1], this, [this] { zoomOut(0); });
    menu.exec(event->globalPos());
}

void VRXGraphContainerView::mousePressEvent(QMouseEvent* event)
{
    m_mouseDownAt = toLowerLeft(event->position());
    VRXGraphView::mousePressEvent(event);
}

void VRXGraphContainerView::mouseReleaseEvent(QMouseEvent* event)
{
    m_mouseDownAt.reset();
    VRXGraphView::mouseReleaseEvent(event);
}

void VRXGraphContainerView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_delegate || !m_mouseDownAt || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF p = toLowerLeft(event->position());
    // Five points of drag make one axis unit; the content follows the pointer, one axis per event.
    const QPointF d = (*m_mouseDownAt - p) / 5.0;
    // A drag from (100, 50) to (110, 52) gives (-2, -0.4), so only x moves, by -2. On a tie y is
    // moved.
    if (std::abs(d.x()) > std::abs(d.y()))
        m_delegate->moveBy(this, d.x(), 0);
    else
        m_delegate->moveBy(this, 0, d.y());
    // The start point advances with each event, so every call carries just the latest step. The
    // smaller axis's share of a step is dropped, not saved up.
    m_mouseDownAt = p;
}

void VRXGraphContainerView::leaveEvent(QEvent* event)
{
    // Ends the drag, so moves after the pointer returns do nothing until the next press.
    m_mouseDownAt.reset();
    VRXGraphView::leaveEvent(event);
}
