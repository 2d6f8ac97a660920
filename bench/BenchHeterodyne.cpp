// The heterodyne chain of the player sheet (high-pass, oscillator, conversion to 44.1 kHz, low-pass,
// low shelf, limiter) over 10 s of a 500 kHz recording: how many times faster than real time it
// renders. The audio thread must stay far ahead of the output.

#include "audio/core/HeterodyneEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

static void BM_HeterodyneRender(benchmark::State& state)
{
    constexpr int rate = 500000;
    constexpr int seconds = 10;
    auto samples = std::make_shared<std::vector<float>>(size_t(rate) * seconds);
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 42000.0 * double(i) / rate));
    HeterodyneEngine engine(HeterodyneEngine::Kind::Selection);
    engine.setSampleRate(rate);
    engine.setSampleCount(int64_t(samples->size()));
    engine.setSamples(samples);
    engine.setOsziFreq(40000);
    engine.setLoop(true);
    if (!engine.setup()) {
        state.SkipWithError("set-up failed");
        return;
    }
    engine.start();
    std::vector<float> out(size_t(44100) * seconds);
    for (auto _ : state) {
        for (size_t at = 0; at < out.size(); at += 512)
            engine.render(out.data() + at, int64_t(std::min<size_t>(512, out.size() - at)));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples->size()));
}
BENCHMARK(BM_HeterodyneRender)->Unit(benchmark::kMillisecond)->UseRealTime();
