// A long recording in its window: cutting 70 / 600 of it from a quarter in, copying that much and
// pasting it there (once, and four times in a row), opening it from a 16-bit WAVE file, reverting
// it to that file after a cut and saving it there or, with File ▸ Save As…, to a new file; and
// opening a recording with a large calls file beside it.
// Counters: the longest time the window's thread went without turning its event
// loop while the work ran and the window took its result in (main_thread_blocked_ms) and how far
// the process's peak memory rose above what it held before (peak_bytes). The argument is the
// recording's length in seconds at 500 kHz (600: ten minutes, a 600 MB file).

#include "BenchManyCalls.h"
#include "BenchSupport.h"
#include "BenchWatches.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "calls/ClipboardPayload.h"
#include "sound/SoundContainer.h"
#include "tools/SoundEditCommands.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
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

// The recording of `seconds` in a window of `controller`, its first renders ended, as a user finds
// it before an edit.
SoundDocument* longDocument(SoundDocController& controller, int64_t seconds)
{
    SoundDocument* doc
        = controller.addDocument(SoundDocument::makeFromRecording(recording(seconds), kRate));
    turnEventLoop(2000);
    return doc;
}

// Selects the 70 / 600 of the sound from a quarter in that the cut and copy take.
void selectAQuarterIn(SoundDocument& doc)
{
    const int64_t count = doc.mySoundContainer()->sampleCount();
    doc.setSelectionStart(count / 4);
    doc.setSelectionSize(count * 70 / 600);
}

void waitForEdits(SoundDocument& doc)
{
    while (doc.isEditingSound())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Writes the recording of `seconds` as a WAVE file at `path`; false (the benchmark skipped) when it
// could not be written.
bool writeLongWave(benchmark::State& state, const QString& path, int64_t seconds)
{
    QString error;
    if (SoundContainer(recording(seconds), kRate)
            .write(path, FileTypes::windows_wave, std::nullopt, &error))
        return true;
    state.SkipWithError(error.toStdString().c_str());
    return false;
}

// Answers the next file dialog with `path`, as a user who types the name and presses Return.
void answerFileDialogWith(const QString& path)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, path] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            dialog->setDirectory(QFileInfo(path).absolutePath());
            dialog->selectFile(QFileInfo(path).fileName());
            static_cast<QDialog*>(dialog)->accept();
            return;
        }
    });
    poll->start();
}

// The bytes of the excerpt on the clipboard, or none.
qsizetype clipboardExcerptBytes()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QZPastedSound::pasteboardType()).size() : 0;
}

} // namespace

