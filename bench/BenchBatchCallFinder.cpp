// Batch call finding over a folder: 16 recordings of 10 s at 500 kHz (an 80 → 40 kHz sweep of 5 ms
// every 100 ms in noise) in a temporary folder, the whole run of the browser's batch, on one
// thread and on every hardware thread. realtime_factor: seconds of recording searched per second.

#include "BenchSupport.h"
#include "app/core/FirstLaunchSettings.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchRunner.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRecordings = 16;
constexpr int kSeconds = 10;
constexpr int kRate = 500000;

std::vector<float> tenSecondsOfSweeps(uint32_t seed)
{
    return benchsupport::sweepTrain(kRate, kSeconds, seed);
}

// The folder and the run's values, made once for every benchmark of this file.
struct Folder {
    QTemporaryDir dir;
    QStringList paths;
    batchcallfinder::Parameters parameters;

    Folder()
    {
        for (int n = 0; n < kRecordings; ++n) {
            const QString path = dir.filePath(QStringLiteral("rec%1.wav").arg(n));
            SoundContainer(tenSecondsOfSweeps(uint32_t(n + 1)), kRate)
                .write(path, FileTypes::windows_wave, kRate);
            paths << path;
        }
        SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
        firstlaunch::writeFirstLaunchSettings(store);
        parameters = batchcallfinder::readParameters(store, 0.75, 50,
            batchcallfinder::thresholdFromTitle(QStringLiteral("-36 dB")));
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

} // namespace

static void BM_BatchCallFinder(benchmark::State& state)
{
    Folder& f = folder();
    BatchRunner runner;
    runner.setMaxThreadCount(int(state.range(0)));
    int64_t calls = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&runner, &BatchRunner::finished, &loop, [&](const BatchSummary& summary) {
            calls = summary.totalCalls;
            loop.quit();
        });
        const batchcallfinder::Parameters parameters = f.parameters;
        runner.start(f.paths,
            [parameters](const QString& path, const std::atomic<bool>& cancel,
                const BatchRunner::AlertOnce& alert) {
                return batchcallfinder::findCallsInRecording(path, parameters, cancel, alert);
            });
        loop.exec();
    }
    state.counters["calls"] = double(calls);
    state.counters["realtime_factor"] = benchmark::Counter(
        double(kRecordings * kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kRecordings);
}
BENCHMARK(BM_BatchCallFinder)
    ->Arg(1)
    ->Arg(std::max(2, QThread::idealThreadCount()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
