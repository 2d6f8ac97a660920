#include "calls/ui/QZCallOverlayView.h"

#include "calls/ui/CallOverlayProtocol.h"

#include <QKeyEvent>

QZCallOverlayView::QZCallOverlayView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QZCallOverlayView::keyPressEvent(QKeyEvent* event)
{
    if (m_delegate)
        m_delegate->keyDown(event);
    // Tab must not move the focus away: the delegate steps through calls with it.
    event->accept();
}

void QZCallOverlayView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}
