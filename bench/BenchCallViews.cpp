// The windows that show a recording's calls while the calls change: a call selected with the
// species window open on 80 000 calls (BM_CallSelectionWithSpeciesWindow), and a cut
// (BM_CutWithCallViews) and the end of Find Calls (BM_SearchEndWithCallViews) with the detached
// call list, the call inspector and the identification window open on 12 000 calls, and a search with two
// cuts after it with the detail sonagram open on 12 000 calls (BM_SearchAndCutsWithDetailSonagram),
// and other calls read from the calls file while the detached call list shows 12 000 or 80 000
// calls (BM_CallListFollowsNewCalls: until the list shows the new calls' rows).
// main_thread_blocked_ms
// is the longest time the window's thread went without turning its event loop from the command
// until every window had taken the change in; it should stay below half a second.

#include "BenchJudgedCalls.h"
#include "BenchSupport.h"
#include "BenchWatches.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallMeasurements.h"
#include "calls/CallsFile.h"
#include "classify/ClassifyActions.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "detail/DetailActions.h"
#include "inspect/CallListController.h"
#include "inspect/CallListModel.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"
#include "tools/SoundEditCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 500000;

using benchwatch::BlockWatch;
using benchwatch::turnEventLoop;

using benchsupport::instantModels;
using benchsupport::spacedCalls;
using benchwatch::turnUntil;

// A recording open in its window with the windows that show its calls.
struct CallViews {
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    std::unique_ptr<NeuronalSpeciesID> species;

    CallViews(std::vector<float> samples)
    {
        prepare();
        doc = controller.addDocument(SoundDocument::makeFromRecording(std::move(samples), kRate));
        if (doc)
            doc->setBackgroundEditMinimum(0);
    }
    // The recording at `path`, with the calls file beside it read.
    explicit CallViews(const QString& path)
    {
        prepare();
        QString error;
        doc = controller.openDocument(path, &error);
    }
    void prepare()
    {
        inspectactions::registerInspectActions();
        classifyactions::registerClassifyActions();
        detailactions::registerDetailActions();
        soundediting::registerEditActions();
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        // The sweeps lie 10 ms apart: calls 5 ms apart are told apart.
        SettingsStore::standard().setValue(
            QLatin1String(SettingsKey::CallFinderMinimumCallIntervall), qint64(5));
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
        species = std::make_unique<NeuronalSpeciesID>(doc->models(), instantModels());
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

// The dense sweeps with their calls found, the call list, the inspector and the identification window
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

namespace {

// Whether the detached call list of `views` shows `count` rows made of the document's calls.
bool listShows(const CallViews& views, int count)
{
    const CallListPopover* list = views.doc ? inspectactions::callListOf(*views.doc) : nullptr;
    return list && views.idle() && !list->controller()->isMakingRows()
        && list->controller()->model()->rowCount() == count
        && views.doc->models().callCount() == count;
}

} // namespace

// Other calls arrive while the detached call list shows `calls` calls: the calls file beside a
// recording of 30 s is read again after another version was put in its place, alternately the
// calls and the same calls without the last one, until the list shows the new calls' rows.
static void BM_CallListFollowsNewCalls(benchmark::State& state)
{
    const int count = int(state.range(0));
    constexpr int64_t kSamples = int64_t(kRate) * 30;
    const int64_t spacing = kSamples / (count + 1);
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("night.wav"));
    const QString callsFile = dir.filePath(QStringLiteral("night.qzCalls"));
    const QString versions[2]
        = {dir.filePath(QStringLiteral("all.calls")), dir.filePath(QStringLiteral("fewer.calls"))};
    std::vector<CallMeasurements> calls = spacedCalls(count, spacing, 100);
    bool written = dir.isValid()
        && SoundContainer(std::vector<float>(size_t(kSamples), 0.0f), kRate)
               .write(recording, FileTypes::windows_wave, {})
        && callsfile::write(versions[0], calls);
    calls.pop_back();
    written
        = written && callsfile::write(versions[1], calls) && QFile::copy(versions[0], callsFile);
    calls.clear();
    if (!written) {
        state.SkipWithError("the inputs could not be written");
        return;
    }
    CallViews views(recording);
    if (!views.doc
        || !turnUntil([&] { return views.idle() && views.doc->models().callCount() == count; })) {
        state.SkipWithError("the calls beside the recording were not read");
        return;
    }
    inspectactions::showCallList(*views.doc);
    if (CallListPopover* list = inspectactions::callListOf(*views.doc))
        list->detach();
    if (!turnUntil([&] { return listShows(views, count); })) {
        state.SkipWithError("the call list did not show the calls");
        return;
    }
    turnEventLoop(1000);
    double worst = 0;
    int next = 1;
    for (auto _ : state) {
        const int shows = next == 0 ? count : count - 1;
        const QString staged = dir.filePath(QStringLiteral(".staged"));
        QFile::remove(staged);
        // Put in place at once, as another program saves its version.
        if (!QFile::copy(versions[next], staged)
            || std::rename(
                   QFile::encodeName(staged).constData(), QFile::encodeName(callsFile).constData())
                != 0) {
            state.SkipWithError("the calls file could not be replaced");
            break;
        }
        BlockWatch watch;
        watch.start();
        views.doc->readCallsFile(true);
        const bool shown = turnUntil([&] { return listShows(views, shows); });
        turnEventLoop(1000);
        worst = std::max(worst, watch.stop());
        if (!shown) {
            state.SkipWithError("the call list did not show the new calls");
            break;
        }
        next = 1 - next;
    }
    state.counters["main_thread_blocked_ms"] = worst;
}
BENCHMARK(BM_CallListFollowsNewCalls)
    ->ArgName("calls")
    ->Arg(12'000)
    ->Arg(80'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
