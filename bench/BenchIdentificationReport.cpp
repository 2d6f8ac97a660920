// Create Report of the identification window on a recording of many judged calls
// (BM_SpeciesReport): a recording with a call every 10 ms, its calls found and classified by the
// window with the shipped models, then the report made as the window's button makes it, its save
// dialog answered with a new file, until that file is written. main_thread_blocked_ms is the
// longest time the window's thread went without turning its event loop from the command through
// the written file; it should stay within 100 ms. to_dialog_s is the time to the save dialog,
// written_s to the written file, peak_added_MB how far the process's peak memory rose meanwhile.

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
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

constexpr int kRate = 500000;

using benchsupport::turnSparingly;

} // namespace

static void BM_SpeciesReport(benchmark::State& state)
{
    const int wanted = int(state.range(0));
    classifyactions::registerClassifyActions();
    SettingsStore::standard().setValue(
        keyString(DefaultsKey::CoreMLDropLowQualityInOverview), false);
    SoundDocController controller;
    QPointer<SoundDocument> doc
        = benchsupport::recordingWithFoundCalls(state, controller, wanted, kRate);
    if (!doc)
        return;
    doc->showChildWindow(childwindows::NeuronalSpecies);
    QPointer<NeuronalSpeciesID> window
        = qobject_cast<NeuronalSpeciesID*>(doc->childWindow(childwindows::NeuronalSpecies));
    if (!window || !turnSparingly([&] { return !window || !window->perCallRun().isRunning(); })
        || !window) {
        state.SkipWithError("the calls were not judged");
        return;
    }
    // The folder is not opened in a file viewer after each report.
    window->setRevealFolder([](const QString&) {});
    window->showMultiCallWindow();
    benchwatch::turnEventLoop(1000);

    QTemporaryDir dir;
    double worst = 0, toDialog = 0, written = 0, megabytes = 0;
    int64_t added = 0;
    int round = 0;
    for (auto _ : state) {
        const QString target = dir.filePath(QStringLiteral("report%1.pdf").arg(++round));
        benchwatch::BlockWatch watch;
        benchwatch::PeakWatch peak;
        QElapsedTimer clock;
        peak.start();
        watch.start();
        clock.start();
        window->generatePDF();
        QFileDialog* dialog = nullptr;
        turnSparingly([&] {
            dialog = window ? window->multipleCallsWindow()->findChild<QFileDialog*>(
                         QStringLiteral("reportSaveDialog"))
                            : nullptr;
            return dialog && dialog->isVisible();
        });
        if (!dialog) {
            watch.stop();
            state.SkipWithError("no save dialog");
            return;
        }
        toDialog = double(clock.elapsed()) / 1000.0;
        // Typed into its name field: selectFile leaves a field that has the focus as it is.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            watch.stop();
            state.SkipWithError("the save dialog has no name field");
            return;
        }
        name->setText(target);
        // The dialog's own accept, as its Save button gives it.
        static_cast<QDialog*>(dialog)->accept();
        // Written: the file is there under its name (written through a temporary and a rename).
        if (!turnSparingly([&] { return QFileInfo::exists(target); })) {
            watch.stop();
            state.SkipWithError("the report was not written");
            return;
        }
        written = double(clock.elapsed()) / 1000.0;
        benchwatch::turnEventLoop(200);
        worst = std::max(worst, watch.stop());
        added = peak.rise();
        megabytes = double(QFileInfo(target).size()) / (1024.0 * 1024.0);
    }
    state.counters["calls"] = window ? double(window->perCallData().size()) : 0.0;
    state.counters["main_thread_blocked_ms"] = worst;
    state.counters["to_dialog_s"] = toDialog;
    state.counters["written_s"] = written;
    state.counters["report_MB"] = megabytes;
    state.counters["peak_added_MB"] = double(added) / (1024.0 * 1024.0);
    if (window)
        window->close();
    doc->setEdited(false);
    doc->close();
    benchwatch::turnEventLoop(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SpeciesReport)
    ->ArgName("calls")
    ->Arg(1200)
    ->Arg(6000)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
