/*
 * Draws a tree of rectangular layers with QPainter, each placed in its parent's coordinates.
 * render() walks the tree from a layer downwards: background, image, callback drawing and text
 * come first, then the sublayers by z, then the border on top. A parent shares ownership of its
 * sublayers, while the link back to the parent is a raw pointer that the add and remove methods
 * keep in step. Callback drawing can be kept as a picture and reused while its place on the device
 * stays the same.
 */
#include "framework/OverviewLayer.h"

#include <algorithm>

// removeFromSuperlayer() calls shared_from_this(), which needs a layer already held by a
// shared_ptr.
std::shared_ptr<OverviewLayer> OverviewLayer::create(const QString& name)
{
    return std::shared_ptr<OverviewLayer>(new OverviewLayer(name));
}

void OverviewLayer::setKeepsPicture(bool keeps)
{
    // Either way the old picture is dropped, so the next render runs the callback again.
    m_keepsPicture = keeps;
    m_picture = QImage();
    m_pictureValid = false;
}

void OverviewLayer::setFrame(const QRectF& frame)
{
    m_frame = frame;
    for (const auto& sub : m_sublayers)
        if (sub->m_autoresize)
            sub->setFrame(bounds());
}

// Keeps position() fixed and moves the frame instead: a 100 x 50 frame at (0, 0) whose anchor goes
// from (0, 0) to (0.5, 0.5) ends up at (-50, -25).
void OverviewLayer::setAnchorPoint(const QPointF& anchor)
{
    const QPointF pos = position();
    m_anchor = anchor;
    setPosition(pos);
}

QPointF OverviewLayer::position() const
{
    return {m_frame.x() + m_anchor.x() * m_frame.width(),
        m_frame.y() + m_anchor.y() * m_frame.height()};
}

void OverviewLayer::setPosition(const QPointF& position)
{
    m_frame.moveTo(position.x() - m_anchor.x() * m_frame.width(),
        position.y() - m_anchor.y() * m_frame.height());
}

void OverviewLayer::setBorder(double width, const QColor& color)
{
    m_borderWidth = width;
    m_borderColor = color;
}

void OverviewLayer::setTextStyle(double pixelSize, const QColor& color)
{
    // Fractions are cut off and the size is at least 1, as QFont takes only pixel sizes above
    // zero: 12.9 gives 12, 0.4 gives 1.
    m_font.setPixelSize(std::max(1, int(pixelSize)));
    m_textColor = color;
}

void OverviewLayer::addSublayer(const std::shared_ptr<OverviewLayer>& layer)
{
    if (!layer || layer.get() == this)
        return;
    // A layer has one parent at a time; adding it again, even to the same parent, moves it to the
    // end of the list.
    if (layer->m_superlayer)
        layer->removeFromSuperlayer();
    layer->m_superlayer = this;
    m_sublayers.push_back(layer);
}

void OverviewLayer::removeFromSuperlayer()
{
    OverviewLayer* parent = m_superlayer;
    if (!parent)
        return;
    m_superlayer = nullptr;
    // Keep ourselves alive while the parent lets go of its reference.
    const auto self = shared_from_this();
    auto& subs = parent->m_sublayers;
    subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
}

void OverviewLayer::removeAllSublayers()
{
    // Sublayers still held elsewhere would otherwise keep a pointer to a parent that no longer
    // lists them.
    for (const auto& sub : m_sublayers)
        sub->m_superlayer = nullptr;
    m_sublayers.clear();
}

void OverviewLayer::render(QPainter& painter) const
{
    if (m_hidden || m_opacity <= 0.0)
        return;
    painter.save();
    painter.translate(m_frame.topLeft());
    // Opacity multiplies down the tree: 0.5 inside 0.5 draws at 0.25.
    painter.setOpacity(painter.opacity() * std::min(1.0, m_opacity));
    painter.setCompositionMode(m_blend);
    const QRectF b = bounds();
    if (m_masksToBounds)
        painter.setClipRect(b, Qt::IntersectClip);
    if (m_background.isValid() && m_background.alpha() > 0)
        painter.fillRect(b, m_background);
    if (!m_contents.isNull())
        drawContents(painter);
    if (m_paint)
        paintOwnContent(painter);
    if (!m_text.isEmpty())
        drawText(painter);

    std::vector<const OverviewLayer*> order;
    order.reserve(m_sublayers.size());
    for (const auto& sub : m_sublayers)
        order.push_back(sub.get());
    // The sort is stable, so sublayers of equal z keep the order they were added in, later ones on
    // top.
    std::stable_sort(order.begin(), order.end(),
        [](const OverviewLayer* a, const OverviewLayer* b) { return a->m_z < b->m_z; });
    for (const OverviewLayer* sub : order)
        sub->render(painter);

    if (m_borderWidth > 0 && b.width() > 0 && b.height() > 0) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The pen is centred on its path, so moving the path in by half the width keeps the border
        // inside the bounds: a width of 2 covers 0 to 2 at the left edge.
        const double inset = m_borderWidth / 2;
        if (b.width() <= m_borderWidth * 2 || b.height() <= m_borderWidth * 2) {
            painter.fillRect(b, m_borderColor); // all border
        } else {
            QPen pen(m_borderColor, m_borderWidth);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(b.adjusted(inset, inset, -inset, -inset));
        }
    }
    painter.restore();
}

