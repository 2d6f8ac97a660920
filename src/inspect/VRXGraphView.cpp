/*
 * Paints the host's layer tree, first letting the host's hook refresh it, and passes size changes
 * on.
 */
#include "inspect/VRXGraphView.h"

#include "framework/OverviewLayer.h"

#include <QPainter>

VRXGraphView::VRXGraphView(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole rect itself, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VRXGraphView::paintEvent(QPaintEvent*)
{
    if (m_beforePaint)
        m_beforePaint();
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (!m_root)
        return;
    painter.translate(0, height());
    painter.scale(1, -1);
    m_root->render(painter);
}

void VRXGraphView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}
