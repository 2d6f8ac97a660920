/*
 * Turns mouse events on the strip into view points and hands them on: movement shifts the cursor
 * lines and reports the bar under the pointer, a release becomes a click. The hit test reads the
 * rectangles last passed to setCallRects, so it is only as current as the last drawing. Calls to
 * the controller first check m_delegate, which turns null when the controller is destroyed.
 */
#include "app/QZTimeOverview.h"

#include "app/QZTimeAxisViewController.h"

#include <QMouseEvent>

QZTimeOverview::QZTimeOverview(QWidget* parent)
    : QZProtoView(parent)
{
    setCursor(Qt::ArrowCursor);
}

QZTimeOverview::~QZTimeOverview()
{
    qInfo("Deinit QZTimeOverview");
}

void QZTimeOverview::setDelegate(QZTimeAxisViewController* controller)
{
    m_delegate = controller;
    setViewDelegate(controller);
}

void QZTimeOverview::mouseMoved(QMouseEvent* event)
{
    QZProtoView::mouseMoved(event);
    mouseMovedTo(viewPoint(event->position()));
}

void QZTimeOverview::mouseMovedTo(const QPointF& p)
{
    if (!m_delegate || !m_delegate->document())
        return; // the document is gone: nothing to show
    if (OverviewCursorGroup* group = cursorGroup())
        group->moveCursorLines(p.x());
    // Without bars the controller keeps its last value. With bars, a miss passes an empty value
    // and so ends the highlight.
    if (m_callRects.empty())
        return;
    std::optional<int64_t> hit;
    for (size_t i = 0; i < m_callRects.size(); ++i) {
        if (m_callRects[i].contains(p)) {
            hit = int64_t(i); // the first bar in call order wins
            break;
        }
    }
    m_delegate->setMouseOnCall(hit);
}

void QZTimeOverview::mouseEntered(const QPointF& p)
{
    addCursorLine(p.x());
}

void QZTimeOverview::mouseExited()
{
    QZProtoView::mouseExited();
    setCursor(Qt::ArrowCursor);
    if (OverviewCursorGroup* group = cursorGroup())
        group->removeCursorLines();
    else
        removeCursorLine();
}

void QZTimeOverview::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this widget the mouse grabber, so the matching release arrives
    // here and clickedAt runs.
    event->accept(); // no selection in the time strip
}

void QZTimeOverview::mouseReleaseEvent(QMouseEvent* event)
{
    clickedAt(viewPoint(event->position()), event->modifiers());
}

void QZTimeOverview::clickedAt(const QPointF& p, Qt::KeyboardModifiers modifiers)
{
    if (!m_delegate)
        return;
    m_delegate->clicked(p, modifiers.testFlag(Qt::AltModifier));
}
