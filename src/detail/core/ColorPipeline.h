#pragma once
// The colour pipeline of the detail sonagram: a 256-entry table from a grey level (0 loudest, 255
// silence) to an opaque ARGB colour, built from brightness b, contrast c, gamma power g, a colour map
// and inversion. For a grey level x, with v = x / 255:
//
//   1. colour controls:  v1 = clamp((v − 0.5) × c + 0.5 + b, 0, 1)
//   2. gamma:            v2 = v1 ^ g            (g ≤ 0 leaves v1 unchanged)
//   3. colour map:       the map's colour of level round(v2 × 255) (its pixel (level, 0))
//   4. inversion:        each component becomes 255 − component
//
// Applying the table is one lookup per pixel, so recolouring after a slider change never runs an
// FFT again. Any thread.

#include "sound/DefaultsKey.h"

#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

// Starts as a fresh detail sonagram window shows it (the settings keys' defaults).
struct ColorPipelineSettings {
    float brightness = defaultValue(DefaultsKey::DetailSonaBright).toFloat();
    float contrast = defaultValue(DefaultsKey::DetailSonaContr).toFloat();
    float gamma = defaultValue(DefaultsKey::DetailSonaGamma).toFloat();
    int colorIndex = defaultValue(DefaultsKey::DetailSonaColor).toInt(); // 0 "SonaGrey", 1 "SonaRed", 3 "NewColors", any other "SonaBright"
    bool invert = defaultValue(DefaultsKey::DetailSonaInvert).toBool();
    bool operator==(const ColorPipelineSettings&) const = default;
};

namespace colorpipeline {

// The colour map of a popup index.
QString colorMapName(int colorIndex);
// Steps 1 and 2 for one grey level: the colour-map position 0 … 1.
float mapPosition(uint8_t grey, const ColorPipelineSettings& settings);
// The whole table.
std::array<uint32_t, 256> lookupTable(const ColorPipelineSettings& settings);
// A grey (Format_Grayscale8) image through the table, as Format_ARGB32_Premultiplied; a null image
// when the input is null, when the result cannot be allocated, or when `cancel` is set.
QImage apply(const QImage& grey, const std::array<uint32_t, 256>& table,
    const std::atomic<bool>* cancel = nullptr);

// The per-pixel subtraction that makes call marks stand out: each colour component of `base`
// minus the same component of `overlay` scaled by the overlay's alpha, not below 0; `base` keeps
// its alpha. Both images must have the same size (Format_ARGB32_Premultiplied).
void subtract(QImage& base, const QImage& overlay);

} // namespace colorpipeline
