#pragma once
// The waveform strip's envelope: the largest (signed) sample of each whole block of `blockSize`
// samples of one channel. Header-only so that the benchmark, which links no widget code, can time
// it. Any thread; `cancelled` is polled between chunks of blocks.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace waveenvelope {

// Samples per value of the waveform strips' envelope.
constexpr int64_t blockSize = 50;

// Blocks start at 0, B, 2B, … while start + B < count: a block ending exactly at the end of the
// channel is not produced, so `count` samples give (count − 1) / B values. Empty for count < 1 or
// blockSize < 1. No value when cancelled.
inline std::optional<std::vector<float>> blockMaxima(const float* samples, int64_t count,
    int64_t blockSize, const std::atomic<bool>* cancelled = nullptr)
{
    std::vector<float> out;
    if (!samples || count < 1 || blockSize < 1)
        return out;
    const int64_t blocks = (count - 1) / blockSize;
    out.resize(size_t(blocks));
    constexpr int64_t chunk = 4096;
    for (int64_t b0 = 0; b0 < blocks; b0 += chunk) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        const int64_t b1 = std::min(blocks, b0 + chunk);
        for (int64_t b = b0; b < b1; ++b) {
            const float* p = samples + b * blockSize;
            // Four independent maxima keep the loop from waiting on one comparison chain.
            float m0 = p[0], m1 = p[0], m2 = p[0], m3 = p[0];
            int64_t i = 0;
            for (; i + 4 <= blockSize; i += 4) {
                m0 = std::max(m0, p[i]);
                m1 = std::max(m1, p[i + 1]);
                m2 = std::max(m2, p[i + 2]);
                m3 = std::max(m3, p[i + 3]);
            }
            for (; i < blockSize; ++i)
                m0 = std::max(m0, p[i]);
            out[size_t(b)] = std::max(std::max(m0, m1), std::max(m2, m3));
        }
    }
    return out;
}

// The largest of each aligned run of 2^k envelope values, for k = 1, 2, …: level k − 1 holds
// ceil(n / 2^k) values, the last of them over a shorter run where n is no multiple of 2^k. A strip
// that draws only every 2^k-th value draws, for value i, peaks[k − 1][i / 2^k]: every value it
// stands for counts, so a short loud call between two drawn values is not lost.
inline std::vector<std::vector<float>> peakLevels(const std::vector<float>& envelope)
{
    std::vector<std::vector<float>> levels;
    const std::vector<float>* below = &envelope;
    while (below->size() > 1) {
        std::vector<float> level((below->size() + 1) / 2);
        for (size_t j = 0; j < level.size(); ++j) {
            const size_t i = 2 * j;
            level[j] = i + 1 < below->size() ? std::max((*below)[i], (*below)[i + 1]) : (*below)[i];
        }
        levels.push_back(std::move(level));
        below = &levels.back();
    }
    return levels;
}

// The largest of the `step` values from `index` (a multiple of `step`, a power of two), from the
// envelope and its peak levels.
inline float peakAt(const std::vector<float>& envelope,
    const std::vector<std::vector<float>>& levels, int64_t index, int64_t step)
{
    int k = 0;
    while ((int64_t(1) << k) < step)
        ++k;
    if (k == 0)
        return envelope[size_t(index)];
    if (size_t(k) > levels.size())
        return levels.empty() ? envelope[size_t(index)] : levels.back().front();
    return levels[size_t(k - 1)][size_t(index >> k)];
}

} // namespace waveenvelope
