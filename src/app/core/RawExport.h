#pragma once
// The sound that a save in the recorder's raw format writes: one channel (the active one) at
// 500 000 Hz real time. Made from a copy, so the open sound keeps its channels, rate and samples.

#include "sound/SoundContainer.h"

#include <functional>
#include <optional>

namespace rawexport {

inline constexpr int rawSamplerate = 500000;

using Resampler = std::function<void(SoundContainer& sound, int rate)>;

// The active channel of `sound` as a mono sound at 500 000 Hz. A time-expanded sound is taken at
// its real-time rate (samplerate × timeExpansion). No value when the rate must change and no
// resampler is given.
std::optional<SoundContainer> rawExportSound(
    const SoundContainer& sound, const Resampler& resample);

// True when writing `sound` as raw needs a sample-rate conversion.
bool needsResampling(const SoundContainer& sound);

} // namespace rawexport
