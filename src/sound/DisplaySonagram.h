#pragma once
// The main window's sonagram of a range, as every picture of the main window is rendered (the
// whole-file overview and the sharp picture of the part in view): grey display levels when the
// colour setting is 0, else coloured by it. Any thread; reads a snapshot only.

#include <QImage>

#include <atomic>
#include <cstdint>

class SoundContainer;
struct SonagramSettings;

namespace displaysonagram {

// `length` samples from `start` of the sound's active channel: grey when settings.colorSpace is 0,
// else coloured by it (the lookup tables when settings.planar, the colour maps otherwise). A null
// image when the channel holds no samples.
QImage render(const SoundContainer& sound, int64_t start, int64_t length, int fftSize, int window, float overlap,
    const SonagramSettings& settings, const std::atomic<bool>* cancel = nullptr);

} // namespace displaysonagram