static void BM_CutLongRecording(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    SoundDocController controller;
    Watches watches;
    for (auto _ : state) {
        state.PauseTiming();
        SoundDocument* doc = longDocument(controller, seconds);
        const int64_t count = doc->mySoundContainer()->sampleCount();
        selectAQuarterIn(*doc);
        watches.start();
        state.ResumeTiming();
        soundediting::cutSound(*doc);
        waitForEdits(*doc);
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

static void BM_CopyLong(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    SoundDocController controller;
    Watches watches;
    for (auto _ : state) {
        state.PauseTiming();
        QGuiApplication::clipboard()->clear();
        SoundDocument* doc = longDocument(controller, seconds);
        const int64_t count = doc->mySoundContainer()->sampleCount();
        selectAQuarterIn(*doc);
        watches.start();
        state.ResumeTiming();
        soundediting::copy(*doc);
        waitForEdits(*doc);
        state.PauseTiming();
        turnEventLoop(1000);
        watches.stop();
        if (clipboardExcerptBytes() < qsizetype(count * 70 / 600 * sizeof(float)))
            state.SkipWithError("the clipboard does not hold the copied samples");
        closeDocument(*doc);
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}
BENCHMARK(BM_CopyLong)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// `pastes` pastes of 70 / 600 of the recording given one after another, each waiting for the one
// before it: until the last is installed and drawn.
static void pasteLong(benchmark::State& state, int pastes)
{
    const int64_t seconds = state.range(0);
    SoundDocController controller;
    Watches watches;
    for (auto _ : state) {
        state.PauseTiming();
        SoundDocument* doc = longDocument(controller, seconds);
        const int64_t count = doc->mySoundContainer()->sampleCount();
        const int64_t pasted = count * 70 / 600;
        // What a copy of that much put on the clipboard before.
        {
            const auto samples = doc->mySoundContainer()->channel(0);
            QGuiApplication::clipboard()->setMimeData(
                clipboardpayload::mimeData(QZPastedSound::pasteboardType(),
                    QZPastedSound::encode(0, samples.subspan(size_t(count / 4), size_t(pasted))))
                    .release());
        }
        doc->setInsertMark(count / 4);
        watches.start();
        state.ResumeTiming();
        for (int i = 0; i < pastes; ++i)
            soundediting::paste(*doc);
        waitForEdits(*doc);
        state.PauseTiming();
        turnEventLoop(1000);
        watches.stop();
        if (doc->mySoundContainer()->sampleCount() != count + pastes * pasted)
            state.SkipWithError("the paste inserted the wrong number of samples");
        closeDocument(*doc);
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}

static void BM_PasteLong(benchmark::State& state)
{
    pasteLong(state, 1);
}
BENCHMARK(BM_PasteLong)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static void BM_QueuedPastesLong(benchmark::State& state)
{
    pasteLong(state, 4);
}
BENCHMARK(BM_QueuedPastesLong)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// File ▸ Save of a recording opened from its file and cut: until the file is written and the
// window has taken the saved state in.
static void BM_SaveLong(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    if (!writeLongWave(state, path, seconds))
        return;
    SoundDocController controller;
    Watches watches;
    for (auto _ : state) {
        state.PauseTiming();
        QString error;
        SoundDocument* doc = controller.openDocument(path, &error);
        if (!doc) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        turnEventLoop(2000);
        selectAQuarterIn(*doc);
        soundediting::cutSound(*doc);
        waitForEdits(*doc);
        turnEventLoop(1000);
        watches.start();
        state.ResumeTiming();
        const bool saved = doc->save();
        state.PauseTiming();
        turnEventLoop(1000);
        watches.stop();
        if (!saved || doc->isEdited())
            state.SkipWithError("the recording was not saved");
        closeDocument(*doc);
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}
BENCHMARK(BM_SaveLong)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// File ▸ Save As… of a recording opened from its file, to a new file named in the dialog: from the
// command until the file is written and the window has taken the new name in.
static void BM_SaveAsLong(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    if (!writeLongWave(state, path, seconds))
        return;
    SoundDocController controller;
    Watches watches;
    int copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString error;
        SoundDocument* doc = controller.openDocument(path, &error);
        if (!doc) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        turnEventLoop(2000);
        const QString copy = dir.filePath(QStringLiteral("copy%1.wav").arg(++copies));
        answerFileDialogWith(copy);
        watches.start();
        state.ResumeTiming();
        const bool saved = doc->saveAs();
        state.PauseTiming();
        turnEventLoop(1000);
        watches.stop();
        if (!saved || doc->filePath() != copy || QFileInfo(copy).size() < seconds * kRate)
            state.SkipWithError("the recording was not saved under its new name");
        closeDocument(*doc);
        QFile::remove(copy);
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}
BENCHMARK(BM_SaveAsLong)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// File ▸ Revert to Saved of a recording opened from its file and cut: until the saved sound is
// back in the window and drawn.
static void BM_RevertLong(benchmark::State& state)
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
        state.PauseTiming();
        QString error;
        SoundDocument* doc = controller.openDocument(path, &error);
        if (!doc) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        turnEventLoop(2000);
        const int64_t count = doc->mySoundContainer()->sampleCount();
        selectAQuarterIn(*doc);
        soundediting::cutSound(*doc);
        waitForEdits(*doc);
        turnEventLoop(1000);
        watches.start();
        state.ResumeTiming();
        doc->revertToSaved();
        // A revert in the background ends when the saved sound is installed.
        while (doc->isEditingSound() || doc->mySoundContainer()->sampleCount() != count)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        turnEventLoop(1000);
        watches.stop();
        closeDocument(*doc);
        state.ResumeTiming();
    }
    watches.report(state, seconds);
}
BENCHMARK(BM_RevertLong)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Opening a recording with a calls file of 6 000 calls (about 33 MB) beside it, until its calls are
// installed in the window.
static void BM_OpenWithLargeCallsFile(benchmark::State& state)
{
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* first = benchsupport::openManyCallsRecording(state, dir, controller);
    if (!first)
        return;
    const QString path = first->filePath();
    closeDocument(*first);
    const auto calls = benchsupport::manyCalls();
    if (!callsfile::write(dir.filePath(QStringLiteral("many.qzCalls")), calls)) {
        state.SkipWithError("the calls file could not be written");
        return;
    }
    Watches watches;
    for (auto _ : state) {
        watches.start();
        QString error;
        SoundDocument* doc = controller.openDocument(path, &error);
        if (!doc) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        while (!doc->callMeasures() || doc->isReadingCallsFile())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        turnEventLoop(500);
        watches.stop();
        if (doc->callMeasures()->size() != calls.size())
            state.SkipWithError("the calls were not all installed");
        doc->setCallMeasures(std::nullopt);
        closeDocument(*doc);
        state.ResumeTiming();
    }
    watches.report(state, 10);
}
BENCHMARK(BM_OpenWithLargeCallsFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
