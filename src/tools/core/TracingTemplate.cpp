/*
 * Reads a tracing template from pasteboard items and computes its scales and place in a view. read
 * walks the items once, so a later valid value replaces an earlier one and whatever is absent
 * keeps the default in Reading. The geometry functions hold no state; frame takes scales of the
 * kind imageXRes and imageYRes return.
 */
#include "tools/core/TracingTemplate.h"

#include <QStringList>

#include <cmath>

namespace tracingtemplate {

namespace {

enum class Kind { text, image, other };

Kind kindOf(const NamedPasteboard::Item& item)
{
    if (item.offers(QString::fromLatin1(NamedPasteboard::textType)))
        return Kind::text;
    if (item.offers(QString::fromLatin1(NamedPasteboard::tiffType)))
        return Kind::image;
    return Kind::other;
}

std::optional<double> number(const QString& piece)
{
    bool ok = false;
    const double v = piece.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QImage imageOf(const NamedPasteboard::Item& item)
{
    return QImage::fromData(item.data.value(QString::fromLatin1(NamedPasteboard::tiffType)));
}

} // namespace

Reading read(const std::vector<NamedPasteboard::Item>& items)
{
    Reading r;
    for (const auto& item : items) {
        switch (kindOf(item)) {
        case Kind::image: {
            QImage image = imageOf(item);
            if (image.isNull()) {
                r.imageFailed = true;
                // Drops a picture from an earlier item, so a failure never comes with an image;
                // origin and scales already read stay.
                r.image = QImage();
                return r;
            }
            r.image = std::move(image);
            break;
        }
        case Kind::text: {
            const QString text = QString::fromUtf8(
                item.data.value(QString::fromLatin1(NamedPasteboard::textType)));
            const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (text.startsWith(QLatin1String("origin"))) {
                if (const auto v = pieces.size() > 1 ? number(pieces[1]) : std::nullopt)
                    r.origin = *v;
            } else if (text.startsWith(QLatin1String("res"))) {
                // Both resolutions or neither: a scale of 0 or below would place no picture.
                const auto ms = pieces.size() > 2 ? number(pieces[1]) : std::nullopt;
                const auto kHz = pieces.size() > 2 ? number(pieces[2]) : std::nullopt;
                if (ms && kHz && *ms > 0 && *kHz > 0) {
                    r.xRes = *ms;
                    r.kHzPerPixel = *kHz;
                }
            }
            break;
        }
        case Kind::other:
            break;
        }
    }
    return r;
}

// Goes on past an image that does not decode, whereas read stops there.
bool hasTemplateImage(const std::vector<NamedPasteboard::Item>& items)
{
    for (const auto& item : items)
        if (kindOf(item) == Kind::image && !imageOf(item).isNull())
            return true;
    return false;
}

double imageXRes(double viewWidth, double timeBase, double xRes)
{
    // 800 points over a time base of 400 at 0.5 ms per pixel give 1 point per column. A time base
    // of 0 gives 1.0 instead of a division by zero.
    return timeBase > 0 ? viewWidth / timeBase * xRes : 1.0;
}

double imageYRes(double viewHeight, double kHzPerPixel)
{
    return viewHeight / 100.0 * kHzPerPixel;
}

QRectF frame(const QSize& imageSize, double xScale, double yScale, double origin,
    double kHzPerPixel, double viewHeight)
{
    // With origin 10, 0.2 kHz per pixel and a height of 500, the lower edge is at 10.
    return QRectF(0.0, origin * kHzPerPixel * viewHeight / 100.0, imageSize.width() * xScale,
        imageSize.height() * yScale);
}

} // namespace tracingtemplate
