// A long recording in its window: cutting 70 / 600 of it from a quarter in, and opening it from a
// 16-bit WAVE file. Counters: the longest time the window's thread went without turning its event
// loop while the work ran and the window took its result in (main_thread_blocked_ms) and how far
// the process's peak memory rose above what it held before (peak_bytes). The argument is the
// recording's length in seconds at 500 kHz (600: ten minutes, a 600 MB file).

#include "BenchSupport.h"
#include "BenchWatches.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "sound/SoundContainer.h"
#include "tools/SoundEditCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500000;

std::vector<float> recording(int64_t seconds)
{
    return benchsupport::sweepTrain(kRate, int(seconds), 12345);
}

using benchwatch::BlockWatch;
using benchwatch::PeakWatch;
using benchwatch::turnEventLoop;

// Both counters over the work between start() and stop(), the worst of the iterations kept.
struct Watches {
    PeakWatch peak;
    BlockWatch blocked;
    double blockedMs = 0;
    double peakBytes = 0;
    void start()
    {
        peak.start();
        blocked.start();
    }
    void stop()
    {
        blockedMs = std::max(blockedMs, blocked.stop());
        peakBytes = std::max(peakBytes, double(peak.rise()));
    }
    void report(benchmark::State& state, int64_t seconds) const
    {
        state.counters["main_thread_blocked_ms"] = blockedMs;
        state.counters["peak_bytes"] = peakBytes;
        state.SetItemsProcessed(state.iterations() * seconds * kRate);
    }
};

// Closes the document as the user would after throwing the result away, and lets it go.
void closeDocument(SoundDocument& doc)
{
    doc.setEdited(false);
    doc.close();
    turnEventLoop(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

static void BM_CutLongRecording(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    SoundDocController controller;
    Watches watches;
    for (auto _ : state) {
        state.PauseTiming();
        SoundDocument* doc = controller.addDocument(
            SoundDocument::makeFromRecording(recording(seconds), kRate));
        const int64_t count = doc->mySoundContainer()->sampleCount();
        // Let the window's first renders end, as they would have before a user cuts.
        turnEventLoop(2000);
        doc->setSelectionStart(count / 4);
        doc->setSelectionSize(count * 70 / 600);
        watches.start();
        state.ResumeTiming();
        soundediting::cutSound(*doc);
        while (doc->isEditingSound())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        // The window takes the result in and renders it anew: that must not hold it up either.
        turnEventLoop(1000);
        watches.stop();
        if (doc->mySoundContainer()->sampleCount() != count - count * 70 / 600)
            state.SkipWithError("the cut removed the wrong number of samples");
        closeDocument(*doc);
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}
BENCHMARK(BM_CutLongRecording)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static void BM_OpenLargeWave(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    {
        QString error;
        if (!SoundContainer(recording(seconds), kRate)
                 .write(path, FileTypes::windows_wave, std::nullopt, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    SoundDocController controller;
    Watches watches;
    for (auto _ : state) {
        watches.start();
        QString error;
        SoundDocument* doc = controller.openDocument(path, &error);
        state.PauseTiming();
        // The new window shows and renders its first pictures.
        turnEventLoop(1000);
        watches.stop();
        if (!doc) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        closeDocument(*doc);
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}
BENCHMARK(BM_OpenLargeWave)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
