/*
 * Chooses one of three FFTAnalyzer renderers for the sound's active channel and hands it the
 * range, window and cancel flag unchanged.
 */
#include "sound/DisplaySonagram.h"

#include "sound/FFTAnalyzer.h"
#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"

namespace displaysonagram {

QImage render(const SoundContainer& sound, int64_t start, int64_t length, int fftSize, int window, float overlap,
    const SonagramSettings& settings, const std::atomic<bool>* cancel)
{
    const auto samples = sound.channel(sound.activeChannel());
    if (samples.empty())
        return {};
    FFTAnalyzer analyzer;
    // Tested first, so colour space 0 gives the grey picture even when planar is set.
    if (settings.colorSpace == 0)
        return analyzer.displaySonagram(samples, start, length, fftSize, window, overlap, settings, cancel);
    // Unlike the other two, this renderer answers failure with a 1 × 1 black image, not a null
    // one.
    if (settings.planar)
        return analyzer.lookupTableSonagram(samples, start, length, fftSize, window, overlap, settings, cancel);
    return analyzer.colorMapSonagram(samples, start, length, fftSize, window, overlap, settings, cancel);
}

} // namespace displaysonagram
