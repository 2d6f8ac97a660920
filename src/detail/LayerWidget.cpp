/*
 * Keeps a root layer at the widget's size and renders it, on screen or into an image, with y
 * turned to point upwards.
 */
#include "detail/LayerWidget.h"

#include <QPaintEvent>
#include <QPainter>

LayerWidget::LayerWidget(QWidget* parent)
    : QWidget(parent)
    , m_root(OverviewLayer::create(QStringLiteral("root")))
{
}

void LayerWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_root->setFrame(QRectF(0, 0, width(), height()));
}

QImage LayerWidget::renderImage() const
{
    // A widget resized while hidden has had no resize event yet.
    m_root->setFrame(QRectF(0, 0, width(), height()));
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    // A size too large to allocate gives a null image.
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Moves the origin to the bottom edge, then flips: at height 100, layer y 30 lands at 70.
    painter.translate(0, height());
    painter.scale(1, -1);
    m_root->render(painter);
    return image;
}

void LayerWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.translate(0, height());
    painter.scale(1, -1);
    m_root->render(painter);
}
