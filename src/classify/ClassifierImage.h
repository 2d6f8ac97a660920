#pragma once
// The classifier image: the standard 512 × 512 picture of one call that the image models judge.
// A grey sonagram (FFT 1024, seven-term Blackman–Harris, hop 16 or 32) of a window around the call
// goes through three 8-bit filters (colour controls, gamma, colour map "colormapbw2") and is drawn
// centred, high frequencies at the top, into a white bitmap.
//
// Free functions without state; any thread may call them. Settings come in as a struct read once
// by the caller (ClassifierImageSettings::fromStore).

#include "sound/DefaultsKey.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

class SettingsStore;
class SoundContainer;

struct ClassifierImageSettings {
    float brightness = defaultValue(DefaultsKey::ExtraSonaViewBrightness).toFloat();
    float contrast = defaultValue(DefaultsKey::ExtraSonaViewContrast).toFloat();
    float gamma = defaultValue(DefaultsKey::ExtraSonaViewGamma).toFloat();
    float baseSpread = 1.0f;     // CoreMLSonaSpread: the spread of every first sonagram
    bool autoCorrect = false;    // CoreMLSonaSpreadAutoCorrect: the container's automatic correction

    // Reads the five keys; a missing "ExtraSonaView" key gets its default written back.
    static ClassifierImageSettings fromStore(SettingsStore& store);
};

namespace classifier {

inline constexpr int imageSize = 512;
inline constexpr int fftSize = 1024;
inline constexpr int windowType = 6;
inline constexpr float overlapFine = 0.984375f;  // hop of 16 samples
inline constexpr float overlapCoarse = 0.96875f; // hop of 32 samples, long windows of the container
inline constexpr int qualityLow = 450;
inline constexpr int qualityHigh = 5000;

struct SoundWindow {
    int64_t start = 0;
    int64_t length = 0;
    bool operator==(const SoundWindow&) const = default;
};

// The window around a call or selection of `size` samples at `start`: 2500 samples before it (not
// before 0) and 2500 after, ending one sample before the end when it would run past it. None when
// a value is not finite, the size is negative, the start lies past the end or nothing is left.
std::optional<SoundWindow> classifierSoundWindow(double start, double size, int64_t sampleCount);

// The container's overlap for a window: hop 16 below 8001 samples, hop 32 from there on.
float containerOverlap(int64_t windowLength);

// Count of pixels of a grey sonagram with levels 80 … 127; −1 for an image that gives no pixels.
int sonaImageQuality(const QImage& sonagram);
inline bool qualityInBand(int quality) { return quality >= qualityLow && quality <= qualityHigh; }

// One filter of the chain: its name and what it does to the level v (0 … 1, 0 loud):
//   "colorControls": v = (v − 0.5) · contrast + 0.5 + brightness, limited to 0 … 1
//   "colorGamma":    v = v ^ power
//   "colorMap":      the colour of pixel (round(v · 255), 0) of the map image
struct ClassifierFilter {
    QString name;
    float brightness = 0, contrast = 1, power = 1;
    std::array<QRgb, 256> gradient {}; // colorMap only
};

// The three filters in chain order, configured from the settings.
std::array<ClassifierFilter, 3> classifierImageFilters(const ClassifierImageSettings& settings);

// The colour of every grey level 0 … 255 after the whole chain, rounded to 8 bits per step.
std::array<QRgb, 256> chainColors(std::span<const ClassifierFilter> filters);

// Draws the rectangle `rect` of a grey sonagram (row 0 the lowest bin) through the chain into
// `bitmap` (imageSize wide): mirrored so that frequency rises upward, one pixel per column,
// centred at x = 256 − width / 2; columns outside the bitmap are cut off.
void drawClassifierImage(QImage& bitmap, const QImage& sonagram, const QRect& rect,
                         std::span<const ClassifierFilter> filters);

// A white imageSize × imageSize bitmap (ARGB32 premultiplied) with the whole sonagram drawn.
QImage renderClassifierImage(const QImage& sonagram, const ClassifierImageSettings& settings);

// The grey sonagram of a window of `samples` with the classifier's parameters; a spread of −1 (or
// less) means the base spread of the settings. Null when the window holds no complete frame.
QImage classifierSonagram(std::span<const float> samples, const SoundWindow& window, float overlap,
                          float spread, const ClassifierImageSettings& settings);

// The samples a classifier image of `sound` is made from: its active channel, where calls are found.
std::span<const float> classifierSamples(const SoundContainer& sound);

// The scale of a classifier image in real time: kHz per row (one FFT bin) and ms per column (one
// hop). The image carries it in its text, so the image models can see calls of every rate at one
// scale; an image without it is taken as it is.
struct ImageAxes {
    double kHzPerRow = 0;
    double msPerColumn = 0;
};
ImageAxes imageAxesFor(int64_t realTimeRate, float overlap);
void setImageAxes(QImage& image, const ImageAxes& axes);
std::optional<ImageAxes> imageAxes(const QImage& image);

} // namespace classifier
