// The identification window's file overview on a recording of many judged calls
// (BM_SpeciesFileOverviewOpen): every call classified (models that answer at once), then the
// "File overview" button clicked and the overview scrolled to its end in 40 drags of the scroll
// bar, each followed by the pictures of the items near the view. main_thread_blocked_ms is the
// longest time the window's thread went without turning its event loop from the click until the
// last pictures were shown; it should stay within 100 ms. peak_added_MB is how far the process's
// peak memory rose meanwhile; it should not grow with the number of calls (80 000 within a fifth
// of 12 000). all_judged_ms is the time from the window's opening until every call was judged,
// which should grow no faster than the number of calls.

#include "BenchJudgedCalls.h"
#include "BenchSupport.h"
#include "BenchWatches.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "classify/ClassifyActions.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

static void BM_SpeciesFileOverviewOpen(benchmark::State& state)
{
    constexpr int rate = 500000;
    constexpr int64_t spacing = 1600; // 3.2 ms
    const int count = int(state.range(0));
    classifyactions::registerClassifyActions();
    SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
    SettingsStore::standard().setValue(
        keyString(DefaultsKey::CoreMLDropLowQualityInOverview), false);
    SoundDocController controller;
    // Noise with sweeps under the calls: every call has a picture to make.
    QPointer<SoundDocument> doc = controller.addDocument(SoundDocument::makeFromRecording(
        benchsupport::sweepEvery10ms(int64_t(count) * spacing + 2 * rate, 977), rate));
    if (!doc) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    doc->setCallMeasures(benchsupport::spacedCalls(count, spacing));
    auto species
        = std::make_unique<NeuronalSpeciesID>(doc->models(), benchsupport::instantModels());
    QElapsedTimer judging;
    judging.start();
    species->show();
    benchwatch::turnEventLoop(500);
    if (!benchwatch::turnUntil([&] { return !species->perCallRun().isRunning(); }, 1800000)
        || int(species->perCallData().size()) != count) {
        state.SkipWithError("the calls were not all judged");
        return;
    }
    const double judgedMs = double(judging.elapsed());
    benchwatch::turnEventLoop(500);
    MultipleCallsWindow* overview = species->multipleCallsWindow();

    double blocked = 0;
    int64_t added = 0;
    for (auto _ : state) {
        benchwatch::PeakWatch peak;
        peak.start();
        benchwatch::BlockWatch watch;
        watch.start();
        species->fileOverviewButton()->click();
        benchwatch::turnUntil([&] { return !overview->makingPictures(); });
        // The scroll bar of the area that holds the items.
        QScrollBar* bar = nullptr;
        for (QWidget* w = overview->findChild<CoreMLItem*>(); w && !bar; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
                bar = area->verticalScrollBar();
        if (!bar) {
            state.SkipWithError("the overview shows no item");
            return;
        }
        for (int step = 1; step <= 40; ++step) {
            bar->setValue(int(int64_t(bar->maximum()) * step / 40));
            benchwatch::turnUntil([&] { return !overview->makingPictures(); });
        }
        benchwatch::turnEventLoop(300);
        blocked = watch.stop();
        added = peak.rise();
        const auto shown = overview->items();
        if (shown.empty() || shown.back()->position() != count - 1)
            state.SkipWithError("the overview did not show the last call");
        overview->close();
        benchwatch::turnEventLoop(300);
    }
    state.counters["main_thread_blocked_ms"] = blocked;
    state.counters["peak_added_MB"] = double(added) / (1024.0 * 1024.0);
    state.counters["all_judged_ms"] = judgedMs;
    species.reset();
    doc->setEdited(false);
    doc->close();
    benchwatch::turnEventLoop(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SpeciesFileOverviewOpen)
    ->ArgName("calls")
    ->Arg(12000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
