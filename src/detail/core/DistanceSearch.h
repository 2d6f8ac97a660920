#pragma once
// Distance of a calling bat from the microphone: the distance at which spherical spreading and
// atmospheric absorption bring an assumed source level down to the received level, and the per-call
// levels it starts from. Shared by the distance plot and the distance bars of the sound window.
// Any thread.

#include "calls/CallMeasurements.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace distancesearch {

// Where the search gives up, in m: far beyond anything a microphone hears.
inline constexpr float maximumDistance = 1000.0f;

// The source level (dB) the in-window distance bars assume while none is stored.
inline constexpr float inWindowSourceLevel = 120.0f;

// Absorption in dB/m: 0.2 up to 30 kHz, 1.0 above.
float absorption(float frequencyKHz);

// The received level of a call: its level (dB re full scale) plus the detector's full scale (dB SPL).
// 0.5 m when SL ≤ RL; otherwise the first d of 1.0, 1.5, 2.0 … m with
// SL − (α × d + 20 × log10(d / 0.1)) ≤ RL, at most maximumDistance (single precision). None for a
// level that is not finite.
std::optional<float> distance(float sourceLevel, float receivedLevel, float alpha);

// A call's [level, frequency]: level = 20 × log10 of half the sum of |min| and max of its samples of
// `channel` (dB re full scale), frequency = identData "FMod" (kHz) or, without it, the dominant
// frequency of its samples from `dominantPeriod` (half a period in samples). None without
// "Startsample"/"Sizesample", for a range not inside the channel, or a level that is not finite.
std::optional<std::array<float, 2>> callLevels(const CallMeasurements& call, std::span<const float> channel,
    int samplerate, int timeExpansion, float dominantPeriod);

// The sample range of a call, when it lies inside a channel of `count` samples.
struct CallRange {
    int64_t start = 0;
    int64_t length = 0;
};
std::optional<CallRange> callRange(const CallMeasurements& call, int64_t count);

// Axis of the distance plot: n = item + 1 parts; lines and labels 10 × k at k × H / n for k = 1 … n − 1.
struct AxisLine {
    double y = 0;
    int label = 0;
};
std::vector<AxisLine> plotAxis(int yAxisItem, double height);

// The error bar of one call in the plot: the three distances for SL − 3, SL and SL + 3.
struct Column {
    size_t index = 0;
    float low = 0;  // d(SL − 3)
    float mid = 0;  // d(SL)
    float high = 0; // d(SL + 3)
};
// One column per call with finite levels; calls without levels leave their column empty.
std::vector<Column> plotColumns(std::span<const CallMeasurements> calls, float sourceLevel, float fullScale);

// The in-window bars: x of each call from the visible start in the overview's scale, its distance
// at SL; calls before the visible start or without levels are left out, the first call after the
// visible end ends the list.
struct Bar {
    double x = 0;
    float distance = 0;
};
std::vector<Bar> windowBars(std::span<const CallMeasurements> calls, int64_t visibleStart,
    int64_t visibleCount, int64_t sampleCount, double overviewWidth, float sourceLevel, float fullScale);

} // namespace distancesearch
