#pragma once
// The colour-map images compiled into the program (resources/*.png: "SonaGrey", "SonaRed",
// "SonaBright", "NewColors", "colormapbw2") and the colour tables the sonagram renderers derive
// from them.
//
// Everything here is made once per process on first use and only read afterwards, so any thread
// may call these functions at once.

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace colormaps {

// The colour map `name` as an RGBA image with 8-bit components (Format_RGBA8888). A map missing
// from the resources is an installation fault: throws std::runtime_error naming it.
QImage image(const QString& name);

// The colours of levels 0 … 255 (0 loudest): pixel (x, 0) of the map for level x, as opaque
// ARGB32 values. Throws like image(), and when the map is narrower than 256 pixels.
const std::array<uint32_t, 256>& levelColors(const QString& name);

// An interpolating colour table: entries of three 16-bit components, looked up at v · (E − 1).
struct LookupTable {
    std::vector<std::array<uint16_t, 3>> entries;
    // The three outputs (each 0 … 1) for an input v in 0 … 1, interpolated linearly.
    std::array<float, 3> lookup(float v) const;
};

// The table of a MainSonaColorSpace value: 2, 3, 4 the 128-entry tables of "SonaGrey", "SonaRed",
// "SonaBright", 5 the 32-entry hue table; nullptr for every other value.
const LookupTable* lookupTable(int colorSpace);

} // namespace colormaps
