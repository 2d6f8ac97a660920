#pragma once
// The geometry of the call tile, which shows one call large over its own sonagram: the time scale,
// the frequency labels and grid, the range and overlap of the call's sonagram, where the sonagram
// image lies so that its rows meet the frequency axis, and the colouring of that image. Pure
// functions; any thread.

#include "calls/CallMeasurements.h"
#include "sound/DefaultsKey.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace calltile {

// 9 ms for calls shorter than 6 ms, 13 below 10 ms, 25 otherwise (also for negative or NaN sizes).
double msMaxFor(double sizeMs);
// The top of the frequency scale for the range control's segment: 2 → 150, 1 → 100, else 50 kHz.
double maxFrequencyFor(int segment);

// The frequency steps of labels and grid lines alike: `step` kHz (15 for a step below 1) when that
// gives at least 5 lines, otherwise maxFreq / 5 cut to a whole number with 5 lines.
std::vector<int> frequencyLines(double maxFreq, int step);

// The sound range of the call's sonagram.
struct SonagramRange {
    int64_t start = 0;
    int64_t length = 0;
    float overlap = 0;
};
// From "Startsample" and "Sizesample" with a lead of about 3 ms and 10 ms after the call, cut at both
// ends of the sound. None when the rate is not 500 kHz, the call lacks those values, or nothing of
// the range lies in the sound.
std::optional<SonagramRange> sonagramRange(const CallMeasurements& call, double msMax, int samplerate,
    int64_t sampleCount);

// Where the sonagram image of `range` (row 0 the lowest frequency, one column per analysis step of
// `fftSize` × (1 − overlap) samples) lies in a tile of `tileSize` whose scales run to `msMax` and
// `maxFreq` kHz, with the call (from `callStartSample`) drawn from 2 ms: rows meet the frequency
// axis and columns the time axis, a column placed at the centre of its analysis window.
QRectF sonagramRect(const QSize& imageSize, const QSizeF& tileSize, double msMax, double maxFreq,
    int samplerate, const SonagramRange& range, double callStartSample, int fftSize = 1024);

// The settings of the colour pipeline of the tile's sonagram; the keys' defaults until read.
struct Coloring {
    float brightness = defaultValue(DefaultsKey::ExtraSonaViewBrightness).toFloat();
    float contrast = defaultValue(DefaultsKey::ExtraSonaViewContrast).toFloat();
    float gamma = defaultValue(DefaultsKey::ExtraSonaViewGamma).toFloat();
};
// A grey sonagram (Format_Grayscale8) through brightness, contrast and gamma, then the "SonaBright"
// colour map.
QImage colorize(const QImage& grey, const Coloring& coloring);

} // namespace calltile
