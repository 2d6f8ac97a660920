#pragma once
// What the amplify sheet's three values do to a sound: the factor from the value and its unit,
// and the amplified copy. Plain functions; any thread.

#include "sound/SoundContainer.h"

#include <cstdint>
#include <optional>

namespace amplifyrule {

// Unit item 0: 10^(v / 20) (dB); item 1: v / 100 (percent); any other index: 1.
double amplifyFactor(int unitIndex, float value);

// The amplified copy, or none when nothing is to be done: a factor that is not finite or within
// 0.0001 of ±1. A factor of 0 gives an unchanged copy (the document still counts the change).
std::optional<SoundContainer> amplified(const SoundContainer& sound, bool selectionOnly,
                                        std::optional<int64_t> selectionStart,
                                        std::optional<int64_t> selectionSize, double factor);

} // namespace amplifyrule
