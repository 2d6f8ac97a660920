#pragma once
// Helpers of the inspection suites: pictures drawn y-up and the painted area in them.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <functional>

namespace inspecttest {

// A white picture of `w` × `h` drawn by `draw` with the origin at the lower left, y up, no
// antialiasing (so dot and bar edges land on whole points).
inline QImage drawUp(int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(0, h);
    p.scale(1, -1);
    draw(p);
    return image;
}

// The bounding box of every pixel that is not white, in y-up coordinates (x, y of the lower-left
// pixel); an empty rectangle when nothing was painted.
inline QRect paintedUp(const QImage& image, const QRect& area = {})
{
    const QRect scan = area.isNull() ? image.rect() : area;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = scan.top(); y <= scan.bottom(); ++y)
        for (int x = scan.left(); x <= scan.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return {};
    return QRect(x0, image.height() - 1 - y1, x1 - x0 + 1, y1 - y0 + 1);
}

// Where pictures of the suites go when SONVEXA_SCREENSHOT_DIR is set.
inline void saveScreenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name);
}

} // namespace inspecttest
