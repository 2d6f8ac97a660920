// Opening a recording up to its finished overview: a 60 s WAVE at 500 kHz (written once by the
// benchmark) is read, and its whole-file overview sonagram and waveform envelope are made, as the
// sound window does when the file is opened.

#include "BenchSupport.h"

#include "app/overview/WaveEnvelope.h"
#include "sound/SoundContainer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <random>
#include <variant>
#include <vector>

static void BM_OpenToOverview(benchmark::State& state)
{
    constexpr double samplerate = 500000;
    constexpr double seconds = 60;
    const auto count = int64_t(samplerate * seconds);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("minute.wav"));
    {
        std::vector<float> samples(size_t(count), 0.0f);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (auto& v : samples)
            v = noise(rng);
        // A 5 ms sweep 80 → 40 kHz every 100 ms.
        for (int64_t onset = 0; onset + 2500 < count; onset += 50000)
            for (int64_t j = 0; j < 2500; ++j) {
                const double t = double(j) / samplerate;
                const double phase = 2 * M_PI * (80000 * t - 40000 * t * t / (2 * 0.005));
                samples[size_t(onset + j)] += 0.3f * float(std::sin(phase));
            }
        SoundContainer sound(std::move(samples), samplerate);
        if (!sound.write(path, FileTypes::windows_wave, samplerate)) {
            state.SkipWithError("could not write the recording");
            return;
        }
    }
    const SonagramSettings settings;
    // The overview's 256-point plan is made once per process; opening a file does not make it.
    const auto plans = benchsupport::preparedPlans({256});
    for (auto _ : state) {
        auto loaded = SoundContainer::load(path);
        auto* sound = std::get_if<SoundContainer>(&loaded);
        if (!sound) {
            state.SkipWithError("could not read the recording");
            return;
        }
        const QImage image = sound->overviewSonagram(256, 1000, settings);
        const auto& data = *sound->soundData();
        auto envelope = waveenvelope::blockMaxima(data.data(), sound->sampleCount(), 50);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::DoNotOptimize(envelope->data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["realtime_factor"]
        = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenToOverview)->Unit(benchmark::kMillisecond)->UseRealTime();
