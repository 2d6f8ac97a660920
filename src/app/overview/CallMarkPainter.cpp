#include "app/overview/CallMarkPainter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace {

void drawOne(QPainter& painter, const CallMark& mark, QRgb& penColor, bool& penSet)
{
    if (!penSet || mark.color != penColor) {
        painter.setPen(QPen(QColor::fromRgba(mark.color), 1.0));
        penColor = mark.color;
        penSet = true;
    }
    painter.drawRect(QRectF(mark.x, mark.y, 1, 1));
}

// The raster engine strokes a thin outline from its corners in device space cut to 1/64 pixel;
// below that the pixels depend only on those 26.6 values, and a whole-pixel shift moves them.
int toF26Dot6(double v)
{
    return static_cast<int>(v * 64.);
}

constexpr int kFootprint = 6; // pixels each way around the mark's anchor that a footprint may use
constexpr int kMargin = 2; // the anchor's place in the footprint

// The pixels one outline sets, for its corners at (fx, fy) and (fx + dx, fy + dy) in 1/64 pixel
// past the anchor pixel under a flip (sx, sy) of ±1: found once by drawing it, as a bit per pixel
// of a 6 × 6 block.
uint64_t footprint(int fx, int dx, int fy, int dy, int sx, int sy)
{
    thread_local std::unordered_map<uint64_t, uint64_t> known;
    const uint64_t key = uint64_t(fx) | uint64_t(dx + 128) << 8 | uint64_t(fy) << 16
        | uint64_t(dy + 128) << 24 | uint64_t(sx + 1) << 32 | uint64_t(sy + 1) << 34;
    if (const auto it = known.find(key); it != known.end())
        return it->second;
    QImage block(kFootprint, kFootprint, QImage::Format_ARGB32_Premultiplied);
    block.fill(Qt::transparent);
    {
        QPainter p(&block);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1.0));
        // The same flip, so the outline is walked the same way round as the mark's.
        p.setTransform(QTransform(sx, 0, 0, sy, 0, 0));
        p.drawRect(QRectF(sx * (kMargin + fx / 64.0), sy * (kMargin + fy / 64.0), sx * dx / 64.0,
            sy * dy / 64.0));
    }
    uint64_t bits = 0;
    for (int y = 0; y < kFootprint; ++y)
        for (int x = 0; x < kFootprint; ++x)
            if (qAlpha(block.pixel(x, y)) != 0)
                bits |= uint64_t(1) << (y * kFootprint + x);
    known.emplace(key, bits);
    return bits;
}

struct Pixels {
    int64_t anchor; // anchor pixel, x and y packed
    uint64_t bits;
    bool operator==(const Pixels&) const = default;
};

struct PixelsHash {
    size_t operator()(const Pixels& p) const
    {
        return std::hash<uint64_t>()(uint64_t(p.anchor) * 0x9E3779B97F4A7C15ull ^ p.bits);
    }
};

} // namespace

void drawCallMarks(
    QPainter& painter, const std::vector<CallMark>& marks, const std::atomic<bool>* cancel)
{
    // Looked at once per block of marks.
    const auto cancelled = [cancel](size_t i) {
        return cancel && i % 65536 == 0 && cancel->load(std::memory_order_relaxed);
    };
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    QRgb penColor = 0;
    bool penSet = false;

    // Leaving a mark out is only exact where drawing it again changes nothing and where its pixels
    // are known: opaque colours over, the raster engine, a shift and flips for the only transform.
    const QTransform t = painter.deviceTransform();
    const double sx = t.m11();
    const double sy = t.m22();
    const QPaintDevice* device = painter.device();
    const bool exactSkips = painter.paintEngine() && device
        && painter.paintEngine()->type() == QPaintEngine::Raster && t.type() <= QTransform::TxScale
        && std::abs(sx) == 1.0 && std::abs(sy) == 1.0 && painter.opacity() == 1.0
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!exactSkips) {
        for (const CallMark& mark : marks)
            drawOne(painter, mark, penColor, penSet);
        return;
    }

    // Walking back, a mark is kept when no later mark sets the same pixels; a later one in any
    // opaque colour covers it. Marks near the device's edges are cut there and always kept.
    const int width = device->width();
    const int height = device->height();
    std::vector<bool> keep(marks.size(), true);
    std::unordered_set<Pixels, PixelsHash> later;
    later.reserve(marks.size() / 4);
    for (size_t i = marks.size(); i-- > 0;) {
        if (cancelled(i))
            return;
        const CallMark& m = marks[i];
        if (qAlpha(m.color) != 255)
            continue;
        // As QTransform::map has it for a shift and a scale.
        const double x1 = sx * m.x + t.dx();
        const double y1 = sy * m.y + t.dy();
        const double x2 = sx * (m.x + 1) + t.dx();
        const double y2 = sy * (m.y + 1) + t.dy();
        if (!(std::min(x1, x2) >= kFootprint && std::min(y1, y2) >= kFootprint
                && std::max(x1, x2) < width - kFootprint && std::max(y1, y2) < height - kFootprint))
            continue;
        const int X1 = toF26Dot6(x1);
        const int Y1 = toF26Dot6(y1);
        const int dx = toF26Dot6(x2) - X1;
        const int dy = toF26Dot6(y2) - Y1;
        if (std::abs(dx) < 60 || std::abs(dx) > 68 || std::abs(dy) < 60 || std::abs(dy) > 68)
            continue;
        const Pixels p {int64_t(X1 >> 6) << 32 | int64_t(uint32_t(Y1 >> 6)),
            footprint(X1 & 63, dx, Y1 & 63, dy, int(sx), int(sy))};
        if (!later.insert(p).second)
            keep[i] = false;
    }
    for (size_t i = 0; i < marks.size(); ++i) {
        if (cancelled(i))
            return;
        if (keep[i])
            drawOne(painter, marks[i], penColor, penSet);
    }
}
