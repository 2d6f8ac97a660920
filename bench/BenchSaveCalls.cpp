// Analysis ▸ Save Calls with 6 000 calls of 35 curve points (a calls file of about 33 MB): the
// time the window's thread spends in the command, and the time until the file is written. The
// window should stay responsive: the first is meant to be a small part of the second.

#include "app/core/CompanionFiles.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "sound/SoundContainer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRate = 500000;
constexpr int kCalls = 6000;
constexpr int kPointsPerCall = 35;

std::vector<CallMeasurements> manyCalls()
{
    std::vector<CallMeasurements> calls;
    calls.reserve(kCalls);
    for (int k = 0; k < kCalls; ++k) {
        CallMeasurements::Values v;
        v[QStringLiteral("Startsample")] = float(k) * 800.0f;
        v[QStringLiteral("Sizesample")] = 500;
        v[QStringLiteral("Start")] = float(k) * 1.6f;
        v[QStringLiteral("Size")] = 20;
        v[QStringLiteral("SFreq")] = 80;
        v[QStringLiteral("EFreq")] = 40;
        for (int i = 1; i <= kPointsPerCall; ++i) {
            v[QStringLiteral("Time%1").arg(i)] = 0.1f * float(i);
            v[QStringLiteral("Freq%1").arg(i)] = 80.0f - 0.2f * float(i) + 0.001f * float(k % 97);
        }
        calls.emplace_back(v, k + 1, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

} // namespace

static void BM_SaveCallsMainThread(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.wav"));
    if (!SoundContainer(std::vector<float>(size_t(kRate) * 10, 0.0f), kRate)
             .write(path, FileTypes::windows_wave, {})) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    SoundDocController controller;
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    if (!doc) {
        state.SkipWithError("the recording could not be opened");
        return;
    }
    doc->setCallMeasures(manyCalls());
    double mainThreadMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        doc->saveqzCalls();
        mainThreadMs += double(clock.nsecsElapsed()) / 1e6;
        doc->companionFiles().finishWritingCalls();
        totalMs += double(clock.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["main_thread_ms"] = mainThreadMs / n;
    state.counters["until_written_ms"] = totalMs / n;
    doc->close();
    QApplication::processEvents();
}
BENCHMARK(BM_SaveCallsMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
