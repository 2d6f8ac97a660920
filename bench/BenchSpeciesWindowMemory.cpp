// The memory the identification window takes on a recording of many calls (BM_SpeciesWindowMemory):
// a recording with a call every 10 ms, its calls found, then the identification window opened as
// the menu opens it, with the shipped models, until every call is classified. peak_added_MB is how
// far the process's peak memory rose from before the window opened to then; it should stay within
// 500 MB at 6 000 calls, and grow by at most half from 6 000 to 12 000. overview_added_MB is how
// far it rose further when the file overview was shown with its items.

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

// `calls` sweeps of 2 ms (80 → 40 kHz), one every 10 ms from 5 ms on, in quiet noise.
std::vector<float> sweepEvery10ms(int calls)
{
    const int64_t count = int64_t(kRate) * (calls + 1) / 100;
    std::vector<float> samples(size_t(count), 0.0f);
    uint32_t state = 977;
    for (float& v : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = 0.002f * (float(state) / 4294967296.0f - 0.5f);
    }
    const int64_t length = kRate / 500;
    const double k = (40000.0 - 80000.0) / 0.002;
    std::vector<float> sweep(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) {
        const double t = double(i) / kRate;
        sweep[size_t(i)]
            = 0.5f * float(std::sin(2 * std::numbers::pi * (80000.0 * t + 0.5 * k * t * t)));
    }
    for (int64_t onset = kRate / 200; onset + length < count; onset += kRate / 100)
        for (int64_t i = 0; i < length; ++i)
            samples[size_t(onset + i)] += sweep[size_t(i)];
    return samples;
}

bool turnUntil(const std::function<bool()>& done, int ms = 1800000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

static void BM_SpeciesWindowMemory(benchmark::State& state)
{
    const int wanted = int(state.range(0));
    classifyactions::registerClassifyActions();
    SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
    SettingsStore::standard().setValue(
        QLatin1String(SettingsKey::CallFinderMinimumCallIntervall), qint64(5));
    SoundDocController controller;
    QPointer<SoundDocument> doc
        = controller.addDocument(SoundDocument::makeFromRecording(sweepEvery10ms(wanted), kRate));
    if (!doc) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    benchwatch::turnEventLoop(500);
    doc->findCalls();
    turnUntil([&] { return doc && !doc->isWorking() && doc->models().callCount() > 0; });
    const int calls = doc ? doc->models().callCount() : 0;
    if (calls < wanted * 95 / 100) {
        state.SkipWithError(("the finder found " + std::to_string(calls) + " calls").c_str());
        return;
    }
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
    state.counters["calls"] = calls;
    state.counters["peak_added_MB"] = double(added) / (1024.0 * 1024.0);
    state.counters["overview_added_MB"] = double(overviewAdded) / (1024.0 * 1024.0);
    state.counters["classified_s"] = seconds;
    doc->setEdited(false);
    doc->close();
    benchwatch::turnEventLoop(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SpeciesWindowMemory)
    ->ArgName("calls")
    ->Arg(6000)
    ->Arg(12000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
