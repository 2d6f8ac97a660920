// The windows that show a recording's calls while the calls change: a call selected with the
// species window open on 80 000 calls (BM_CallSelectionWithSpeciesWindow), and a cut
// (BM_CutWithCallViews) and the end of Find Calls (BM_SearchEndWithCallViews) with the detached
// call list, the call inspector and the species window open on 12 000 calls, and a search with two
// cuts after it with the detail sonagram open on 12 000 calls (BM_SearchAndCutsWithDetailSonagram).
// main_thread_blocked_ms
// is the longest time the window's thread went without turning its event loop from the command
// until every window had taken the change in; it should stay below half a second.

#include "BenchSpeciesCalls.h"
#include "BenchSupport.h"
#include "BenchWatches.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallMeasurements.h"
#include "classify/ClassifyActions.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "detail/DetailActions.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "tools/SoundEditCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500000;

using benchwatch::BlockWatch;
using benchwatch::turnEventLoop;

using benchsupport::quickSpeciesModels;
using benchsupport::spacedCalls;
using benchwatch::turnUntil;

// A recording open in its window with the windows that show its calls.
struct CallViews {
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    std::unique_ptr<NeuronalSpeciesID> species;

    CallViews(std::vector<float> samples)
    {
        inspectactions::registerInspectActions();
        classifyactions::registerClassifyActions();
        detailactions::registerDetailActions();
        soundediting::registerEditActions();
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        // The sweeps lie 10 ms apart: calls 5 ms apart are told apart.
        SettingsStore::standard().setValue(
            QLatin1String(SettingsKey::CallFinderMinimumCallIntervall), qint64(5));
        doc = controller.addDocument(SoundDocument::makeFromRecording(std::move(samples), kRate));
        if (doc)
            doc->setBackgroundEditMinimum(0);
    }
    ~CallViews()
    {
        species.reset();
        if (!doc)
            return;
        doc->setEdited(false);
        doc->close();
        turnEventLoop(300);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void openSpeciesWindow()
    {
        species = std::make_unique<NeuronalSpeciesID>(doc->models(), quickSpeciesModels());
        species->show();
    }
    void openListAndInspector()
    {
        inspectactions::showCallList(*doc);
        if (CallListPopover* list = inspectactions::callListOf(*doc))
            list->detach();
        doc->showChildWindow(childwindows::Inspector);
    }
    bool idle() const { return doc && !doc->isWorking(); }
};

// The longest block of the window's thread from `command` until the document is idle again and
// the windows have had `settleMs` to take the change in.
double blockedBy(CallViews& views, const std::function<void()>& command, int settleMs)
{
    BlockWatch watch;
    watch.start();
    command();
    turnUntil([&] { return views.idle(); });
    turnEventLoop(settleMs);
    return watch.stop();
}

} // namespace

static void BM_CallSelectionWithSpeciesWindow(benchmark::State& state)
{
    const int count = int(state.range(0));
    constexpr int64_t spacing = 1600;
    const int seconds = int((int64_t(count) * spacing + 2000) / kRate) + 1;
    CallViews views(std::vector<float>(size_t(seconds) * kRate, 0.0f));
    if (!views.doc) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    views.doc->setCallMeasures(spacedCalls(count, spacing));
    views.openSpeciesWindow();
    turnEventLoop(2000);
    double worst = 0;
    int call = 0;
    for (auto _ : state) {
        call = (call + 997) % count;
        worst = std::max(worst,
            blockedBy(
                views, [&] { views.doc->models().setSelectedCall(call); }, 500));
    }
    state.counters["main_thread_blocked_ms"] = worst;
}
BENCHMARK(BM_CallSelectionWithSpeciesWindow)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

