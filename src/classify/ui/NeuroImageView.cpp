/*
 * Shows the call image and turns mouse drags into strokes on it. While a tool is on, moves collect
 * a path in image coordinates, paintEvent draws it as a preview, and the release burns it into the
 * image and hands the result to the delegate. Tool states are asked of the delegate each time
 * rather than kept here. Preview and final stroke share one pen, so they look alike.
 */
#include "classify/ui/NeuroImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

QPen strokePen(bool eraser, bool pencil)
{
    // The pencil is tested first, so it wins when both tools are on.
    const QColor colour = pencil ? Qt::black : (eraser ? Qt::white : Qt::black);
    return QPen(colour, 10, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

} // namespace

NeuroImageView::NeuroImageView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(512, 512);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself; its fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NeuroImageView::showImage(const QImage& image)
{
    m_image = image;
    update();
}

bool NeuroImageView::toolActive() const
{
    // A callback that is not set counts as a tool that is off.
    return (m_delegate.eraserOn && m_delegate.eraserOn()) || (m_delegate.pencilOn && m_delegate.pencilOn());
}

QImage NeuroImageView::applyStroke(const QImage& image, const QPainterPath& path, bool eraser, bool pencil)
{
    if (image.isNull()) {
        qWarning("Could not get cgImage.dataProvider");
        return {};
    }
    // A format QPainter can draw on, whatever the input was. If the data is still shared with the
    // original, painting detaches it, so the caller's image stays unchanged.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p;
    if (!p.begin(&copy)) {
        qWarning("Could not create context. Try different image parameters.");
        return {};
    }
    p.setPen(strokePen(eraser, pencil));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.end();
    return copy;
}

QCursor NeuroImageView::eraserCursor()
{
    // A small eraser block, tilted, with its working edge at the hot spot.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the hot spot, so the block turns about the point that draws.
    p.translate(5, 5);
    p.rotate(-45);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(240, 150, 160));
    p.drawRect(QRectF(-3, -4, 22, 8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-3, -4, 7, 8));
    p.end();
    return QCursor(pixmap, 5, 5);
}

QPointF NeuroImageView::imagePoint(const QPointF& viewPoint) const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return viewPoint;
    // Scales by image size over view size: in a 512-pixel view of a 1024-pixel image, x = 100
    // becomes 200.
    return {viewPoint.x() * m_image.width() / width(), viewPoint.y() * m_image.height() / height()};
}

// Tab has to be caught here because QWidget::event uses it to move the focus. It counts as handled
// even without a callback, so the focus stays.
bool NeuroImageView::event(QEvent* event)
{
    // Tab and Shift-Tab step through the calls instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)) {
            if (m_delegate.nextCall)
                m_delegate.nextCall();
            return true;
        }
        // Shift-Tab can arrive as Backtab or as Tab with the Shift modifier.
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
            if (m_delegate.prevCall)
                m_delegate.prevCall();
            return true;
        }
    }
    return QWidget::event(event);
}

void NeuroImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (!m_image.isNull())
        p.drawImage(rect(), m_image);
    if (!m_erasePath.isEmpty()) {
        const bool eraser = m_delegate.eraserOn && m_delegate.eraserOn();
        const bool pencil = m_delegate.pencilOn && m_delegate.pencilOn();
        // The path is in image pixels, so the painter is scaled to the view; the pen width scales
        // with it and matches the burnt stroke.
        if (!m_image.isNull())
            p.scale(double(width()) / m_image.width(), double(height()) / m_image.height());
        p.setPen(strokePen(eraser, pencil));
        p.drawPath(m_erasePath);
    }
}

void NeuroImageView::mousePressEvent(QMouseEvent* event)
{
    if (!toolActive()) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    setCursor(eraserCursor());
}

void NeuroImageView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (!toolActive() || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF point = imagePoint(event->position());
    // The stroke begins where the drag is first seen, not where the button went down.
    if (m_erasePath.isEmpty())
        m_erasePath.addRect(QRectF(point, QSizeF(1, 1)));
    else
        m_erasePath.lineTo(point);
    update();
}

void NeuroImageView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A click without a drag has no path and leaves the image alone.
    if (!toolActive() || m_erasePath.isEmpty())
        return;
    const bool eraser = m_delegate.eraserOn && m_delegate.eraserOn();
    const bool pencil = m_delegate.pencilOn && m_delegate.pencilOn();
    const QImage current = m_delegate.image ? m_delegate.image() : m_image;
    const QImage stroked = applyStroke(current, m_erasePath, eraser, pencil);
    // Cleared before the image is handed over, so drawing() is already false when the delegate
    // runs.
    m_erasePath = QPainterPath();
    if (m_delegate.setImage)
        m_delegate.setImage(stroked);
    else
        showImage(stroked);
    unsetCursor();
    update();
}
