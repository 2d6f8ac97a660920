/*
 * Turns recorded samples into dB spectra and live colour images. For an image, a schedule fixes
 * the frames, each frame is windowed and transformed, and its dB values, shifted by the window
 * gain and the live gain, pick colours from a 256-entry table. The live gain is the one value the
 * shared instance holds between calls.
 */
#include "sound/FFTAnalyzerRecording.h"

#include "sound/ColorMaps.h"
#include "sound/PowerSpectrum.h"
#include "sound/SonagramSchedule.h"
#include "sound/WindowFunctions.h"

#include <QtGlobal>

#include <cmath>
#include <cstdio>

FFTAnalyzerRecording& FFTAnalyzerRecording::shared()
{
    // Deliberately leaked: the recorder may render until the very end of the process.
    static FFTAnalyzerRecording* instance = new FFTAnalyzerRecording();
    return *instance;
}

FFTAnalyzerRecording::FFTAnalyzerRecording()
{
    // The three frame sizes are planned up front so that the first live image does not wait.
    for (int n : {1024, 512, 256})
        FFTSetupCache::realForward(n);
}

FFTAnalyzerRecording::~FFTAnalyzerRecording()
{
    std::puts("Deinit FFTAnalyzer");
}

std::pair<std::vector<float>, float> FFTAnalyzerRecording::windowFunction(int size, int type)
{
    auto window = windowfunctions::makeWindow(size, type >= 1 && type <= 6 ? type : 0, false);
    const float gain = windowfunctions::gainOf(window);
    return {std::move(window), gain};
}

std::vector<float> FFTAnalyzerRecording::spectrum(std::span<const float> samples, int count)
{
    // A count of 1000 over 700 samples becomes 700, and the spectrum then covers the first 512.
    count = int(std::min<int64_t>(count, int64_t(samples.size())));
    if (count < 2)
        return {};
    PowerSpectrum power(count);
    // Copies power.size() values, not count, because the transform size is rounded down to a power
    // of two. No window is applied.
    std::copy_n(samples.data(), power.size(), power.input());
    std::vector<float> levels(static_cast<size_t>(power.bins()));
    power.compute(levels.data());
    return levels;
}

QImage FFTAnalyzerRecording::liveSonagram(std::span<const float> samples, int64_t start, int64_t length,
                                          int fftSize, int window, float overlap) const
{
    if (fftSize != 256 && fftSize != 512 && fftSize != 1024)
        return {};
    const auto& colors = colormaps::levelColors(QStringLiteral("SonaBright"));
    const sonagram::FrameSchedule s = sonagram::frameSchedule(int64_t(samples.size()), start, length, fftSize,
                                                              fftSize, overlap, sonagram::HopRounding::truncate,
                                                              true);
    if (s.frames == 0)
        return {};
    const auto [w, gain] = windowFunction(fftSize, window);
    // Subtracting this takes the window gain off and adds the live gain: with gain -6 and live
    // gain 10 it is -16, so -60 dB becomes -44.
    const float offset = gain - liveSonaGain();

    QImage image(int(s.frames), s.rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // The loop below starts at bin 1, so row 0 gets its black here.
    image.fill(qRgb(0, 0, 0));
    sonagram::ColumnWriter<uint32_t> writer(reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4,
                                            s.rows, 1);
    sonagram::forEachSpectrum(samples, s, fftSize, w, 0, nullptr, [&](int64_t c, const float* db) {
        uint32_t* column = writer.column(c);
        for (int b = 1; b < s.rows; ++b) {
            const float v = db[b] - offset;
            uint32_t color;
            // NaN fails every comparison, so without this branch the limits below would turn it
            // into level 255 instead of black.
            if (std::isnan(v)) {
                color = qRgb(0, 0, 0);
            } else {
                // Truncates towards zero, flips the sign and limits to 0 … 255, which keeps the
                // table index in range: -44.7 gives 44, 3 gives 0, -300 gives 255.
                float level = -std::trunc(v);
                level = level < 255.0f ? level : 255.0f;
                level = level > 0.0f ? level : 0.0f;
                color = colors[size_t(level)];
            }
            column[b] = color;
        }
    });
    writer.flush();
    return image;
}
