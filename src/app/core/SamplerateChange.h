#pragma once
// A change of a sound's sample rate: the typed rate is checked, the samples are converted to it
// when asked (or only relabelled) and the time expansion follows the new rate. Works on a copy, so
// a background job can run it on a snapshot while the window still draws the old sound.

#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sampleratechange {

// The rates a user may give (Hz); outside them a rate divides by zero or makes a huge resample.
inline constexpr int64_t minimumRate = 1000;
inline constexpr int64_t maximumRate = 10000000;

// A typed rate: a whole number of Hz within the range above (surrounding blanks ignored); none for
// anything else.
std::optional<int> parseRate(const QString& text);
// The message for a rate that parseRate refuses.
QString invalidRateMessage(const QString& text);

// After a change by the user the factor is 10 below 192 000 Hz and 1 from there on (unlike the rule
// a file is loaded with, rates below 44 100 Hz get 10 as well).
int timeExpansionAfterChange(int64_t rate);

// Converts `sound` to `rate` Hz (resampleOn) or relabels it; none when the rate is out of range or
// the conversion failed. `resample` converts in place and says whether it could.
using Resampler = std::function<bool(SoundContainer& sound, int rate)>;
std::optional<SoundContainer> apply(
    SoundContainer sound, int rate, bool resampleOn, const Resampler& resample);

// The factor that takes a sample position of a sound converted from `fromRate` to `toRate` Hz to
// the same time in the converted sound; 1 when either rate is not above 0.
double positionScale(int64_t fromRate, int64_t toRate);
// A sample position or length times `scale`, to the nearest whole sample; none stays none.
std::optional<int64_t> scaledPosition(std::optional<int64_t> samples, double scale);
// Moves every sample-valued field of the calls ("Startsample", "Sizesample") by `scale`, to the
// nearest whole sample. The values in ms and kHz and the curve stay: the time a call covers and
// its frequencies do not change when its samples are converted.
void rescaleCalls(std::vector<CallMeasurements>& calls, double scale);

} // namespace sampleratechange
