// Batch call finding over a night's folder: 250 and 4 000 short recordings (50 ms at 500 kHz, one
// 80 → 40 kHz sweep of 5 ms in noise) in one folder, the whole run of the browser's batch on one
// thread. Every recording gets a calls file and a table, so the folder ends with three times as
// many entries. ms_per_recording must stay flat as the folder grows: a cost per save that reads
// the folder makes the run quadratic.

#include "app/core/FirstLaunchSettings.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchRunner.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>

namespace {

constexpr int kRate = 500000;

// 50 ms of noise (RMS 0.001) with one sweep of 5 ms and amplitude 0.5 from 20 ms on.
std::vector<float> shortRecording()
{
    std::vector<float> samples(size_t(kRate / 20));
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    for (float& v : samples)
        v = noise(rng);
    const int64_t onset = kRate / 50;
    const int64_t length = kRate / 200;
    const double k = (40000.0 - 80000.0) / 0.005;
    for (int64_t i = 0; i < length; ++i) {
        const double t = double(i) / kRate;
        samples[size_t(onset + i)]
            += 0.5f * float(std::sin(2 * std::numbers::pi * (80000.0 * t + 0.5 * k * t * t)));
    }
    return samples;
}

// A folder of `count` copies of the recording, made once per size; the trash is a folder of its
// own.
struct Folder {
    QTemporaryDir dir;
    QTemporaryDir trash;
    QStringList paths;
    batchcallfinder::Parameters parameters;

    explicit Folder(int count)
    {
        const QString first = dir.filePath(QStringLiteral("night-0000.wav"));
        SoundContainer(shortRecording(), kRate).write(first, FileTypes::windows_wave, kRate);
        QFile source(first);
        source.open(QIODevice::ReadOnly);
        const QByteArray bytes = source.readAll();
        paths << first;
        for (int n = 1; n < count; ++n) {
            QFile file(
                dir.filePath(QStringLiteral("night-%1.wav").arg(n, 4, 10, QLatin1Char('0'))));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            paths << file.fileName();
        }
        SettingsStore store(trash.filePath(QStringLiteral("settings.plist")));
        firstlaunch::writeFirstLaunchSettings(store);
        parameters = batchcallfinder::readParameters(
            store, 0.75, 50, batchcallfinder::thresholdFromTitle(QStringLiteral("-36 dB")));
        parameters.trash.homeTrash = trash.filePath(QStringLiteral("Trash"));
        parameters.trash.diskTop = [](const QString&) { return QString(); };
    }

    // What a run wrote goes, so that the next run writes every file again.
    void removeCompanions() const
    {
        for (const QString& path : paths) {
            const QString base = path.left(path.size() - 3);
            QFile::remove(base + QLatin1String(callsfile::kExtension));
            QFile::remove(base + QLatin1String(measurementtable::kCsvExtension));
        }
    }
};

Folder& folder(int count)
{
    static std::map<int, std::unique_ptr<Folder>> folders;
    std::unique_ptr<Folder>& f = folders[count];
    if (!f)
        f = std::make_unique<Folder>(count);
    return *f;
}

} // namespace

static void BM_BatchCallFinderFolder(benchmark::State& state)
{
    const int count = int(state.range(0));
    Folder& f = folder(count);
    f.removeCompanions();
    BatchRunner runner;
    runner.setMaxThreadCount(1);
    double seconds = 0;
    int64_t withCalls = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&runner, &BatchRunner::finished, &loop, [&](const BatchSummary& summary) {
            withCalls = summary.filesWithCalls;
            loop.quit();
        });
        const batchcallfinder::Parameters parameters = f.parameters;
        const auto start = std::chrono::steady_clock::now();
        runner.start(f.paths,
            [parameters](const QString& path, const std::atomic<bool>& cancel,
                const BatchRunner::AlertOnce& alert) {
                return batchcallfinder::findCallsInRecording(path, parameters, cancel, alert);
            });
        loop.exec();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        f.removeCompanions();
        state.ResumeTiming();
    }
    if (withCalls != count)
        state.SkipWithError("not every recording got its calls file");
    state.counters["recordings"] = double(count);
    state.counters["ms_per_recording"] = seconds * 1000.0 / double(count * state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BatchCallFinderFolder)
    ->Arg(250)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
