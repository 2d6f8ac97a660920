// Detail sonagram throughput in samples per second: one second at 500 kHz with FFT size 1024,
// overlap "93.75" and the seven-term window, rendered and coloured into the shown image, against the
// bare transforms of the same frames.

#include "detail/core/ColorPipeline.h"
#include "detail/core/DetailSonagramMath.h"
#include "sound/PowerSpectrum.h"
#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"
#include "sound/WindowFunctions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {
constexpr double rate = 500000.0;
constexpr int64_t count = 500000;
constexpr int fftSize = 1024;

// White noise with a fixed seed, so each run and both benchmarks work on the same samples.
std::vector<float> hiss(int64_t n)
{
    std::vector<float> samples(static_cast<size_t>(n));
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (auto& s : samples)
        s = noise(rng);
    return samples;
}
} // namespace

static void BM_DetailSonagram(benchmark::State& state)
{
    // The 4096 samples beyond the rendered range leave room for a whole frame of 1024 that starts
    // at the last sample of the range.
    const SoundContainer sound(hiss(count + 4096), rate);
    const float overlap = detailsonagram::overlapFromTitle(QStringLiteral("93.75"));
    const SonagramSettings settings;
    const auto table = colorpipeline::lookupTable(ColorPipelineSettings {});
    const int window = int(WindowFunctions::seventermharris);
    // One rendering before timing keeps the costs of a first use out of the measured iterations.
    benchmark::DoNotOptimize(sound.rangeSonagram(0, count, fftSize, window, false, overlap, settings).bits());
    for (auto _ : state) {
        const QImage grey = sound.rangeSonagram(0, count, fftSize, window, false, overlap, settings);
        QImage shown = colorpipeline::apply(grey, table);
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DetailSonagram)->Unit(benchmark::kMillisecond);

static void BM_DetailSonagramFFTOnly(benchmark::State& state)
{
    const auto samples = hiss(count + 4096);
    // The overlap is a fraction of the frame: 0.75 would give a hop of 256 samples. It must stay
    // far enough below 1 for the hop to be at least one sample, or the loop over the frames would
    // not advance.
    const int hop = int((1.0f - detailsonagram::overlapFromTitle(QStringLiteral("93.75"))) * float(fftSize));
    PowerSpectrum power(fftSize);
    power.transformOnly();
    for (auto _ : state) {
        // Only whole frames within the first `count` samples are transformed, so the last one
        // starts at 498 976 or earlier.
        for (int64_t pos = 0; pos + fftSize <= count; pos += hop) {
            // The samples go in as they are, with no window applied here and no colouring
            // afterwards.
            std::memcpy(power.input(), samples.data() + pos, fftSize * sizeof(float));
            power.transformOnly();
        }
        benchmark::ClobberMemory();
    }
    // Counts samples of sound, not frames, so overlapping samples count once and the rate compares
    // directly with BM_DetailSonagram.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DetailSonagramFFTOnly)->Unit(benchmark::kMillisecond);
