#pragma once
// The colouring of the selected part of the overview sonagram: in linear light, brightness
// +0.32015 and contrast 1.70218 around mid-grey, then a gamma of power 0.6, then the luminance
// looked up in a colour-map gradient. Pure functions; any thread.

#include <QImage>
#include <QRgb>

#include <array>

namespace selectioncoloring {

inline constexpr double brightness = 0.32015;
inline constexpr double contrast = 1.70218;
inline constexpr double gammaPower = 0.6;

// One sRGB-encoded component (0 … 1), decoded to linear light, through the brightness/contrast
// and gamma stages.
double toneCurve(double value);

// 256 colours sampled along the middle row of `gradient`, left to right; a built-in bright gradient
// when `gradient` is null.
std::array<QRgb, 256> gradientTable(const QImage& gradient);

// The coloured picture of `crop` (grey or colour); a null image for a null crop.
QImage colorize(const QImage& crop, const std::array<QRgb, 256>& table);

} // namespace selectioncoloring
