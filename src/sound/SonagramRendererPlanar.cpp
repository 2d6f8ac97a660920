// The planar renderers of FFTAnalyzer: values 0 … 1 per pixel (grey) or per colour component
// (lookup tables), bin 0 drawn, window gain left in, hop taken up to the next whole sample.

#include "sound/FFTAnalyzer.h"

#include "sound/ColorMaps.h"
#include "sound/SonagramSchedule.h"
#include "sound/SonagramSettings.h"

#include <cmath>

namespace {

using sonagram::FrameSchedule;
using sonagram::HopRounding;

// 0 … 1 limited; NaN gives 0 (the lower limit comes first, so that NaN fails its test).
inline float unit(float v)
{
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

inline uint8_t byteOf(float unitValue) { return uint8_t(unitValue * 255.0f + 0.5f); }

// The grey planar image of `s`: value −dB/256 per bin, every bin row drawn.
QImage renderPlanarGrey(std::span<const float> samples, const FrameSchedule& s, int fftSize,
                        const std::vector<float>& window, int padOffset, const std::atomic<bool>* cancel)
{
    if (s.frames == 0 || s.frames > INT32_MAX)
        return FFTAnalyzer::fallbackImage();
    QImage image(int(s.frames), s.rows, QImage::Format_Grayscale8);
    if (image.isNull())
        return FFTAnalyzer::fallbackImage();
    sonagram::ColumnWriter<uint8_t> writer(image.bits(), image.bytesPerLine(), s.rows, 0);
    const bool done = sonagram::forEachSpectrum(samples, s, fftSize, window, padOffset, cancel,
                                                [&](int64_t c, const float* db) {
        uint8_t* column = writer.column(c);
        for (int r = 0; r < s.rows; ++r)
            column[r] = byteOf(unit(db[r] * (-1.0f / 256.0f)));
    });
    writer.flush();
    return done ? image : QImage();
}

} // namespace

QImage FFTAnalyzer::planarSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                   int window, float overlap, CancelFlag cancel)
{
    const FrameSchedule s = sonagram::frameSchedule(int64_t(samples.size()), start, length, fftSize, fftSize,
                                                    overlap, HopRounding::ceiling, true);
    if (s.frames == 0)
        return fallbackImage();
    const auto w = windowFunctionWithGain(fftSize, window).first;
    return renderPlanarGrey(samples, s, fftSize, w, 0, cancel);
}

QImage FFTAnalyzer::paddedPlanarSonagram(Samples samples, int64_t start, std::optional<int64_t> length,
                                         int fftSize, int window, float overlap, CancelFlag cancel)
{
    // Frames of w samples at w … 2w − 1 of the N-point buffer; below N = 256 that place would not
    // fit, so the frame is the upper half of the buffer there.
    const int w = fftSize == 256 ? 128 : fftSize < 256 ? fftSize / 2 : 256;
    if (w < 1)
        return fallbackImage();
    const FrameSchedule s = sonagram::frameSchedule(int64_t(samples.size()), start, length, fftSize, w, overlap,
                                                    HopRounding::ceiling, true);
    if (s.frames == 0)
        return fallbackImage();
    const auto win = windowFunctionWithGain(w, window).first;
    return renderPlanarGrey(samples, s, fftSize, win, fftSize < 256 ? fftSize / 2 : w, cancel);
}

QImage FFTAnalyzer::lookupTableSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                        int window, float overlap, const SonagramSettings& settings,
                                        CancelFlag cancel)
{
    const FrameSchedule s = sonagram::frameSchedule(int64_t(samples.size()), start, length, fftSize, fftSize,
                                                    overlap, HopRounding::ceiling, false);
    if (s.frames == 0 || s.frames > INT32_MAX)
        return fallbackImage();
    const auto w = windowFunctionWithGain(fftSize, window).first;
    const float raise = settings.dBGain + 128.0f;
    const float spread = std::abs(settings.spread - 1.0f) > 0.1f ? settings.spread : 1.0f;
    const colormaps::LookupTable* table = colormaps::lookupTable(settings.colorSpace);

    QImage image(int(s.frames), s.rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return fallbackImage();
    // Colour spaces without a table leave the colour planes empty: black.
    image.fill(qRgb(0, 0, 0));
    if (!table)
        return image;
    sonagram::ColumnWriter<uint32_t> writer(reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4,
                                            s.rows, 0);
    const bool done = sonagram::forEachSpectrum(samples, s, fftSize, w, 0, cancel, [&](int64_t c, const float* db) {
        uint32_t* column = writer.column(c);
        for (int r = 0; r < s.rows; ++r) {
            const auto rgb = table->lookup(unit((db[r] + raise) * spread * (1.0f / 256.0f)));
            column[r] = qRgb(byteOf(rgb[0]), byteOf(rgb[1]), byteOf(rgb[2]));
        }
    });
    writer.flush();
    return done ? image : QImage();
}
