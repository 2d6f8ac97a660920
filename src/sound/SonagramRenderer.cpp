// The 8-bit sonagram renderers of FFTAnalyzer: grey, display, classifier and colour map.

#include "sound/FFTAnalyzer.h"

#include "sound/ColorMaps.h"
#include "sound/SonagramSchedule.h"
#include "sound/SonagramSettings.h"

#include <cmath>

namespace {

using sonagram::FrameSchedule;
using sonagram::HopRounding;

// The grey level of a dB value: −v truncated and limited to 0 … 255; NaN gives 0.
inline uint8_t levelOf(float v)
{
    float a = -v;
    a = a < 255.0f ? a : 255.0f;
    a = a > 0.0f ? a : 0.0f; // NaN fails the test and becomes 0
    return uint8_t(a);
}

inline bool spreadApplies(float spread) { return std::abs(spread - 1.0f) > 0.1f; }

FrameSchedule byteSchedule(std::span<const float> samples, int64_t start, std::optional<int64_t> length,
                           int fftSize, float overlap)
{
    return sonagram::frameSchedule(int64_t(samples.size()), start, length, fftSize, fftSize, overlap,
                                   HopRounding::truncate, true);
}

// A grey image of the schedule's size with every byte `fill`; null when it cannot be allocated.
QImage greyCanvas(const FrameSchedule& s, uint8_t fill)
{
    if (s.frames > INT32_MAX)
        return {};
    QImage image(int(s.frames), s.rows, QImage::Format_Grayscale8);
    if (!image.isNull())
        image.fill(fill);
    return image;
}

// Runs the frames of a grey renderer: levels(dB values, out bytes) fills the bytes of rows
// 1 … rows − 1 of one column; row 0 stays white.
template <typename Levels>
QImage renderGrey(std::span<const float> samples, const FrameSchedule& s, int fftSize,
                  const std::vector<float>& window, const std::atomic<bool>* cancel, Levels&& levels)
{
    QImage image = greyCanvas(s, 255);
    if (image.isNull())
        return {};
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<uint8_t> column(static_cast<size_t>(s.rows));
    const bool done = sonagram::forEachSpectrum(samples, s, fftSize, window, 0, cancel,
                                                [&](int64_t c, const float* db) {
        levels(db, column.data());
        uchar* pixel = bits + c;
        for (int r = 1; r < s.rows; ++r)
            pixel[r * stride] = column[size_t(r)];
    });
    return done ? image : QImage();
}

} // namespace

QImage FFTAnalyzer::greySonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                 int window, float overlap, CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};
    const auto w = windowFunction(fftSize, window);
    const float gain = m_lastdBGain;
    const int rows = s.rows;
    return renderGrey(samples, s, fftSize, w, cancel, [gain, rows](const float* db, uint8_t* out) {
        for (int r = 0; r < rows; ++r)
            out[r] = levelOf(db[r] - gain);
    });
}

QImage FFTAnalyzer::displaySonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                    int window, float overlap, const SonagramSettings& settings,
                                    CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};
    const auto w = windowFunction(fftSize, window);
    // The window's gain comes off twice: the overview images were always drawn that way.
    const float offset = m_lastdBGain + settings.dBGain != 0.0f ? 2.0f * m_lastdBGain + settings.dBGain : 0.0f;
    const float spread = spreadApplies(settings.spread) ? settings.spread : 1.0f;
    uint8_t map[256];
    for (int t = 0; t < 256; ++t)
        map[t] = t > settings.cutoff ? 255 : uint8_t(t);
    const int rows = s.rows;
    return renderGrey(samples, s, fftSize, w, cancel, [&, offset, spread, rows](const float* db, uint8_t* out) {
        for (int r = 0; r < rows; ++r)
            out[r] = map[levelOf((db[r] - offset) * spread)];
    });
}

QImage FFTAnalyzer::classifierSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                       int window, float overlap, float spread, const SonagramSettings& settings,
                                       CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};
    const auto w = windowFunction(fftSize, window);
    const float g = m_lastdBGain;
    const float factor = spread > -1.0f ? spread : settings.classifierSpread;
    const float applied = spreadApplies(factor) ? factor : 1.0f;
    const int rows = s.rows;
    // Spread first, then the gain off twice in two steps: the trained models saw exactly this.
    return renderGrey(samples, s, fftSize, w, cancel, [g, applied, rows](const float* db, uint8_t* out) {
        for (int r = 0; r < rows; ++r)
            out[r] = levelOf(db[r] * applied - g - g);
    });
}

QImage FFTAnalyzer::colorMapSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                     int window, float overlap, const SonagramSettings& settings,
                                     CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};

    const std::array<uint32_t, 256>* colors = nullptr;
    if (settings.colorSpace == 2)
        colors = &colormaps::levelColors(QStringLiteral("SonaGrey"));
    else if (settings.colorSpace == 3)
        colors = &colormaps::levelColors(QStringLiteral("SonaRed"));
    else if (settings.colorSpace >= 4)
        colors = &colormaps::levelColors(QStringLiteral("SonaBright"));

    // Every level's colour, the cut-off included, made once per image.
    const int flags = int(settings.redOn) + int(settings.greenOn) + int(settings.blueOn);
    uint32_t palette[256];
    for (int x = 0; x < 256; ++x) {
        if (colors) {
            palette[x] = (*colors)[size_t(x > settings.cutoff ? 255 : x)];
        } else if (x > settings.cutoff || flags == 0) {
            palette[x] = qRgb(255, 255, 255);
        } else if (flags == 1) {
            palette[x] = qRgb(settings.redOn ? 255 : x, settings.greenOn ? 255 : x, settings.blueOn ? 255 : x);
        } else {
            palette[x] = qRgb(x, x, x);
        }
    }

    const auto w = windowFunction(fftSize, window);
    const float offset = m_lastdBGain + settings.dBGain != 0.0f ? 2.0f * m_lastdBGain + settings.dBGain : 0.0f;
    const float spread = spreadApplies(settings.spread) ? settings.spread : 1.0f;

    if (s.frames > INT32_MAX)
        return {};
    QImage image(int(s.frames), s.rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(qRgb(0, 0, 0));
    auto* bits = reinterpret_cast<uint32_t*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    const bool done = sonagram::forEachSpectrum(samples, s, fftSize, w, 0, cancel, [&](int64_t c, const float* db) {
        uint32_t* pixel = bits + c;
        for (int r = 1; r < s.rows; ++r)
            pixel[r * stride] = palette[levelOf((db[r] - offset) * spread)];
    });
    return done ? image : QImage();
}
