// A mouse move over the sonagram strip of a sound window, with the repaint it causes: a 60 s
// recording at 500 kHz shown whole, once with 600 calls whose marks are coloured by call type and
// once without calls. Moving the mouse should cost about the same either way.

#include "app/QZTimeAxisViewController.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kRate = 500000;
constexpr int kSeconds = 60;
constexpr int kCalls = 600;
constexpr int kPointsPerCall = 20;

// One sound window over the whole process: opening it costs seconds, the timed loop only moves.
struct HoverWindow {
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    HoverWindow()
    {
        SettingsStore::standard().setValue(
            keyString(DefaultsKey::MainSonaCallsColored), QVariant(true));
        std::vector<float> samples(size_t(kRate) * kSeconds);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (float& v : samples)
            v = noise(rng);
        const QString path = dir.filePath(QStringLiteral("hover.wav"));
        if (!SoundContainer(std::move(samples), kRate).write(path, FileTypes::windows_wave, {}))
            return;
        QString error;
        doc = controller.openDocument(path, &error);
        if (!doc)
            return;
        doc->windowController()->resize(1200, 600);
        settle(20000);
    }

    // Runs the event loop until the overview and the envelope are made (or `ms` have passed).
    void settle(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        SoundOverviewPanel* panel = doc->windowController()->overviewPanel();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        } while (clock.elapsed() < ms
            && (clock.elapsed() < 500 || doc->jobs().runningCount() > 0
                || panel->isBusyIndicatorVisible() || doc->isComputingWaveEnvelope()));
    }

    // 600 calls, one every 100 ms, each a 5 ms sweep with 20 curve points; types 1, 2, 3 in turn.
    void installCalls(bool withCalls)
    {
        if (!withCalls) {
            doc->setCallMeasures(std::nullopt);
            doc->rebuildCallMarkers();
            return;
        }
        std::vector<CallMeasurements> calls;
        for (int k = 0; k < kCalls; ++k) {
            CallMeasurements::Values v;
            v[QStringLiteral("Startsample")] = float(k) * kRate / 10.0f;
            v[QStringLiteral("Sizesample")] = 2500;
            v[QStringLiteral("Size")] = 5;
            v[QStringLiteral("SFreq")] = 80;
            v[QStringLiteral("EFreq")] = 40;
            for (int i = 1; i < kPointsPerCall; ++i) {
                v[QStringLiteral("Time%1").arg(i)] = 5.0f * float(i) / kPointsPerCall;
                v[QStringLiteral("Freq%1").arg(i)] = 80.0f - 40.0f * float(i) / kPointsPerCall;
            }
            CallMeasurements call(v, k + 1, QString(), 0, 0, std::nullopt);
            call.callType = 1 + k % 3;
            calls.push_back(std::move(call));
        }
        doc->setCallMeasures(std::move(calls));
        doc->rebuildCallMarkers();
    }
};

HoverWindow& hoverWindow()
{
    static auto* window = new HoverWindow; // lives until the process ends, as the program's would
    return *window;
}

void hover(benchmark::State& state, bool withCalls)
{
    HoverWindow& w = hoverWindow();
    if (!w.doc) {
        state.SkipWithError("the recording could not be opened");
        return;
    }
    w.installCalls(withCalls);
    w.settle(200);
    QZSonaOverview* sona = w.doc->windowController()->overviewPanel()->sonaOverview();
    int step = 0;
    for (auto _ : state) {
        const QPointF at(100 + (step++ % 800), sona->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, sona->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(sona, &move);
        // The repaint the move asked for.
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["moves_per_second"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

static void BM_StripHoverNoCalls(benchmark::State& state)
{
    hover(state, false);
}
BENCHMARK(BM_StripHoverNoCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_StripHover(benchmark::State& state)
{
    hover(state, true);
}
BENCHMARK(BM_StripHover)->Unit(benchmark::kMillisecond)->UseRealTime();
