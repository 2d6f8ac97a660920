// Closing a sound window that holds 6 000 calls of 35 curve points: the time the window's thread
// spends asking whether the calls differ from the calls file, (0) right after they were saved,
// (1) right after they were read from the file, (2) after one call changed, once the comparison
// that follows a change in the background has answered (`until_compared_ms` after the change).

#include "BenchManyCalls.h"

#include "app/core/CompanionFiles.h"
#include "app/core/SoundCallsModel.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

static void BM_CloseWithCalls(benchmark::State& state)
{
    const int64_t kind = state.range(0);
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = benchsupport::openManyCallsRecording(state, dir, controller);
    if (!doc)
        return;
    std::vector<CallMeasurements> calls = benchsupport::manyCalls();
    doc->setCallMeasures(calls);
    doc->saveqzCalls();
    doc->companionFiles().finishWritingCalls();
    if (kind == 1) {
        doc->loadqzCalls();
        while (doc->isReadingCallsFile())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    double mainThreadMs = 0;
    double comparedMs = 0;
    bool differs = false;
    for (auto _ : state) {
        if (kind == 2) {
            state.PauseTiming();
            calls[size_t(state.iterations()) % calls.size()].callData[QStringLiteral("SFreq")] += 1;
            QElapsedTimer settle;
            settle.start();
            doc->setCallMeasures(calls);
            while (!doc->companionFiles().knownCallsDifference(
                       doc->callMeasures(), doc->callsModel().callsGeneration())
                && settle.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            comparedMs += double(settle.nsecsElapsed()) / 1e6;
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        differs = doc->hasUnsavedCalls();
        mainThreadMs += double(clock.nsecsElapsed()) / 1e6;
    }
    if (differs != (kind == 2))
        state.SkipWithError("the answer is wrong");
    state.counters["main_thread_ms"] = mainThreadMs / double(state.iterations());
    if (kind == 2)
        state.counters["until_compared_ms"] = comparedMs / double(state.iterations());
    doc->close();
    QApplication::processEvents();
}
BENCHMARK(BM_CloseWithCalls)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
