#include "detail/QZSonagrammView.h"

#include "detail/QZSonagramViewController.h"

#include <QDebug>
#include <QMouseEvent>

QZSonagrammView::QZSonagrammView(QWidget* parent)
    : QZProtoView(parent)
{
}

QZSonagrammView::~QZSonagrammView()
{
    qInfo().noquote() << "Deinit QZSonagrammView";
}

void QZSonagrammView::rescaleSelection(double xFactor, double yFactor)
{
    if (const auto& rect = selectionRect())
        setSelectionRect(QRectF(rect->x() * xFactor, rect->y() * yFactor, rect->width() * xFactor,
            rect->height() * yFactor));
}

void QZSonagrammView::toggleWaveLayer()
{
    if (m_delegate)
        m_delegate->toggleWaveLayer();
}

void QZSonagrammView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = viewPoint(event->position());
    setSelectionRect(std::nullopt);
}

void QZSonagrammView::mouseDragged(QMouseEvent* event)
{
    if (!m_pressPoint)
        return;
    const QPointF p = viewPoint(event->position());
    setSelectionRect(QRectF(*m_pressPoint, p).normalized());
}

void QZSonagrammView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressPoint || event->button() != Qt::LeftButton)
        return;
    m_pressPoint.reset();
    const auto& rect = selectionRect();
    if (rect && rect->width() >= 3)
        emit selectionMade();
    else
        setSelectionRect(std::nullopt);
}

void QZSonagrammView::updateSelectionLayer()
{
    const auto& rect = selectionRect();
    if (!rect) {
        if (const auto& layer = selectionLayer())
            layer->removeFromSuperlayer();
        setSelectionLayer(nullptr);
        return;
    }
    if (const auto& layer = selectionLayer()) {
        layer->setFrame(*rect);
        return;
    }
    auto layer = OverviewLayer::create(QStringLiteral("selection"));
    layer->setFrame(*rect);
    layer->setBorder(1.0, Qt::white);
    layer->setBackgroundColor(QColor(255, 255, 255, 40));
    layer->setZPosition(8);
    rootLayer()->addSublayer(layer);
    setSelectionLayer(std::move(layer));
}
