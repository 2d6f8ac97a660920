/*
 * Turns colour settings into a table and recolours grey pictures with it. lookupTable() sends each
 * grey level through mapPosition() and picks the colour at the resulting level; apply() then needs
 * only the table, not the settings. subtract() is independent of the table and combines two
 * finished colour pictures in place.
 */
#include "detail/core/ColorPipeline.h"

#include "sound/ColorMaps.h"

#include <algorithm>
#include <cmath>

namespace colorpipeline {

QString colorMapName(int colorIndex)
{
    switch (colorIndex) {
    case 0:
        return QStringLiteral("SonaGrey");
    case 1:
        return QStringLiteral("SonaRed");
    case 3:
        return QStringLiteral("NewColors");
    default:
        return QStringLiteral("SonaBright");
    }
}

float mapPosition(uint8_t grey, const ColorPipelineSettings& s)
{
    const float v = float(grey) / 255.0f;
    // Non-finite controls become neutral, since clamp would let a NaN through to the rounding in
    // lookupTable().
    const float b = std::isfinite(s.brightness) ? s.brightness : 0.0f;
    const float c = std::isfinite(s.contrast) ? s.contrast : 1.0f;
    // Grey 153 is v = 0.6; with contrast 2 and brightness 0.1 it becomes 0.8, and gamma 2 makes
    // that 0.64, so level 163.
    float v1 = std::clamp((v - 0.5f) * c + 0.5f + b, 0.0f, 1.0f);
    if (std::isfinite(s.gamma) && s.gamma > 0)
        v1 = std::pow(v1, s.gamma);
    return std::clamp(v1, 0.0f, 1.0f);
}

std::array<uint32_t, 256> lookupTable(const ColorPipelineSettings& s)
{
    const auto& colors = colormaps::levelColors(colorMapName(s.colorIndex));
    std::array<uint32_t, 256> table {};
    for (int x = 0; x < 256; ++x) {
        const int level = int(std::lround(mapPosition(uint8_t(x), s) * 255.0f));
        uint32_t argb = colors[size_t(std::clamp(level, 0, 255))];
        // Only the colour bits flip, alpha stays: 0xff102030 becomes 0xffefdfcf.
        if (s.invert)
            argb = (argb & 0xff000000u) | (~argb & 0x00ffffffu);
        table[size_t(x)] = argb;
    }
    return table;
}

QImage apply(const QImage& grey, const std::array<uint32_t, 256>& table, const std::atomic<bool>* cancel)
{
    if (grey.isNull())
        return {};
    const QImage source = grey.format() == QImage::Format_Grayscale8
        ? grey
        : grey.convertToFormat(QImage::Format_Grayscale8);
    // The table's colours are opaque, so they are already valid premultiplied pixels.
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    const int width = source.width();
    const int height = source.height();
    const uint32_t* lut = table.data();
    for (int y = 0; y < height; ++y) {
        // Cancelling is checked on every 64th row, so a few rows may still be coloured after the
        // flag is set.
        if (cancel && (y & 63) == 0 && cancel->load(std::memory_order_relaxed))
            return {};
        const uchar* in = source.constScanLine(y);
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = lut[in[x]];
    }
    return out;
}

void subtract(QImage& base, const QImage& overlay)
{
    if (base.size() != overlay.size() || base.format() != QImage::Format_ARGB32_Premultiplied
        || overlay.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    for (int y = 0; y < base.height(); ++y) {
        auto* b = reinterpret_cast<uint32_t*>(base.scanLine(y));
        const auto* o = reinterpret_cast<const uint32_t*>(overlay.constScanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            if ((o[x] >> 24) == 0)
                continue;
            uint32_t result = b[x] & 0xff000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Premultiplied: the overlay component already carries its alpha.
                const int v = int((b[x] >> shift) & 0xff) - int((o[x] >> shift) & 0xff);
                // 0x80 minus 0x30 leaves 0x50, while 0x20 minus 0x30 stops at 0; a negative value
                // would spill into the neighbouring components.
                result |= uint32_t(std::max(v, 0)) << shift;
            }
            b[x] = result;
        }
    }
}

} // namespace colorpipeline
