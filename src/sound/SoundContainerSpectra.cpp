// SoundContainer: spectra and sonagram requests on the active channel.

#include "sound/SoundContainer.h"

#include "sound/DisplaySonagram.h"
#include "sound/FFTAnalyzer.h"
#include "sound/SonagramSettings.h"

#include <QImage>

#include <cmath>

// A channel without samples gives no value at all, so callers can tell "nothing to analyse" from a
// computed spectrum.
std::optional<std::vector<float>> SoundContainer::spectrum(int64_t start, std::optional<int64_t> length,
                                                          int window) const
{
    const auto samples = channel(m_activeChannel);
    if (samples.empty())
        return std::nullopt;
    return FFTAnalyzer().paddedSpectrum(samples, start, length, window);
}

float SoundContainer::dominantPeriod(int64_t start, int64_t length) const
{
    const auto samples = channel(m_activeChannel);
    if (samples.empty())
        return 0.0f;
    return FFTAnalyzer().dominantPeriod(samples, start, length);
}

QImage SoundContainer::rangeSonagram(int64_t start, int64_t length, int fftSize, int window, bool zeroPadded,
                                     float overlap, const SonagramSettings& settings,
                                     const std::atomic<bool>* cancel) const
{
    const auto samples = channel(m_activeChannel);
    if (samples.empty())
        return {};
    FFTAnalyzer analyzer;
    // The zeroPadded choice counts only for planar output; the grey sonagram is made the same way
    // whether it is set or not.
    if (settings.planar) {
        return zeroPadded ? analyzer.paddedPlanarSonagram(samples, start, length, fftSize, window, overlap, cancel)
                          : analyzer.planarSonagram(samples, start, length, fftSize, window, overlap, cancel);
    }
    return analyzer.greySonagram(samples, start, length, fftSize, window, overlap, cancel);
}

QImage SoundContainer::overviewSonagram(double fftSizeHint, double width, const SonagramSettings& settings,
                                        const std::atomic<bool>* cancel) const
{
    // The hint picks one of three sizes: 200 gives 256, 300 gives 512, 600 gives 1024. A NaN hint
    // fails both comparisons and gives 256.
    const int n = fftSizeHint > 512 ? 1024 : fftSizeHint > 256 ? 512 : 256;
    const auto samples = channel(m_activeChannel);
    // Written as !(width > 0.0) so that NaN is turned away along with zero and negative widths,
    // before the division below.
    if (samples.empty() || !(width > 0.0) || !std::isfinite(width))
        return {};
    // One frame per pixel: the hop (1 − overlap) · N comes out at about sampleCount / width.
    const float samplesPerPixel = float(double(m_header.sampleCount) / width);
    // With 1,024,000 samples over 2000 pixels and n = 1024, a pixel covers 512 samples and the
    // overlap is 0.5. At 250 pixels it covers 4096 samples and the overlap is -3: frames then lie
    // apart and skip samples.
    const float overlap = 1.0f - samplesPerPixel / float(n);
    return displaysonagram::render(*this, 0, m_header.sampleCount, n, int(WindowFunctions::flattop), overlap, settings,
        cancel);
}
