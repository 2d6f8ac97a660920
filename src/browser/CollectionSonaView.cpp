/*
 * Draws a sonagram image in a white, framed area, for this widget and for the grid's items.
 * paintPreview does not flip the image: setImage does that for the widget, and other callers pass
 * one already flipped.
 */
#include "browser/CollectionSonaView.h"

#include <QPainter>

CollectionSonaView::CollectionSonaView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(200, 120);
}

void CollectionSonaView::setImage(const QImage& image)
{
    // Flipped once here, not on every paint.
    m_image = image.isNull() ? QImage() : image.mirrored(false, true);
    update();
}

void CollectionSonaView::paintPreview(QPainter& painter, const QRect& rect, const QImage& image)
{
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    painter.fillRect(inner, Qt::white);
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(inner, image);
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a 1-pixel pen covers one pixel more than the given width and height, so both
    // are reduced by 1 to stay within inner.
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
}

void CollectionSonaView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPreview(painter, rect(), m_image);
}
