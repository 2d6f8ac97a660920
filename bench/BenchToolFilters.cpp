// The graphical filter over a minute at 500 kHz, beside the bare FFT round trips of the same blocks:
// the filter's own work (copying, the gains, the overlap-add) should stay a small part of its cost.

#include "sound/FFTSetupCache.h"
#include "sound/SoundContainer.h"
#include "tools/core/GraphicalFilterEngine.h"
#include "tools/core/TransformPlans.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = 500000;
constexpr int64_t kSeconds = 60;

// Built on the first call and then shared by both benchmarks, so each fetches it before its timed
// loop. It holds 500000 × 60 = 30 000 000 samples.
const SoundContainer& minute()
{
    static const SoundContainer sound = [] {
        SoundContainer::Samples samples(size_t(kRate * kSeconds));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.4 * std::sin(2 * std::numbers::pi * 40000.0 * double(i) / kRate));
        return SoundContainer(std::move(samples), kRate);
    }();
    return sound;
}

// Call after the timed loop, when the iteration count is final. The rate counter divides by
// elapsed time: 10 passes in 2 s give 10 × 60 / 2 = 300 times real time.
void setCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kRate * kSeconds);
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * double(kSeconds), benchmark::Counter::kIsRate);
}

} // namespace

static void BM_GraphicalFilter(benchmark::State& state)
{
    const SoundContainer& sound = minute();
    std::vector<graphicalfilter::Pole> poles {{20000, QStringLiteral("0")}, {30000, QStringLiteral("-99")}};
    const auto curve = graphicalfilter::gainCurve(poles, kRate);
    // A short run on 4096 samples keeps first-use costs out of the timed loop.
    benchmark::DoNotOptimize(graphicalfilter::curveFilter(SoundContainer(SoundContainer::Samples(4096), kRate), curve));
    for (auto _ : state) {
        auto filtered = graphicalfilter::curveFilter(sound, curve);
        benchmark::DoNotOptimize(filtered->soundData()->data());
    }
    setCounters(state);
}
BENCHMARK(BM_GraphicalFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FFTBlocks2048(benchmark::State& state)
{
    const SoundContainer& sound = minute();
    const auto forward = FFTSetupCache::realForward(2048);
    const fftwf_plan inverse = transformplans::inverseReal2048();
    FFTWBuffer<float> buffer {2048};
    // A real transform of 2048 points yields 2048 / 2 + 1 = 1025 complex bins.
    FFTWBuffer<fftwf_complex> spectrum {1025};
    FFTWBuffer<float> out {2048};
    const float* in = sound.soundData()->data();
    const int64_t count = sound.sampleCount();
    for (auto _ : state) {
        // 29 297 blocks per pass; the last copies only 896 samples, and the rest of its 1024
        // places keep the block before, which does not matter for timing.
        for (int64_t i = 0; i < count; i += 1024) {
            std::copy_n(in + i, std::min<int64_t>(1024, count - i), buffer.data() + 512);
            // FFTW's execute calls take a non-const plan but leave it unchanged, hence the cast.
            // The buffers must match the alignment the plans were made for.
            fftwf_execute_dft_r2c(const_cast<fftwf_plan>(forward.get()), buffer.data(), spectrum.data());
            // The inverse may overwrite the spectrum, which the next forward transform refills.
            // Its output stays unscaled, 2048 times the input.
            fftwf_execute_dft_c2r(inverse, spectrum.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_FFTBlocks2048)->Unit(benchmark::kMillisecond)->UseRealTime();
