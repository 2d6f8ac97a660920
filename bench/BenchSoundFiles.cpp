// Loading a minute of a 500 kHz mono recording: the recorder's raw format and 16-bit WAVE. Both
// should run at memory speed (bytes per second of file), not at a per-sample-call speed.

#include "sound/SoundContainer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int kRate = 500000;
constexpr int64_t kFrames = int64_t(kRate) * 60;

// One minute of a 40 kHz tone with some noise, made once for the run.
const SoundContainer& minuteOfSound()
{
    static const SoundContainer sound = [] {
        std::vector<float> samples(static_cast<size_t>(kFrames));
        uint32_t noise = 1;
        for (int64_t i = 0; i < kFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            samples[size_t(i)]
                = 0.4f * float(std::sin(2 * std::numbers::pi * 40000.0 * double(i) / kRate))
                + 0.05f * (float(noise >> 8) / float(1 << 24) - 0.5f);
        }
        return SoundContainer(std::move(samples), kRate);
    }();
    return sound;
}

QString benchFile(FileTypes type)
{
    static QTemporaryDir dir;
    const QString path = dir.path()
        + (type == FileTypes::nocturo_raw ? QStringLiteral("/minute.raw")
                                          : QStringLiteral("/minute.wav"));
    if (!QFile::exists(path))
        minuteOfSound().write(path, type, double(kRate));
    return path;
}

void loadLoop(benchmark::State& state, FileTypes type)
{
    const QString path = benchFile(type);
    const int64_t bytes = QFile(path).size();
    if (bytes <= 0) {
        state.SkipWithError("could not write the benchmark file");
        return;
    }
    for (auto _ : state) {
        auto result = SoundContainer::load(path);
        if (!std::holds_alternative<SoundContainer>(result)) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(std::get<SoundContainer>(result).soundData()->data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * double(kFrames) / kRate, benchmark::Counter::kIsRate);
}

} // namespace

static void BM_LoadRaw(benchmark::State& state)
{
    loadLoop(state, FileTypes::nocturo_raw);
}
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LoadWave16(benchmark::State& state)
{
    loadLoop(state, FileTypes::windows_wave);
}
BENCHMARK(BM_LoadWave16)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
double statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').first().toDouble();
    return 0;
}

} // namespace

// Saving the minute as 16-bit WAVE; "extra_copies" is the memory the save takes beyond the sound
// itself at its peak, in copies of the float samples (the writer converts block by block: ~0).
static void BM_SaveWave16(benchmark::State& state)
{
    const SoundContainer& sound = minuteOfSound();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.wav"));
    double extra = 0;
    for (auto _ : state) {
        // Resets the peak resident size (VmHWM) to the current one.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const double before = statusKiB("VmRSS:");
        if (!sound.write(path, FileTypes::windows_wave, double(kRate))) {
            state.SkipWithError("save failed");
            return;
        }
        extra = std::max(extra, statusKiB("VmHWM:") - before);
    }
    state.SetBytesProcessed(state.iterations() * kFrames * 2);
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * double(kFrames) / kRate, benchmark::Counter::kIsRate);
    state.counters["extra_copies"] = extra * 1024.0 / (double(kFrames) * sizeof(float));
}
BENCHMARK(BM_SaveWave16)->Unit(benchmark::kMillisecond)->UseRealTime();
