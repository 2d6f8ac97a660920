#include "detail/core/WaveStatistics.h"

#include <algorithm>
#include <cmath>

namespace wavestatistics {

namespace {
// Blocks between cancel checks, so that a long selection stops soon after a newer one arrives.
constexpr size_t block = 1 << 20;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}
} // namespace

std::optional<WaveStats> measure(std::span<const float> channel, std::optional<int64_t> start,
    std::optional<int64_t> size, const std::atomic<bool>* cancel)
{
    const auto n = int64_t(channel.size());
    int64_t first = 0;
    int64_t end = n;
    if (size && *size > 0) {
        first = std::max<int64_t>(0, start.value_or(0));
        end = *size > n - first ? n : first + *size;
    } else if (start && *start > 0) {
        // An insert mark without length measures nothing, not the whole sound.
        return std::nullopt;
    }
    const int64_t len = end - first;
    const int64_t m = len >= 1000 ? 1000 : len - 1;
    if (m <= 0 || cancelled(cancel))
        return std::nullopt;
    const float* p = channel.data() + first;

    WaveStats s;
    float dcSum = 0;
    for (int64_t i = 0; i < m; ++i)
        dcSum += p[i];
    s.dc = dcSum / float(m);

    // Eight independent lanes, so that the loop runs in vector registers; the lanes are combined
    // once per block.
    constexpr int lanes = 8;
    float lo[lanes];
    float hi[lanes];
    std::fill(lo, lo + lanes, p[0]);
    std::fill(hi, hi + lanes, p[0]);
    double squares = 0;
    for (int64_t from = 0; from < len; from += int64_t(block)) {
        if (cancelled(cancel))
            return std::nullopt;
        const int64_t to = std::min<int64_t>(len, from + int64_t(block));
        float sq[lanes] = {};
        int64_t i = from;
        for (; i + lanes <= to; i += lanes) {
            for (int k = 0; k < lanes; ++k) {
                const float v = p[i + k];
                lo[k] = v < lo[k] ? v : lo[k];
                hi[k] = v > hi[k] ? v : hi[k];
                sq[k] += v * v;
            }
        }
        for (; i < to; ++i) {
            const float v = p[i];
            lo[0] = std::min(lo[0], v);
            hi[0] = std::max(hi[0], v);
            sq[0] += v * v;
        }
        for (int k = 0; k < lanes; ++k)
            squares += double(sq[k]);
    }
    s.negPeak = *std::min_element(lo, lo + lanes);
    s.posPeak = *std::max_element(hi, hi + lanes);
    s.rms = float(std::sqrt(squares / double(len)));
    return s;
}

float decibels(float v)
{
    return 20.0f * std::log10(std::fabs(v));
}

} // namespace wavestatistics
