/*
 * Recolours a crop of the sonagram in two steps: a tone curve brightens each component, and the
 * resulting luminance picks one of 256 colours. gradientTable makes those colours from a map image
 * or built-in stops, and colorize applies them. The curve is worked out once for the 256 possible
 * component values, so no pixel needs a power function.
 */
#include "app/overview/SelectionColoring.h"

#include <algorithm>
#include <cmath>

namespace selectioncoloring {

double toneCurve(double value)
{
    // The colour stages work in linear light, as image filters do: the sonagram's grey levels are
    // sRGB-encoded, so they are decoded first. In encoded values the brightness lift would push
    // nearly the whole picture to the map's end.
    const double linear = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    double v = (linear + brightness - 0.5) * contrast + 0.5;
    // The clamp must come before the power, as a negative base would give NaN. Black comes out at
    // about 0.37, not 0, and encoded inputs above about 0.72 all reach 1.
    v = std::clamp(v, 0.0, 1.0);
    return std::pow(v, gammaPower);
}

std::array<QRgb, 256> gradientTable(const QImage& gradient)
{
    std::array<QRgb, 256> table {};
    if (!gradient.isNull() && gradient.width() > 0) {
        const QImage g = gradient.convertToFormat(QImage::Format_ARGB32);
        const int row = g.height() / 2;
        for (int i = 0; i < 256; ++i) {
            // Index 0 takes the first column and 255 the last; in a gradient 511 wide, index 100
            // reads column 200.
            const int x
                = std::clamp(int(std::lround(i / 255.0 * (g.width() - 1))), 0, g.width() - 1);
            table[size_t(i)] = g.pixel(x, row);
        }
        return table;
    }
    // Dark blue through cyan and yellow to white.
    const struct {
        double at;
        QColor color;
    } stops[] = {{0.0, QColor(0, 0, 40)}, {0.3, QColor(20, 60, 200)}, {0.55, QColor(0, 200, 220)},
        {0.8, QColor(250, 230, 40)}, {1.0, QColor(255, 255, 255)}};
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        size_t k = 0;
        // k stops at the last but one entry, so stops[k + 1] exists even for t = 1. For i = 102, t
        // = 0.4 lies between 0.3 and 0.55, f is 0.4 and the colour is (12, 116, 208).
        while (k + 2 < std::size(stops) && t > stops[k + 1].at)
            ++k;
        const auto& a = stops[k];
        const auto& b = stops[k + 1];
        const double f = std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0);
        auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
        table[size_t(i)] = qRgb(mix(a.color.red(), b.color.red()),
            mix(a.color.green(), b.color.green()), mix(a.color.blue(), b.color.blue()));
    }
    return table;
}

QImage colorize(const QImage& crop, const std::array<QRgb, 256>& table)
{
    if (crop.isNull())
        return {};
    std::array<double, 256> curve {};
    for (int i = 0; i < 256; ++i)
        curve[size_t(i)] = toneCurve(i / 255.0);
    auto lookup = [&](double luminance) {
        return table[size_t(std::clamp(int(std::lround(luminance * 255.0)), 0, 255))];
    };

    QImage out(crop.size(), QImage::Format_ARGB32);
    if (crop.format() == QImage::Format_Grayscale8) {
        // A grey pixel has a single component, so curve and colour lookup merge into one table.
        std::array<QRgb, 256> direct {};
        for (int i = 0; i < 256; ++i)
            direct[size_t(i)] = lookup(curve[size_t(i)]);
        for (int y = 0; y < crop.height(); ++y) {
            const uchar* src = crop.constScanLine(y);
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < crop.width(); ++x)
                dst[x] = direct[src[x]];
        }
        return out;
    }
    const QImage src = crop.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            // The weights apply after the curve and add up to 1, so a pixel with equal components
            // gets the colour of the same grey. Pure red gives 0.2126 + 0.7874 × 0.374, about
            // 0.507, which is table entry 129. The source alpha is ignored.
            const double l = 0.2126 * curve[size_t(qRed(s[x]))]
                + 0.7152 * curve[size_t(qGreen(s[x]))] + 0.0722 * curve[size_t(qBlue(s[x]))];
            dst[x] = lookup(l);
        }
    }
    return out;
}

} // namespace selectioncoloring
