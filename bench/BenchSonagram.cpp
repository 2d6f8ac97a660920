// Sonagram throughput in samples per second: the whole-file overview, a full-resolution range, and
// the bare FFTW transforms of that range's frames (the limit the range render is measured against).

#include "BenchSupport.h"

#include "sound/FFTAnalyzer.h"
#include "sound/PowerSpectrum.h"
#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace {

constexpr double rate = 500000.0;

// Noise with a falling sweep every 100 ms: a recording's worth of varied spectra.
std::vector<float> recording(int64_t count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int64_t i = 0; i < count; ++i) {
        const double t = std::fmod(double(i) / rate, 0.1);
        const double f = 80000.0 - 400000.0 * t;
        samples[size_t(i)] = noise(rng) + (t < 0.005 ? 0.5f * float(std::sin(2.0 * std::numbers::pi * f * t)) : 0.0f);
    }
    return samples;
}

} // namespace

static void BM_OverviewSonagram(benchmark::State& state)
{
    const int64_t count = int64_t(rate) * 60;
    const SoundContainer sound(recording(count), rate);
    SonagramSettings settings;
    settings.planar = false;
    // Plans, window tables and the image's first pages are made by one untimed render.
    const auto plans = benchsupport::preparedPlans({512});
    benchmark::DoNotOptimize(sound.overviewSonagram(512, 5000, settings).constBits());
    for (auto _ : state) {
        QImage image = sound.overviewSonagram(512, 5000, settings);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OverviewSonagram)->Unit(benchmark::kMillisecond);

static void rangeSonagram(benchmark::State& state, bool baseline)
{
    const int64_t count = int64_t(rate);
    const auto samples = recording(count + 2048);
    spectrumkernels::useBaselineKernels(baseline);
    const auto plans = benchsupport::preparedPlans({1024});
    benchmark::DoNotOptimize(
        FFTAnalyzer().greySonagram(samples, 0, count, 1024, int(WindowFunctions::hanning), 0.75f).constBits());
    for (auto _ : state) {
        QImage image = FFTAnalyzer().greySonagram(samples, 0, count, 1024, int(WindowFunctions::hanning), 0.75f);
        benchmark::DoNotOptimize(image.constBits());
    }
    spectrumkernels::useBaselineKernels(false);
    state.SetItemsProcessed(state.iterations() * count);
}

static void BM_RangeSonagram(benchmark::State& state)
{
    rangeSonagram(state, false);
}
BENCHMARK(BM_RangeSonagram)->Unit(benchmark::kMillisecond);

// The same with the 4-lane kernels that serve processors without AVX2 (and, as NEON, arm64).
static void BM_RangeSonagramBaselineKernels(benchmark::State& state)
{
    rangeSonagram(state, true);
}
BENCHMARK(BM_RangeSonagramBaselineKernels)->Unit(benchmark::kMillisecond);

static void BM_FFTOnly(benchmark::State& state)
{
    const int64_t count = int64_t(rate);
    const auto samples = recording(count + 2048);
    PowerSpectrum power(1024);
    for (auto _ : state) {
        for (int64_t pos = 0; pos + 1024 <= count; pos += 256) {
            std::memcpy(power.input(), samples.data() + pos, 1024 * sizeof(float));
            power.transformOnly();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FFTOnly)->Unit(benchmark::kMillisecond);