namespace {

constexpr int kSweepSeconds = 120; // 12 000 sweeps

// The dense sweeps with their calls found, the call list, the inspector and the species window
// open; null (and the benchmark skipped) when the calls were not found.
std::unique_ptr<CallViews> viewsOnFoundCalls(benchmark::State& state)
{
    auto views = std::make_unique<CallViews>(
        benchsupport::sweepEvery10ms(int64_t(kRate) * kSweepSeconds, 4242));
    if (!views->doc) {
        state.SkipWithError("the recording could not be made");
        return nullptr;
    }
    turnEventLoop(1000);
    views->doc->findCalls();
    turnUntil([&] { return views->idle() && views->doc->models().callCount() > 0; });
    if (views->doc->models().callCount() < 11000) {
        state.SkipWithError(("the finder found " + std::to_string(views->doc->models().callCount())
            + " calls, not one per sweep")
                                .c_str());
        return nullptr;
    }
    views->openListAndInspector();
    views->openSpeciesWindow();
    turnEventLoop(2000);
    return views;
}

} // namespace

static void BM_CutWithCallViews(benchmark::State& state)
{
    auto views = viewsOnFoundCalls(state);
    if (!views)
        return;
    double worst = 0;
    int64_t at = kRate; // one second in
    for (auto _ : state) {
        SoundDocument& doc = *views->doc;
        const int before = doc.models().callCount();
        worst = std::max(worst,
            blockedBy(
                *views,
                [&] {
                    doc.setSelectedCall(std::nullopt);
                    doc.setSelectionStart(at);
                    doc.setSelectionSize(kRate / 100); // 10 ms: one sweep
                    soundediting::cutSound(doc);
                },
                2000));
        if (doc.models().callCount() != before - 1)
            state.SkipWithError("the cut did not take one call");
        at += kRate;
    }
    state.counters["main_thread_blocked_ms"] = worst;
    state.counters["calls"] = views->doc->models().callCount();
}
BENCHMARK(BM_CutWithCallViews)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_SearchEndWithCallViews(benchmark::State& state)
{
    auto views = viewsOnFoundCalls(state);
    if (!views)
        return;
    double worst = 0;
    for (auto _ : state) {
        SoundDocument& doc = *views->doc;
        worst = std::max(worst,
            blockedBy(
                *views, [&] { doc.findCalls(); }, 2000));
    }
    state.counters["main_thread_blocked_ms"] = worst;
    state.counters["calls"] = views->doc->models().callCount();
}
BENCHMARK(BM_SearchEndWithCallViews)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static void BM_SearchAndCutsWithDetailSonagram(benchmark::State& state)
{
    auto views = std::make_unique<CallViews>(
        benchsupport::sweepEvery10ms(int64_t(kRate) * kSweepSeconds, 4242));
    if (!views->doc) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    SoundDocument& doc = *views->doc;
    turnEventLoop(1000);
    doc.findCalls();
    turnUntil([&] { return views->idle() && doc.models().callCount() > 0; });
    if (doc.models().callCount() < 11000) {
        state.SkipWithError("the finder did not find one call per sweep");
        return;
    }
    // The detail sonagram of 100 ms, as after a drag over a few calls.
    doc.setSelectionStart(kRate / 2);
    doc.setSelectionSize(kRate / 10);
    doc.showChildWindow(childwindows::Sonagram);
    turnEventLoop(2000);
    double worst = 0;
    int64_t at = kRate; // one second in
    for (auto _ : state) {
        worst = std::max(worst,
            blockedBy(
                *views, [&] { doc.findCalls(); }, 1000));
        for (int cut = 0; cut < 2; ++cut) {
            const int before = doc.models().callCount();
            worst = std::max(worst,
                blockedBy(
                    *views,
                    [&] {
                        doc.setSelectedCall(std::nullopt);
                        doc.setSelectionStart(at);
                        doc.setSelectionSize(kRate / 100); // 10 ms: one sweep
                        soundediting::cutSound(doc);
                    },
                    1000));
            if (doc.models().callCount() != before - 1)
                state.SkipWithError("the cut did not take one call");
            at += kRate;
        }
    }
    state.counters["main_thread_blocked_ms"] = worst;
    state.counters["calls"] = doc.models().callCount();
}
BENCHMARK(BM_SearchAndCutsWithDetailSonagram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
