// Wave statistics in samples per second: DC, peaks and RMS of 60 s at 500 kHz, against one plain
// pass that sums every sample of the same range (the memory-bound limit).

#include "detail/core/WaveStatistics.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {
constexpr int64_t count = 500000LL * 60;

const std::vector<float>& minute()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(static_cast<size_t>(count));
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (auto& v : s)
            v = u(rng);
        return s;
    }();
    return samples;
}
} // namespace

static void BM_WaveStats(benchmark::State& state)
{
    const auto& samples = minute();
    for (auto _ : state) {
        auto stats = wavestatistics::measure(samples, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(stats);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WaveStats)->Unit(benchmark::kMillisecond);

static void BM_SampleSweep(benchmark::State& state)
{
    const auto& samples = minute();
    for (auto _ : state) {
        float sum = 0;
        for (const float v : samples)
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SampleSweep)->Unit(benchmark::kMillisecond);
