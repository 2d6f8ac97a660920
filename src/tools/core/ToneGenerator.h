#pragma once
// The computation behind the tone generator sheet: silence, white noise or a table-driven sine of
// a mono sound's rate, with optional 1000-sample fades, written over the selection or inserted at
// the insert mark. Plain functions; any thread.

#include "sound/SoundContainer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tonegenerator {

// The sheet's tabs, in their order.
enum class ToneKind { silence = 0, whiteNoise = 1, sine = 2 };

struct ToneRequest {
    ToneKind kind = ToneKind::silence;
    double amplitudeWhite = 50; // % of full scale
    double amplitudeSinus = 50; // % of full scale
    int64_t frequencySinus = 0; // Hz
    bool overwrite = true;
    double durationSeconds = 1; // inserting only
    bool fadeIn = false;
    bool fadeOut = false;
};

// The sine's phase step in the 32768-entry table: f / R × 32768 truncated.
int64_t phaseIncrement(int64_t frequency, int samplerate);

// n samples of the request's kind at `samplerate`; none for a sine at or above R / 2 (integer
// division), a negative frequency, an amplitude that is not finite or a kind out of range.
std::optional<std::vector<float>> generateSamples(const ToneRequest& request, int64_t n,
                                                  int samplerate);

// Fades of 1000 samples, applied only when there are more than 2000 samples: the first sample
// becomes 0, the last keeps a thousandth of its value.
void applyFades(std::vector<float>& samples, bool fadeIn, bool fadeOut);

// The length of an inserted sound: duration × rate as 32-bit floats, truncated; none when it is
// not positive, not finite or above 2^31 samples.
std::optional<int64_t> insertLength(double durationSeconds, int samplerate);

struct ToneOutcome {
    int returnCode = 0;                 // 1 applied, 0 nothing generated
    bool beep = false;                  // the user is told with the system beep
    std::optional<SoundContainer> sound; // the changed copy, when something changed
    int64_t insertedAt = 0;             // inserted samples: where and how many (0 when overwriting)
    int64_t insertedCount = 0;
};
// Generates and applies a request to a copy of a mono sound: over the selection (n = its size,
// written from its start and within the sound) or inserted before the insert mark (limited to
// 0 … sampleCount). Overwriting without a selection beeps and gives code 1 with no change; a
// length the memory cannot hold beeps and gives code 0.
ToneOutcome generate(const SoundContainer& sound, const ToneRequest& request,
                     std::optional<int64_t> selectionStart, std::optional<int64_t> selectionSize,
                     int64_t insertMark);

} // namespace tonegenerator
