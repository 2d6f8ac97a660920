#pragma once
// NeuroImageView: the call image of the species window (512 × 512, one view pixel per image
// pixel). While the eraser or the pencil is on, a drag draws a stroke over the image; on release
// the stroke is burnt into the window's image (white for the eraser, black for the pencil). Tab
// and Shift-Tab step to the next and previous call. Owned by its NeuronalSpeciesID; main thread.

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <functional>

class NeuroImageView : public QWidget {
    Q_OBJECT
public:
    // What the view needs of its window.
    struct Delegate {
        std::function<bool()> eraserOn, pencilOn;
        std::function<QImage()> image;
        std::function<void(QImage)> setImage;
        std::function<void()> nextCall, prevCall;
    };

    explicit NeuroImageView(QWidget* parent = nullptr);
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    // The image shown; the view repaints.
    void showImage(const QImage& image);

    bool toolActive() const;
    bool drawing() const { return !m_erasePath.isEmpty(); }

    // The stroke of `path` (image pixels) burnt into a copy of `image`: width 10, flat cap, miter
    // join, white for the eraser and black for the pencil (black with both). Null for a null image.
    static QImage applyStroke(const QImage& image, const QPainterPath& path, bool eraser, bool pencil);
    // The cursor of both tools: our eraser picture, hot spot (5, 5).
    static QCursor eraserCursor();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF imagePoint(const QPointF& viewPoint) const;

    Delegate m_delegate;
    QImage m_image;
    QPainterPath m_erasePath; // image pixels; empty between strokes
};
