// The calls file of 12 000 calls of 35 curve points (about 60 MB) beside a recording in its
// window: read by Analysis ▸ Load Calls (0) and again after another window of this program saved
// it (1), and written by Analysis ▸ Save Calls. main_thread_blocked_ms is the longest time the
// window's thread went without turning its event loop from the command until the file was read
// or written: it should stay far below half a second, whatever the file's size.

#include "BenchManyCalls.h"
#include "BenchWatches.h"

#include "app/core/CompanionFiles.h"
#include "app/core/SoundCallsModel.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

constexpr int kCalls = 12000;

// kCalls calls, 400 samples apart, so that all of them lie on the 10 s recording.
std::vector<CallMeasurements> callsOnTheRecording()
{
    std::vector<CallMeasurements> calls = benchsupport::manyCalls(kCalls);
    for (size_t k = 0; k < calls.size(); ++k)
        calls[k].callData[QStringLiteral("Startsample")] = float(k) * 400.0f;
    return calls;
}

// Turns the event loop until `done` holds (at most five minutes: a sanitizer build on a busy
// machine reads 60 MB slowly); whether it did.
bool turnUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QString callsPathBeside(const QTemporaryDir& dir)
{
    return CompanionFilePresenter::companionPath(
        dir.filePath(QStringLiteral("many.wav")), QLatin1String(callsfile::kExtension));
}

} // namespace

static void BM_CallsFileReadMainThread(benchmark::State& state)
{
    const bool reload = state.range(0) == 1;
    QTemporaryDir dir;
    std::vector<CallMeasurements> calls = callsOnTheRecording();
    const QString callsPath = callsPathBeside(dir);
    // Beside the recording when it opens, so that its window watches the file.
    if (!callsfile::write(callsPath, calls)) {
        state.SkipWithError("the calls file could not be written");
        return;
    }
    SoundDocController controller;
    SoundDocument* doc = benchsupport::openManyCallsRecording(state, dir, controller);
    if (!doc)
        return;
    if (!turnUntil([doc] {
            return doc->isObserving() && !doc->isWorking() && doc->callMeasures()
                && int(doc->callMeasures()->size()) == kCalls;
        })) {
        qWarning() << "calls read at open:"
                   << (doc->callMeasures() ? int(doc->callMeasures()->size()) : -1)
                   << "working:" << doc->isWorking();
        state.SkipWithError("the calls file was not read as the recording opened");
        return;
    }
    benchwatch::turnEventLoop(200);
    int reloads = 0;
    QObject::connect(doc, &SoundDocument::callsFileReloaded, doc, [&reloads] { ++reloads; });
    double blockedMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const int reloadsBefore = reloads;
        if (reload) {
            state.PauseTiming();
            calls[size_t(state.iterations()) % calls.size()].callData[QStringLiteral("SFreq")] += 1;
            const QByteArray bytes = callsfile::encode(calls);
            state.ResumeTiming();
            owncallsfilewrites::note(callsPath, bytes);
            atomicfile::write(callsPath, bytes);
        }
        benchwatch::BlockWatch watch;
        watch.start();
        QElapsedTimer clock;
        clock.start();
        if (!reload)
            doc->loadqzCalls();
        const bool read
            = turnUntil([&] { return (!reload || reloads > reloadsBefore) && !doc->isWorking(); });
        totalMs += double(clock.nsecsElapsed()) / 1e6;
        blockedMs = std::max(blockedMs, watch.stop());
        if (!read) {
            state.SkipWithError("the calls file was not read again");
            break;
        }
    }
    state.counters["main_thread_blocked_ms"] = blockedMs;
    state.counters["until_read_ms"] = totalMs / double(std::max<int64_t>(state.iterations(), 1));
    doc->close();
    QApplication::processEvents();
}
BENCHMARK(BM_CallsFileReadMainThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

static void BM_CallsFileSaveMainThread(benchmark::State& state)
{
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = benchsupport::openManyCallsRecording(state, dir, controller);
    if (!doc)
        return;
    turnUntil([doc] { return doc->isObserving() && !doc->isWorking(); });
    std::vector<CallMeasurements> calls = callsOnTheRecording();
    double blockedMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        calls[size_t(state.iterations()) % calls.size()].callData[QStringLiteral("SFreq")] += 1;
        doc->setCallMeasures(calls);
        // The views draw the new calls and the comparison with the file ends before the command.
        turnUntil([doc] {
            return doc->companionFiles()
                .knownCallsDifference(doc->callMeasures(), doc->callsModel().callsGeneration())
                .has_value();
        });
        benchwatch::turnEventLoop(200);
        state.ResumeTiming();
        benchwatch::BlockWatch watch;
        watch.start();
        QElapsedTimer clock;
        clock.start();
        const bool started = doc->saveqzCalls();
        const bool written
            = started && turnUntil([doc] { return !doc->companionFiles().isWritingCalls(); });
        totalMs += double(clock.nsecsElapsed()) / 1e6;
        blockedMs = std::max(blockedMs, watch.stop());
        if (!written) {
            state.SkipWithError("the calls file was not written");
            break;
        }
    }
    state.counters["main_thread_blocked_ms"] = blockedMs;
    state.counters["until_written_ms"] = totalMs / double(std::max<int64_t>(state.iterations(), 1));
    doc->close();
    QApplication::processEvents();
}
BENCHMARK(BM_CallsFileSaveMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
