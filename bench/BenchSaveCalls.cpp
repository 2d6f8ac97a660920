// Analysis ▸ Save Calls with 6 000 calls of 35 curve points (a calls file of about 33 MB): the
// time the window's thread spends in the command, and the time until the file is written. The
// window should stay responsive: the first is meant to be a small part of the second.

#include "BenchManyCalls.h"

#include "app/core/CompanionFiles.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

static void BM_SaveCallsMainThread(benchmark::State& state)
{
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = benchsupport::openManyCallsRecording(state, dir, controller);
    if (!doc)
        return;
    doc->setCallMeasures(benchsupport::manyCalls());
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
