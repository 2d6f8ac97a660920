// Spectrum of a selection in samples per second: a one-second selection at 500 kHz (one zero-padded
// 524288-point transform with the seven-term window) against the bare transform of that size. The
// spectrum reuses its work space and window, so it should stay within twice the bare transform.

#include "sound/PowerSpectrum.h"
#include "sound/SoundContainer.h"
#include "sound/WindowFunctions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {
constexpr double rate = 500000.0;
constexpr int64_t count = 500000;
constexpr int fftSize = 524288;

std::vector<float> hiss(int64_t n)
{
    std::vector<float> samples(static_cast<size_t>(n));
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (auto& s : samples)
        s = noise(rng);
    return samples;
}
} // namespace

static void BM_SelectionSpectrum(benchmark::State& state)
{
    const SoundContainer sound(hiss(count + 1000), rate);
    const int window = int(WindowFunctions::seventermharris);
    benchmark::DoNotOptimize(sound.spectrum(0, count, window)); // plan and window warmed
    for (auto _ : state) {
        auto spectrum = sound.spectrum(0, count, window);
        benchmark::DoNotOptimize(spectrum->data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SelectionSpectrum)->Unit(benchmark::kMillisecond);

static void BM_SelectionSpectrumFFTOnly(benchmark::State& state)
{
    const auto samples = hiss(fftSize);
    PowerSpectrum power(fftSize);
    power.transformOnly(); // plan warmed
    for (auto _ : state) {
        std::memcpy(power.input(), samples.data(), fftSize * sizeof(float));
        power.transformOnly();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SelectionSpectrumFFTOnly)->Unit(benchmark::kMillisecond);
