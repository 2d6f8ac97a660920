// The waveform strip's envelope (largest sample of each block of 50) over a 60 s recording at
// 500 kHz, as the strip computes it in the background when a sound is opened.

#include "app/overview/WaveEnvelope.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

static void BM_WaveEnvelope(benchmark::State& state)
{
    constexpr double samplerate = 500000;
    const auto count = int64_t(samplerate * 60);
    std::vector<float> samples(static_cast<size_t>(count));
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (auto& v : samples)
        v = noise(rng);
    for (auto _ : state) {
        auto envelope = waveenvelope::blockMaxima(samples.data(), count, 50);
        benchmark::DoNotOptimize(envelope->data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * count * int64_t(sizeof(float)));
    state.counters["realtime_factor"] = benchmark::Counter(
        double(count) / samplerate * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveEnvelope)->Unit(benchmark::kMillisecond);
