#pragma once
// Cutting a recording down to its calls: everything but each call and a margin of 8 ms on either
// side is removed, and every call's start moves left by what was removed before it. Plain
// functions, any thread.

#include "sound/SoundContainer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace cutintervals {

// One call: its "Startsample" and "Sizesample".
struct CallRange {
    double startSample = 0;
    double sizeSample = 0;
};

struct Plan {
    // The ranges [first, second) removed, in samples of the uncut sound, ascending and disjoint.
    std::vector<std::pair<int64_t, int64_t>> removed;
    // In time order: the samples removed before the first call and after each call inside the
    // sound (the last entry after the last call); 0 where the margins met or overlapped.
    std::vector<int64_t> records;
    // Per call, in the order given: the samples removed before it (its start moves left by this).
    std::vector<int64_t> shifts;
    // The sample count per channel after the cut.
    int64_t newSampleCount = 0;
};

// 8 × (samplerate integer-divided by 1000) samples; 0 for a rate below 1000 Hz.
int64_t margin(int64_t samplerate);

// Plans the cut of a sound of `sampleCount` samples per channel. Calls are taken in time order
// whatever their order in `calls`; calls with no sample inside the sound are left out (without any
// call inside nothing is removed), and ranges never leave 0 … sampleCount.
Plan plan(int64_t sampleCount, int64_t samplerate, const std::vector<CallRange>& calls);

// Removes the plan's ranges from every channel block in one pass. False (and `sound` unchanged)
// when the plan does not fit the sound.
bool apply(SoundContainer& sound, const Plan& plan);

} // namespace cutintervals
