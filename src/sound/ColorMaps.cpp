/*
 * Turns colour map pictures and one computed hue ramp into tables that translate a level to a
 * colour. Pictures are loaded by name through a locked cache, and both the 256-colour arrays and
 * the interpolated tables read just their top pixel row. Finished tables are kept too, so each is
 * computed once and callers may hold on to the references and pointers they get.
 */
#include "sound/ColorMaps.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

// The compiled-in resources sit in a static library; naming their initialiser here makes the
// linker keep them and registers them before the first map is read.
static void registerResources()
{
    // The macro declares an external function, so it has to be used outside any namespace.
    Q_INIT_RESOURCE(sonvexa);
}

namespace colormaps {

QImage image(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, QImage> loaded;
    static std::once_flag registered;
    std::call_once(registered, registerResources);
    std::lock_guard lock(mutex);
    auto it = loaded.constFind(name);
    if (it != loaded.constEnd())
        return *it;
    QImage picture(QStringLiteral(":/") + name + QStringLiteral(".png"));
    // The throw comes before the insert, so a failed load is not cached and the next call tries
    // again.
    if (picture.isNull())
        throw std::runtime_error("colour map \"" + name.toStdString() + "\" is missing from the program's resources");
    // This format fixes the byte order as red, green, blue, alpha on every machine; the row
    // readers below index the bytes by it.
    picture = picture.convertToFormat(QImage::Format_RGBA8888);
    loaded.insert(name, picture);
    return picture;
}

namespace {

std::array<uint32_t, 256> makeLevelColors(const QString& name)
{
    const QImage map = image(name);
    // The loop reads 256 pixels without further checks. In a wider picture the rest of the row is
    // ignored.
    if (map.width() < 256)
        throw std::runtime_error("colour map \"" + name.toStdString() + "\" is narrower than 256 pixels");
    std::array<uint32_t, 256> colors{};
    const uchar* row = map.constScanLine(0);
    for (int x = 0; x < 256; ++x)
        colors[size_t(x)] = qRgb(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
    return colors;
}

LookupTable imageTable(const QString& name)
{
    const QImage map = image(name);
    LookupTable table;
    table.entries.resize(128);
    const int w = map.width();
    const uchar* row = map.constScanLine(0);
    for (int i = 0; i < 128; ++i) {
        // The picture is sampled from right to left: with a width of 256, entry 0 takes pixel 255,
        // entry 1 pixel 252 and entry 127 pixel 0.
        const int x = int((1.0 - i / 127.0) * (w - 1));
        for (int c = 0; c < 3; ++c) {
            const double component = row[4 * x + c] / 255.0;
            table.entries[size_t(i)][size_t(c)] = uint16_t(component * 65535.0);
        }
    }
    return table;
}

// Hue from blue (quiet) to red (loud) with rising brightness; stored green first, then red.
LookupTable hueTable()
{
    LookupTable table;
    table.entries.resize(32);
    for (int i = 0; i < 32; ++i) {
        const double t = i / 31.0;
        const double hue = 0.6666 * (1.0 - t);
        const double v = std::sqrt(t);
        // At i = 0 this is 3.9996, sector 3, but v is 0 and the entry is black. At i = 31 it is 0,
        // sector 0, which gives full red, stored as {0, 65535, 0}.
        const double h6 = hue * 6.0;
        const int sector = int(std::floor(h6)) % 6;
        const double f = h6 - std::floor(h6);
        const double q = v * (1.0 - f), u = v * f;
        double r = 0, g = 0, b = 0;
        switch (sector) {
        case 0: r = v; g = u; b = 0; break;
        case 1: r = q; g = v; b = 0; break;
        case 2: r = 0; g = v; b = u; break;
        case 3: r = 0; g = q; b = v; break;
        case 4: r = u; g = 0; b = v; break;
        default: r = v; g = 0; b = q; break;
        }
        table.entries[size_t(i)] = {uint16_t(g * 65535.0), uint16_t(r * 65535.0), uint16_t(b * 65535.0)};
    }
    return table;
}

} // namespace

const std::array<uint32_t, 256>& levelColors(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const std::array<uint32_t, 256>>> tables;
    std::lock_guard lock(mutex);
    // The lock stays held while image() takes its own, in that order only. If building throws, the
    // entry stays null and the next call builds it again.
    auto& entry = tables[name];
    if (!entry)
        entry = std::make_shared<const std::array<uint32_t, 256>>(makeLevelColors(name));
    // The array lives behind a shared pointer and no entry is removed, so the reference stays good
    // when the hash grows and moves its entries.
    return *entry;
}

std::array<float, 3> LookupTable::lookup(float v) const
{
    const int last = int(entries.size()) - 1;
    if (last < 0)
        return {0, 0, 0};
    // With 128 entries, 0.5 gives position 63.5, an even mix of entries 63 and 64. At 1.0 both
    // indices are the last entry, so nothing is read past the end.
    const float position = std::clamp(v, 0.0f, 1.0f) * float(last);
    const int i0 = std::min(int(position), last);
    const int i1 = std::min(i0 + 1, last);
    const float f = position - float(i0);
    std::array<float, 3> out{};
    for (size_t c = 0; c < 3; ++c) {
        const float a = entries[size_t(i0)][c], b = entries[size_t(i1)][c];
        out[c] = (a + (b - a) * f) / 65535.0f;
    }
    return out;
}

// Each table is built when its number is first asked for, and the language makes that safe between
// threads. Other numbers give null, which the caller has to check for; a missing picture throws
// instead.
const LookupTable* lookupTable(int colorSpace)
{
    switch (colorSpace) {
    case 2: {
        static const LookupTable table = imageTable(QStringLiteral("SonaGrey"));
        return &table;
    }
    case 3: {
        static const LookupTable table = imageTable(QStringLiteral("SonaRed"));
        return &table;
    }
    case 4: {
        static const LookupTable table = imageTable(QStringLiteral("SonaBright"));
        return &table;
    }
    case 5: {
        static const LookupTable table = hueTable();
        return &table;
    }
    default:
        return nullptr;
    }
}

} // namespace colormaps
