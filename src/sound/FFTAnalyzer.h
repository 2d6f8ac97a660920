#pragma once
// FFTAnalyzer: dB spectra, window functions and sonagram images of a sample array.
//
// A new analyzer is made for each spectrum, estimate or image and used by one thread at a time
// (any thread). It shares only the read-only colour maps and the FFT plan cache. Making one loads
// the three colour maps; a map missing from the resources throws std::runtime_error.
//
// "samples" is the caller's array (for the container, a channel of its sample snapshot) and
// "start" an index into it. Images: row r holds bin r (frequency r · samplerate / N), column c the
// c-th frame; the caller flips them for display. A null QImage means "no image". The long renders
// take an optional cancel flag, checked every few frames; a cancelled render gives no image.

#include "sound/WindowFunctions.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct SonagramSettings;

class FFTAnalyzer {
public:
    using Samples = std::span<const float>;
    using CancelFlag = const std::atomic<bool>*;

    FFTAnalyzer();

    // Gain in dB of the window made last by windowFunction(); 0 at creation.
    float lastdBGain() const { return m_lastdBGain; }
    void setLastdBGain(float gain) { m_lastdBGain = gain; }

    // The window of `size` points for types 1 … 8 (other numbers, 9 included: rectangular); stores
    // its gain in lastdBGain().
    std::vector<float> windowFunction(int size, int type);

    // The N/2 dB values of the frame samples[start … start + N − 1], window gain left in. None
    // when N is below 2, a given length is 0, or the frame does not lie within the samples.
    std::optional<std::vector<float>> spectrum(Samples samples, int64_t start, std::optional<int64_t> length,
                                               int fftSize, int window);
    // The spectrum of `length` samples centred in a zero frame of the next power of two (at least
    // 2), the window spanning the zeros, its gain taken off. None without a length, for a length of
    // 0 or a negative start.
    std::optional<std::vector<float>> paddedSpectrum(Samples samples, int64_t start, std::optional<int64_t> length,
                                                     int window);
    // Half the period, in samples, of the loudest bin of one rectangular spectrum: N / (2k); 0 when
    // there is none.
    float dominantPeriod(Samples samples, int64_t start, int64_t length);

    // --- 8-bit renderers (Format_Grayscale8 / Format_ARGB32_Premultiplied), truncated hop, at most
    // 30000 columns.
    // Grey levels −dB (window gain taken off once), row 0 white.
    QImage greySonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize, int window,
                        float overlap, CancelFlag cancel = nullptr);
    // The main window's grey image: window gain taken off twice plus the dB gain, spread, cut-off.
    QImage displaySonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize, int window,
                           float overlap, const SonagramSettings& settings, CancelFlag cancel = nullptr);
    // The main window's colour image: the display levels coloured by a colour map or the channel
    // flags; row 0 black.
    QImage colorMapSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                            int window, float overlap, const SonagramSettings& settings,
                            CancelFlag cancel = nullptr);
    // The classifier models' image: spread (above −1, else settings.classifierSpread), then the
    // window gain taken off twice; no user gain or cut-off.
    QImage classifierSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                              int window, float overlap, float spread, const SonagramSettings& settings,
                              CancelFlag cancel = nullptr);

    // --- Planar renderers (ceiling hop, bin 0 drawn, no gain taken off). Never null: a fallback
    // 1 × 1 black image stands in. Grey as Format_Grayscale8, colour as
    // Format_ARGB32_Premultiplied, each level rounded from its 0 … 1 value.
    // Colour through the interpolating table of settings.colorSpace; no column cap.
    QImage lookupTableSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                               int window, float overlap, const SonagramSettings& settings,
                               CancelFlag cancel = nullptr);
    // Grey −dB/256 limited to 0 … 1.
    QImage planarSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize, int window,
                          float overlap, CancelFlag cancel = nullptr);
    // As planarSonagram, each frame of w = 256 samples (128 for N = 256, N/2 below) zero-padded to N
    // at positions w … 2w − 1.
    QImage paddedPlanarSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                int window, float overlap, CancelFlag cancel = nullptr);

    // The shared fallback of the planar renderers: 1 × 1, grey 0.
    static QImage fallbackImage();

    const QImage& imageGrey() const { return m_imageGrey; }
    const QImage& imageRed() const { return m_imageRed; }
    const QImage& imageBright() const { return m_imageBright; }

private:
    std::optional<std::vector<float>> paddedSpectrumOfSize(Samples samples, int64_t start, int64_t count, int n,
                                                           int window);

    float m_lastdBGain = 0.0f;
    QImage m_imageGrey;
    QImage m_imageRed;
    QImage m_imageBright;
};
