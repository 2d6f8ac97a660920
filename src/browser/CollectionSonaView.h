#pragma once
// CollectionSonaView: a sonagram preview area of the folder browser: the image flipped top to
// bottom (lowest frequency at the bottom) on white, inside a 1-pixel border. The window's large
// preview is one of these; the grid's items draw theirs with paintPreview. Main thread.

#include <QImage>
#include <QWidget>

class CollectionSonaView : public QWidget {
    Q_OBJECT
public:
    explicit CollectionSonaView(QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    // A null image empties the area.
    void setImage(const QImage& image);

    // Draws `image` into `rect`: white, the image inset by 1 pixel, a 1-pixel border.
    static void paintPreview(QPainter& painter, const QRect& rect, const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
