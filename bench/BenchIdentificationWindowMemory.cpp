// The memory the identification window takes on a recording of many calls
// (BM_IdentificationWindowMemory): a recording with a call every 10 ms, its calls found, then the
// identification window opened as the menu opens it, with the shipped models, until every call is
// classified. peak_added_MB is how far the process's peak memory rose from before the window opened
// to then; it should stay within 500 MB at 6 000 calls, and grow by at most half from 6 000 to 12
// 000. overview_added_MB is how far it rose further when the file overview was shown with its
// items.

#include "BenchJudgedCalls.h"
#include "BenchSupport.h"
#include "BenchWatches.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "classify/ClassifyActions.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500000;

bool turnUntil(const std::function<bool()>& done, int ms = 1800000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

static void BM_IdentificationWindowMemory(benchmark::State& state)
{
    const int wanted = int(state.range(0));
    classifyactions::registerClassifyActions();
    SoundDocController controller;
    QPointer<SoundDocument> doc
        = benchsupport::recordingWithFoundCalls(state, controller, wanted, kRate);
    if (!doc)
        return;
    benchwatch::turnEventLoop(500);

    double seconds = 0;
    int64_t added = 0, overviewAdded = 0;
    for (auto _ : state) {
        benchwatch::PeakWatch peak;
        peak.start();
        QElapsedTimer clock;
        clock.start();
        doc->showChildWindow(childwindows::NeuronalSpecies);
        auto* idWindow
            = qobject_cast<NeuronalSpeciesID*>(doc->childWindow(childwindows::NeuronalSpecies));
        if (!idWindow) {
            state.SkipWithError("the identification window did not open");
            return;
        }
        QPointer<NeuronalSpeciesID> window(idWindow);
        if (!turnUntil([&] { return !window || !window->perCallRun().isRunning(); }) || !window) {
            state.SkipWithError("the classification of the calls did not end");
            return;
        }
        seconds = double(clock.elapsed()) / 1000.0;
        benchwatch::turnEventLoop(500);
        added = peak.rise();
        // What the window shows of the calls besides: the file overview with its items.
        benchwatch::PeakWatch overviewPeak;
        overviewPeak.start();
        window->showMultiCallWindow();
        turnUntil([&] { return !window || !window->multipleCallsWindow()->makingPictures(); });
        benchwatch::turnEventLoop(500);
        overviewAdded = overviewPeak.rise();
        if (window)
            window->close();
        benchwatch::turnEventLoop(500);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["calls"] = doc ? doc->models().callCount() : 0;
    state.counters["peak_added_MB"] = double(added) / (1024.0 * 1024.0);
    state.counters["overview_added_MB"] = double(overviewAdded) / (1024.0 * 1024.0);
    state.counters["classified_s"] = seconds;
    doc->setEdited(false);
    doc->close();
    benchwatch::turnEventLoop(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_IdentificationWindowMemory)
    ->ArgName("calls")
    ->Arg(6000)
    ->Arg(12000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