void OverviewLayer::paintOwnContent(QPainter& painter) const
{
    if (!m_keepsPicture || !painter.device()) {
        ++m_paintCount;
        m_paint(painter, *this);
        return;
    }
    // The picture covers the layer's part of the whole device, not only the part being repainted,
    // so that later partial repaints can take from it.
    const QTransform transform = painter.worldTransform();
    QPaintDevice* device = painter.device();
    const QRect deviceRect = transform.mapRect(bounds()).toAlignedRect().intersected(
        QRect(0, 0, device->width(), device->height()));
    if (deviceRect.isEmpty())
        return;
    // The picture is remade when the layer moves, scales or changes size on the device. A change
    // in what the callback would draw is not noticed here; it needs m_pictureValid cleared.
    if (!m_pictureValid || m_picture.isNull() || deviceRect != m_pictureDeviceRect
        || transform != m_pictureTransform || m_frame.size() != m_pictureSize) {
        const qreal ratio = device->devicePixelRatioF();
        m_picture = QImage(deviceRect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        p.setFont(painter.font());
        // Clipped to the picture, so that a callback that draws only its visible part still can.
        p.setClipRect(QRect(QPoint(0, 0), deviceRect.size()));
        // The shift is applied after the layer's transform, in device units: with deviceRect at
        // (300, 20), device point (310, 25) lands at (10, 5) in the picture.
        p.setTransform(transform * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y()));
        ++m_paintCount;
        m_paint(p, *this);
        p.end();
        m_pictureDeviceRect = deviceRect;
        m_pictureTransform = transform;
        m_pictureSize = m_frame.size();
        m_pictureValid = true;
    }
    painter.save();
    // The picture is already in device coordinates; the painter's opacity, blend mode and clip
    // still apply to it.
    painter.resetTransform();
    painter.drawImage(m_pictureDeviceRect.topLeft(), m_picture);
    painter.restore();
}

void OverviewLayer::drawContents(QPainter& painter) const
{
    const QRectF b = bounds();
    QRectF target = b;
    if (m_gravity == Gravity::Center) {
        target = QRectF(0, 0, m_contents.width(), m_contents.height());
        target.moveCenter(b.center());
    }
    if (target.isEmpty())
        return;
    painter.save();
    // In y-up coordinates an image's first row lands at the bottom; unflipped contents are turned
    // back so that they read top to bottom as on screen.
    if (!m_flipped) {
        // Mirrors y about the middle of the target, which stays in place: for a target from 10 to
        // 30, y = 10 becomes 30.
        painter.translate(0, target.top() + target.bottom());
        painter.scale(1, -1);
    }
    // Taken after the flip, because the clip is reported in the painter's current coordinates.
    const QRectF visible = overviewlayer::visiblePart(painter, target);
    if (!visible.isEmpty()) {
        // Only the visible part of the image is drawn, so that a strip millions of points wide
        // costs no more than its window.
        const double sx = m_contents.width() / target.width();
        const double sy = m_contents.height() / target.height();
        // Maps the visible part back to image pixels: a 500 pixel wide image on a 1000 wide target
        // has sx = 0.5, so 200 to 400 reads pixels 100 to 200.
        const QRectF source((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
            visible.width() * sx, visible.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_gravity == Gravity::Resize);
        painter.drawImage(visible, m_contents, source);
    }
    painter.restore();
}

void OverviewLayer::drawText(QPainter& painter) const
{
    const QRectF b = bounds();
    painter.save();
    // Turns the y axis downwards from the layer's upper edge, so that the text reads upright; long
    // text may run past the bounds unless a clip cuts it.
    painter.translate(0, b.height());
    painter.scale(1, -1);
    painter.setFont(m_font);
    painter.setPen(m_textColor);
    painter.drawText(QRectF(0, 0, b.width(), b.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, m_text);
    painter.restore();
}

namespace overviewlayer {

QRectF visiblePart(const QPainter& painter, const QRectF& target)
{
    // Without clipping there is no clip rectangle to intersect with, so the whole target counts as
    // visible.
    if (!painter.hasClipping())
        return target;
    return painter.clipBoundingRect().intersected(target);
}

} // namespace overviewlayer
