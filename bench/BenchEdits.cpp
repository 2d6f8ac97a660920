// Sample edits: converting a minute of a 500 kHz recording to 50 kHz, and the filters over it.

#include "sound/SoundContainer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

// 60 s of a 10 kHz tone with a slow sweep on top at 500 kHz, mono.
const SoundContainer& minuteAt500k()
{
    // Built at the first call and kept for the whole run. Each benchmark fetches it before its
    // loop, so computing the 30 million samples is never timed.
    static const SoundContainer sound = [] {
        const int rate = 500000;
        SoundContainer::Samples samples(size_t(rate) * 60);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / rate;
            // The phase grows with 500 t², so the sweep's momentary frequency is 20 000 + 1000 t:
            // it climbs from 20 kHz to 80 kHz over the minute. The two amplitudes add up to at
            // most 0.5, well within full scale.
            samples[i] = float(0.4 * std::sin(2 * std::numbers::pi * 10000 * t)
                + 0.1 * std::sin(2 * std::numbers::pi * (20000 + 500 * t) * t));
        }
        return SoundContainer(std::move(samples), rate);
    }();
    return sound;
}

} // namespace

static void BM_Resample500to50(benchmark::State& state)
{
    const SoundContainer& source = minuteAt500k();
    for (auto _ : state) {
        SoundContainer sound = source; // shares the samples; resample installs a new buffer
        benchmark::DoNotOptimize(sound.resample(50000));
        benchmark::DoNotOptimize(sound.soundData()->data());
    }
    // Counts the 30 million samples read, not the roughly 3 million that remain at 50 kHz.
    state.SetItemsProcessed(state.iterations() * source.sampleCount());
    // Each iteration converts 60 s of sound, so one that takes half a second gives a factor of
    // 120.
    state.counters["realtime_factor"]
        = benchmark::Counter(double(state.iterations()) * 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample500to50)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ButterworthLowPass(benchmark::State& state)
{
    const SoundContainer& source = minuteAt500k();
    for (auto _ : state) {
        // A new copy for each pass, so that the filter starts from the original signal and not
        // from its own output.
        SoundContainer sound = source;
        // 150 kHz lies above the whole signal, which ends at 80 kHz, and below half the sampling
        // rate, 250 kHz.
        benchmark::DoNotOptimize(sound.butterworthLowPass(150000));
    }
    state.SetItemsProcessed(state.iterations() * source.sampleCount());
}
BENCHMARK(BM_ButterworthLowPass)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_BiquadHighPass(benchmark::State& state)
{
    const SoundContainer& source = minuteAt500k();
    for (auto _ : state) {
        SoundContainer sound = source;
        benchmark::DoNotOptimize(sound.highPass(10000, 1.0));
    }
    state.SetItemsProcessed(state.iterations() * source.sampleCount());
}
BENCHMARK(BM_BiquadHighPass)->Unit(benchmark::kMillisecond)->UseRealTime();
