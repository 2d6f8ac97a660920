#pragma once
// Level figures of a range of one channel: the DC offset (mean of at most its first 1000 samples),
// the negative and positive peaks and the RMS level, as fractions of full scale (1.0). Any thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

struct WaveStats {
    float dc = 0;
    float negPeak = 0;
    float posPeak = 0;
    float rms = 0;
};

namespace wavestatistics {

// The figures of `channel` (one channel's block) over the selection: from `start` for `size`
// samples, cut at the end of the block; the whole block when there is no selection (no size, or a
// size of 0, at start 0 or none). A start of 0 with a size is a selection like any other; a start
// above 0 without a size (an insert mark) measures nothing. The DC offset takes the mean of
// m = 1000 samples from ranges of 1000 or more, else of len − 1. None for fewer than 2 samples,
// a start beyond the end, or when `cancel` is set.
std::optional<WaveStats> measure(std::span<const float> channel, std::optional<int64_t> start,
    std::optional<int64_t> size, const std::atomic<bool>* cancel = nullptr);

// 20 × log10(|v|): −∞ for 0.
float decibels(float v);

} // namespace wavestatistics
