#pragma once
// OverviewLayer: a small retained drawing layer over QPainter, the way the overview strips build
// their pictures: a frame in the parent's coordinates, a stacking order (z), hidden, opacity, a
// blend mode, a border and background, optional image contents, optional text, a paint callback and
// sublayers. Coordinates have their origin at the bottom left with y upwards, as the strips measure
// frequencies and levels; `render` expects a painter already set up that way (y up).
//
// Owned through std::shared_ptr by its superlayer and by whoever keeps a handle to it. Main thread.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class OverviewLayer : public std::enable_shared_from_this<OverviewLayer> {
public:
    // How image contents fill the frame.
    enum class Gravity { Resize, Center };
    // Draws the layer's own content in local coordinates: (0, 0) is the bottom-left corner of the
    // frame, y upwards; the painter is clipped to the frame when the layer masks to bounds.
    using PaintCallback = std::function<void(QPainter&, const OverviewLayer&)>;

    static std::shared_ptr<OverviewLayer> create(const QString& name = {});

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // Frame in the superlayer's coordinates (bottom-left origin).
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    // Local bounds: (0, 0, frame width, frame height).
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    // Position of the anchor point in the superlayer; the anchor is a fraction of the size
    // ((0.5, 0.5) the centre, values outside 0 … 1 put the frame beside the position).
    QPointF anchorPoint() const { return m_anchor; }
    void setAnchorPoint(const QPointF& anchor);
    QPointF position() const;
    void setPosition(const QPointF& position);

    double zPosition() const { return m_z; }
    void setZPosition(double z) { m_z = z; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    QPainter::CompositionMode blendMode() const { return m_blend; }
    void setBlendMode(QPainter::CompositionMode mode) { m_blend = mode; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { m_masksToBounds = masks; }
    // Follows the superlayer's bounds whenever the superlayer's frame changes.
    bool autoresizes() const { return m_autoresize; }
    void setAutoresizes(bool autoresize) { m_autoresize = autoresize; }

    void setBorder(double width, const QColor& color = Qt::black);
    double borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }
    void setBackgroundColor(const QColor& color) { m_background = color; }
    QColor backgroundColor() const { return m_background; }

    // Image contents. Unflipped contents show their first row at the top; flipped contents
    // (mirrored top to bottom) show it at the bottom, as sonagram images keep bin 0 in row 0.
    const QImage& contents() const { return m_contents; }
    void setContents(const QImage& image) { m_contents = image; }
    bool contentsFlipped() const { return m_flipped; }
    void setContentsFlipped(bool flipped) { m_flipped = flipped; }
    Gravity contentsGravity() const { return m_gravity; }
    void setContentsGravity(Gravity gravity) { m_gravity = gravity; }

    // Text drawn from the top-left corner of the frame.
    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    void setTextStyle(double pixelSize, const QColor& color);
    QColor textColor() const { return m_textColor; }

    void setPaintCallback(PaintCallback callback)
    {
        m_paint = std::move(callback);
        setNeedsDisplay();
    }
    // A layer that keeps its picture runs its paint callback only when it was marked for display,
    // or when its frame, the painter's transform or the painted area changed; every other repaint
    // (a cursor line moving over it) draws the kept picture. The callback must then draw from what
    // the owner marks: whoever changes what it draws calls setNeedsDisplay.
    void setKeepsPicture(bool keeps);
    bool keepsPicture() const { return m_keepsPicture; }
    void setNeedsDisplay() { m_pictureValid = false; }
    // How often the paint callback ran (for tests and benchmarks of the repaint cost).
    int paintCount() const { return m_paintCount; }

    // Sublayers, drawn over the layer's own content in ascending z (insertion order among equals).
    void addSublayer(const std::shared_ptr<OverviewLayer>& layer);
    void removeFromSuperlayer();
    void removeAllSublayers();
    OverviewLayer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<OverviewLayer>>& sublayers() const { return m_sublayers; }

    // Draws the layer and its sublayers into `painter`, whose coordinates are the superlayer's
    // (bottom-left origin, y up). Hidden layers and their sublayers are skipped.
    void render(QPainter& painter) const;

private:
    explicit OverviewLayer(const QString& name)
        : m_name(name)
    {
    }
    void drawContents(QPainter& painter) const;
    void drawText(QPainter& painter) const;
    void paintOwnContent(QPainter& painter) const;

    QString m_name;
    QRectF m_frame;
    QPointF m_anchor {0.5, 0.5};
    double m_z = 0;
    bool m_hidden = false;
    double m_opacity = 1.0;
    QPainter::CompositionMode m_blend = QPainter::CompositionMode_SourceOver;
    bool m_masksToBounds = false;
    bool m_autoresize = false;
    double m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    QColor m_background;
    QImage m_contents;
    bool m_flipped = false;
    Gravity m_gravity = Gravity::Resize;
    QString m_text;
    QFont m_font;
    QColor m_textColor = Qt::white;
    PaintCallback m_paint;
    bool m_keepsPicture = false;
    // The kept picture, in device pixels, and what it was painted for.
    mutable QImage m_picture;
    mutable QRect m_pictureDeviceRect;
    mutable QTransform m_pictureTransform;
    mutable QSizeF m_pictureSize;
    mutable bool m_pictureValid = false;
    mutable int m_paintCount = 0;
    OverviewLayer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<OverviewLayer>> m_sublayers;
};

namespace overviewlayer {
// The part of `target` (local coordinates) that the painter's clip leaves visible; `target` itself
// when the painter has no clip.
QRectF visiblePart(const QPainter& painter, const QRectF& target);
} // namespace overviewlayer
