// A long night's calls file in the windows that show it, as a user works with it: 12 000 calls (a
// calls file of about 50 MB) and 80 000 calls (about 330 MB), beside a recording of 30 s at
// 500 kHz that holds them all, or opened on its own in a calls window.
//
// Each benchmark runs one command as a user gives it and waits until its work has ended (the file
// written or the calls installed), then lets the window go on for a moment, so that what the
// window does once the work ends (taking in a write's result, hearing of its own write on disk)
// counts too:
//  - the sound window: File ▸ Save after a cut (the calls beside the sound are written again),
//    Analysis ▸ Save Calls after a Delete of a call, Save As… of the recording while that write
//    still runs, Analysis ▸ Load Calls while it runs, a close after a Delete answered with Save,
//    opening the recording with the calls file beside it, and another program replacing the calls
//    file while the window shows it unchanged (it reads the file again), and Analysis ▸ Load Calls
//    after an unsaved cut of a second (the file's calls are carried through the cut);
//  - the calls window: Save and Save As… after a Delete, opening the file, another program
//    replacing the file while the window shows it unchanged, a Delete of one call, a Delete of a
//    block of an eighth of the rows, closing it, and a whole visit (open, Delete, Save, read
//    again) for its peak memory (peak_per_file).
// Counters: main_thread_blocked_ms, the longest time the window's thread kept an event waiting
// from the command until the moment after; main_thread_blocked_total_ms, the stretches of over
// 50 ms added up; until_done_ms, the wall time from the command until the work had ended;
// peak_MB, how far the process's peak memory rose; file_MB, the calls file's size. Save Calls also
// reports command_ms, the time in the command itself (the write runs on after it).

#include "BenchWatches.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsDisposal.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/FreedMemory.h"
#include "sound/SoundContainer.h"
#include "tools/SoundEditCommands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <malloc.h>

namespace {

constexpr int kRate = 500000;
constexpr int64_t kSeconds = 30;
constexpr int64_t kSamples = kRate * kSeconds;
constexpr int kPoints = 35;
// How long a command may take before the benchmark gives up on it.
constexpr int kMostWaitMs = 180000;
// How long the window goes on after the work has ended before the watch stops.
constexpr int kAfterMs = 2000;

// `count` calls spread evenly over the recording, each 100 samples long, with curves of kPoints
// points; the calls of `count` differ from those of every other count in their places.
std::vector<CallMeasurements> nightOfCalls(int count)
{
    const int64_t spacing = kSamples / count;
    std::vector<CallMeasurements> calls;
    calls.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v;
        const int64_t start = int64_t(k) * spacing;
        v.insert(QStringLiteral("Startsample"), float(start));
        v.insert(QStringLiteral("Sizesample"), 100.0f);
        v.insert(QStringLiteral("Start"), float(double(start) * 1000.0 / kRate));
        v.insert(QStringLiteral("Size"), 0.2f);
        v.insert(QStringLiteral("SFreq"), 80.0f);
        v.insert(QStringLiteral("EFreq"), 40.0f + 0.001f * float(k % 997));
        for (int i = 1; i <= kPoints; ++i) {
            v.insert(CallMeasurements::timeKey(i), 0.008f * float(i));
            v.insert(
                CallMeasurements::freqKey(i), 80.0f - 1.6f * float(i) + 0.001f * float(k % 97));
        }
        calls.emplace_back(std::move(v), k + 1, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

// The inputs, made once per process in a temporary folder: the recording, and for each count the
// calls file and the version another program writes over it (the same calls but the last).
class Inputs {
public:
    static Inputs& get()
    {
        static Inputs inputs;
        return inputs;
    }
    bool ready() const { return m_dir.isValid() && !m_recording.isEmpty(); }
    const QString& recording() const { return m_recording; }
    // The calls file of `count` calls, and the other program's version; empty when they could not
    // be written.
    const QString& callsFile(int count) { return files(count).first; }
    const QString& otherVersion(int count) { return files(count).second; }

private:
    Inputs()
    {
        const QString path = m_dir.filePath(QStringLiteral("night.wav"));
        if (SoundContainer(std::vector<float>(size_t(kSamples), 0.0f), kRate)
                .write(path, FileTypes::windows_wave, {}))
            m_recording = path;
    }
    const std::pair<QString, QString>& files(int count)
    {
        auto found = m_files.find(count);
        if (found != m_files.end())
            return found->second;
        std::vector<CallMeasurements> calls = nightOfCalls(count);
        const QString path = m_dir.filePath(QStringLiteral("night-%1.qzCalls").arg(count));
        const QString other = m_dir.filePath(QStringLiteral("other-%1.qzCalls").arg(count));
        std::pair<QString, QString> made;
        if (callsfile::write(path, calls)) {
            calls.pop_back();
            if (callsfile::write(other, calls))
                made = {path, other};
        }
        return m_files.emplace(count, made).first->second;
    }

    QTemporaryDir m_dir;
    QString m_recording;
    std::map<int, std::pair<QString, QString>> m_files;
};

// Turns the event loop until `done` holds or `ms` have passed; whether it holds. The loop waits
// for events between looks, with a timer to wake it.
bool waitUntil(const std::function<bool()>& done, int ms = kMostWaitMs)
{
    QTimer wake;
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        // Without a time limit: with one, the loop would not wait and would spin a core.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void turnFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The size and time of the file at `path` (none when it is not there): what tells that it was
// written, whichever of the program's paths wrote it.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
    static FileStamp of(const QString& path)
    {
        QFileInfo info(path);
        if (!info.exists())
            return {};
        return {info.size(), info.lastModified()};
    }
    bool operator==(const FileStamp& o) const { return size == o.size && modified == o.modified; }
};

// The size of the calls file the benchmark starts from.
void reportFile(benchmark::State& state)
{
    const QString& path = Inputs::get().callsFile(int(state.range(0)));
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}

// The watches over one command and the moment after, and what they report.
struct CommandWatch {
    benchwatch::BlockWatch blocked;
    benchwatch::PeakWatch peak;
    QElapsedTimer clock;
    double doneMs = 0;
    void start()
    {
        peak.start();
        blocked.start();
        clock.start();
    }
    void done() { doneMs = double(clock.nsecsElapsed()) / 1e6; }
    // Lets the window go on for kAfterMs, then stops the watches.
    void finish(benchmark::State& state)
    {
        reportFile(state);
        turnFor(kAfterMs);
        blocked.stop();
        state.counters["main_thread_blocked_ms"] = blocked.longestMs();
        state.counters["main_thread_blocked_total_ms"] = blocked.totalMs();
        state.counters["until_done_ms"] = doneMs;
        state.counters["peak_MB"] = double(peak.rise()) / (1024.0 * 1024.0);
    }
};

// A working folder of the benchmark with a copy of the calls file of `count` calls (beside a copy
// of the recording with `withRecording`), and the other program's version next to it under a
// name of its own, ready to be renamed over the calls file.
struct Scene {
    QTemporaryDir dir;
    QString recording;
    QString calls;
    QString other;
    bool make(benchmark::State& state, int count, bool withRecording)
    {
        Inputs& inputs = Inputs::get();
        if (!inputs.ready() || inputs.callsFile(count).isEmpty()) {
            state.SkipWithError("the inputs could not be written");
            return false;
        }
        calls = dir.filePath(QStringLiteral("night.qzCalls"));
        other = dir.filePath(QStringLiteral(".other.partial"));
        if (withRecording) {
            recording = dir.filePath(QStringLiteral("night.wav"));
            if (!QFile::copy(inputs.recording(), recording)) {
                state.SkipWithError("the recording could not be copied");
                return false;
            }
        }
        if (!QFile::copy(inputs.callsFile(count), calls)
            || !QFile::copy(inputs.otherVersion(count), other)) {
            state.SkipWithError("the calls file could not be copied");
            return false;
        }
        return true;
    }
    // Another program saves its version of the calls file: it puts the whole file in place at once.
    bool replaceCallsFile() const
    {
        return std::rename(
                   QFile::encodeName(other).constData(), QFile::encodeName(calls).constData())
            == 0;
    }
};

// Answers each question box that comes up with the button `which` as long as it lives, as a user
// who reads it and clicks.
class QuestionAnswerer {
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton which)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [which] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible() && box->button(which)) {
                    box->button(which)->click();
                    return;
                }
            }
        });
        m_poll.start(5);
    }

private:
    QTimer m_poll;
};

// Answers the next file dialog with `path`, as a user who types the name and presses Return.
class FileDialogAnswerer {
public:
    explicit FileDialogAnswerer(const QString& path)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, path] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                m_poll.stop();
                dialog->setDirectory(QFileInfo(path).absolutePath());
                dialog->selectFile(QFileInfo(path).fileName());
                static_cast<QDialog*>(dialog)->accept();
                return;
            }
        });
        m_poll.start(5);
    }

private:
    QTimer m_poll;
};

// Whether the sound document shows `count` calls with nothing at work.
bool soundShows(const SoundDocument* doc, size_t count)
{
    return doc && doc->isObserving() && !doc->isWorking() && doc->callMeasures()
        && doc->callMeasures()->size() == count;
}

bool callsWindowShows(const QZCallsDocument* doc, size_t count)
{
    return doc && !doc->isWorking() && doc->callMeasures().size() == count;
}

// What the benchmarks do alike in the two windows: the sound window shows the recording with the
// calls file beside it, the calls window the calls file on its own.
template <typename Document> struct WindowKind;
template <> struct WindowKind<SoundDocument> {
    static constexpr bool withRecording = true;
    static SoundDocument* open(SoundDocController& controller, const Scene& scene, QString* error)
    {
        return controller.openDocument(scene.recording, error);
    }
    static bool shows(const SoundDocument* doc, size_t count) { return soundShows(doc, count); }
    static constexpr const char* notRead = "the calls beside the recording were not read";
};
template <> struct WindowKind<QZCallsDocument> {
    static constexpr bool withRecording = false;
    static QZCallsDocument* open(SoundDocController& controller, const Scene& scene, QString* error)
    {
        return controller.openCallsDocument(scene.calls, error);
    }
    static bool shows(const QZCallsDocument* doc, size_t count)
    {
        return callsWindowShows(doc, count);
    }
    static constexpr const char* notRead = "the calls file was not read";
};

// The scene's window of `controller` showing its `count` calls at rest; null (the benchmark
// skipped) when that failed.
template <typename Document>
Document* openWindow(
    benchmark::State& state, SoundDocController& controller, const Scene& scene, size_t count)
{
    QString error;
    Document* doc = WindowKind<Document>::open(controller, scene, &error);
    if (!doc) {
        state.SkipWithError(error.toStdString().c_str());
        return nullptr;
    }
    if (!waitUntil([doc, count] { return WindowKind<Document>::shows(doc, count); })) {
        state.SkipWithError(WindowKind<Document>::notRead);
        return nullptr;
    }
    turnFor(1000);
    return doc;
}

// Closes a document as a user who throws its changes away, and lets it go.
void closeDocument(DocumentBase* doc)
{
    if (!doc)
        return;
    QPointer<DocumentBase> held(doc);
    doc->setEdited(false);
    doc->close();
    waitUntil([&held] { return !held; }, 30000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    turnFor(200);
}

// A Delete of the first call in the calls window, as a user clicks the row and the delete button.
void deleteFirstRow(QZCallsDocument& doc)
{
    CallsDocumentWindow* window = doc.windowController();
    window->callTable()->selectRow(0);
    QApplication::processEvents();
    window->deleteButton()->click();
}

// A Delete of a call in the sound window, as Tab and Delete from the strips.
void deleteACall(SoundDocument& doc)
{
    doc.selectNextCall();
    doc.deleteSelectedCall();
}

// Runs `command` as the one timed and watched command of an iteration (the timing paused before
// and after), waits until `done` holds and reports the watches; `report` adds counters after the
// moment after. Whether the work was done.
bool runWatched(benchmark::State& state, const std::function<void()>& command,
    const std::function<bool()>& done, const std::function<void()>& report = {})
{
    CommandWatch watch;
    watch.start();
    state.ResumeTiming();
    command();
    const bool ended = waitUntil(done);
    watch.done();
    state.PauseTiming();
    watch.finish(state);
    if (report)
        report();
    state.ResumeTiming();
    return ended;
}

// A benchmark's working folder and the window that shows it: the recording with its calls file
// beside it in a sound window, or the calls file on its own in a calls window. Closed at the end.
template <typename Document> struct OpenWindow {
    Scene scene;
    SoundDocController controller;
    Document* doc = nullptr;
    // Whether the window shows the `count` calls at rest (the benchmark skipped when not).
    bool open(benchmark::State& state, int count)
    {
        if (!scene.make(state, count, WindowKind<Document>::withRecording))
            return false;
        doc = openWindow<Document>(state, controller, scene, size_t(count));
        return doc != nullptr;
    }
    ~OpenWindow() { closeDocument(doc); }
};
using SoundWindow = OpenWindow<SoundDocument>;
using CallsWindow = OpenWindow<QZCallsDocument>;

// A cut of `size` samples from `start` in the sound window, ended and at rest; whether it ended.
bool cutAndRest(benchmark::State& state, SoundDocument* doc, int64_t start, int64_t size)
{
    doc->setSelectionStart(start);
    doc->setSelectionSize(size);
    soundediting::cutSound(*doc);
    if (!waitUntil([doc] { return !doc->isWorking() && doc->isEdited(); })) {
        state.SkipWithError("the cut did not end");
        return false;
    }
    turnFor(1000);
    return true;
}

// The calls window's Delete of the first call, ended and at rest; whether it ended.
bool deleteFirstRowAndRest(benchmark::State& state, QZCallsDocument* doc, size_t left)
{
    deleteFirstRow(*doc);
    if (!waitUntil([doc, left] { return callsWindowShows(doc, left); }, 30000)) {
        state.SkipWithError("the call was not deleted");
        return false;
    }
    turnFor(1000);
    return true;
}

// Opening the scene's file in its window, until its calls are shown; the window closed after.
template <typename Document> void benchmarkOpening(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene scene;
    if (!scene.make(state, count, WindowKind<Document>::withRecording))
        return;
    SoundDocController controller;
    for (auto _ : state) {
        state.PauseTiming();
        QPointer<Document> doc;
        bool opened = false;
        const bool read = runWatched(
            state,
            [&] {
                QString error;
                doc = WindowKind<Document>::open(controller, scene, &error);
            },
            [&] { return !doc || WindowKind<Document>::shows(doc, size_t(count)); },
            [&] {
                opened = !doc.isNull();
                closeDocument(doc);
            });
        if (!read || !opened) {
            state.SkipWithError(WindowKind<Document>::notRead);
            break;
        }
    }
}

// Another program replaces the calls file while the window shows it unchanged, until the window
// shows the other program's calls.
template <typename Document> void benchmarkFileChangedOnDisk(benchmark::State& state)
{
    const int count = int(state.range(0));
    OpenWindow<Document> w;
    if (!w.open(state, count))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        bool replaced = false;
        const bool read = runWatched(
            state, [&] { replaced = w.scene.replaceCallsFile(); },
            [&] { return !replaced || WindowKind<Document>::shows(w.doc, size_t(count - 1)); });
        if (!replaced || !read) {
            state.SkipWithError("the changed calls file was not read");
            break;
        }
    }
}

// Both sizes, one iteration each, in wall time.
void atBothSizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("calls")
        ->Arg(12'000)
        ->Arg(80'000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

} // namespace

// File ▸ Save after a cut of the first thirtieth of the recording: the sound is written, and the
// calls that moved with it are written beside it again.
static void BM_SoundWindowSaveAfterCut(benchmark::State& state)
{
    SoundWindow w;
    if (!w.open(state, int(state.range(0))))
        return;
    SoundDocument* doc = w.doc;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cutAndRest(state, doc, 0, kSamples / 30))
            break;
        const FileStamp before = FileStamp::of(w.scene.calls);
        const bool saved = runWatched(
            state, [doc] { doc->save(); },
            [&] {
                return !doc->isWorking() && !doc->isEdited()
                    && !(FileStamp::of(w.scene.calls) == before);
            });
        if (!saved) {
            state.SkipWithError("the sound and its calls were not saved");
            break;
        }
    }
}
BENCHMARK(BM_SoundWindowSaveAfterCut)->Apply(atBothSizes);

// Analysis ▸ Save Calls after a Delete of a call; the write runs on after the command, and the
// window takes its end in (and hears of its own write on disk).
static void BM_SoundWindowSaveCalls(benchmark::State& state)
{
    SoundWindow w;
    if (!w.open(state, int(state.range(0))))
        return;
    SoundDocument* doc = w.doc;
    for (auto _ : state) {
        state.PauseTiming();
        deleteACall(*doc);
        turnFor(1000);
        const FileStamp before = FileStamp::of(w.scene.calls);
        bool started = false;
        double commandMs = 0;
        const bool written = runWatched(
            state,
            [&] {
                QElapsedTimer command;
                command.start();
                started = doc->saveqzCalls();
                commandMs = double(command.nsecsElapsed()) / 1e6;
            },
            [&] {
                return !started || (!doc->isWorking() && !(FileStamp::of(w.scene.calls) == before));
            },
            [&] { state.counters["command_ms"] = commandMs; });
        if (!started || !written) {
            state.SkipWithError("the calls file was not written");
            break;
        }
    }
}
BENCHMARK(BM_SoundWindowSaveCalls)->Apply(atBothSizes);

// File ▸ Save As… of the recording under a new name right after Analysis ▸ Save Calls (after a
// Delete of a call), while the calls are still being written beside the old name: the window goes
// on while they are, and the benchmark waits until both files are written.
static void BM_SoundWindowSaveAsDuringSaveCalls(benchmark::State& state)
{
    SoundWindow w;
    if (!w.open(state, int(state.range(0))))
        return;
    SoundDocument* doc = w.doc;
    const QString copy = w.scene.dir.filePath(QStringLiteral("night-saved-as.wav"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        deleteACall(*doc);
        turnFor(1000);
        const FileStamp before = FileStamp::of(w.scene.calls);
        FileDialogAnswerer answer(copy);
        bool started = false;
        const bool saved = runWatched(
            state,
            [&] {
                started = doc->saveqzCalls();
                doc->saveAs();
            },
            [&] {
                return !started
                    || (!doc->isWorking() && QFileInfo(doc->filePath()) == QFileInfo(copy)
                        && !(FileStamp::of(w.scene.calls) == before)
                        && !doc->companionFiles().isWritingCalls());
            });
        if (!started || !saved) {
            state.SkipWithError("the recording or its calls were not saved");
            break;
        }
    }
}
BENCHMARK(BM_SoundWindowSaveAsDuringSaveCalls)
    ->ArgName("calls")
    ->Arg(80'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Analysis ▸ Load Calls right after Analysis ▸ Save Calls (after a Delete of a call), while the
// calls are still being written: the read waits for the write and reads what it wrote. Watched
// from the Load Calls command until the calls read are installed and the window is at rest.
static void BM_SoundWindowLoadCallsDuringSaveCalls(benchmark::State& state)
{
    const int count = int(state.range(0));
    SoundWindow w;
    if (!w.open(state, count))
        return;
    SoundDocument* doc = w.doc;
    for (auto _ : state) {
        state.PauseTiming();
        deleteACall(*doc);
        turnFor(1000);
        const FileStamp before = FileStamp::of(w.scene.calls);
        const uint64_t generation = doc->callsModel().callsGeneration();
        const bool started = doc->saveqzCalls();
        const bool read = runWatched(
            state, [doc] { doc->loadqzCalls(); },
            [&] {
                return !started
                    || (!doc->isWorking() && !doc->companionFiles().isWritingCalls()
                        && !(FileStamp::of(w.scene.calls) == before));
            },
            [&] {
                state.counters["installed"] = doc->callsModel().callsGeneration() != generation;
            });
        if (!started || !read || !soundShows(doc, size_t(count - 1))) {
            state.SkipWithError("the calls written were not read back");
            break;
        }
    }
}
BENCHMARK(BM_SoundWindowLoadCallsDuringSaveCalls)->Apply(atBothSizes);

// Closing the sound window after a Delete of a call, answering the question with Save: the calls
// file is written before the window goes.
static void BM_SoundWindowCloseSavesCalls(benchmark::State& state)
{
    SoundWindow w;
    if (!w.open(state, int(state.range(0))))
        return;
    QPointer<SoundDocument> doc = w.doc;
    for (auto _ : state) {
        state.PauseTiming();
        deleteACall(*doc);
        turnFor(1000);
        const FileStamp before = FileStamp::of(w.scene.calls);
        QuestionAnswerer save(QMessageBox::Save);
        const bool closed = runWatched(
            state, [&] { doc->window()->close(); },
            [&] { return !doc && !(FileStamp::of(w.scene.calls) == before); });
        if (!closed) {
            state.SkipWithError("the window did not close with its calls saved");
            break;
        }
    }
    w.doc = doc;
}
BENCHMARK(BM_SoundWindowCloseSavesCalls)->Apply(atBothSizes);

// Opening the recording with the calls file beside it, until its calls are installed.
static void BM_SoundWindowOpenWithCalls(benchmark::State& state)
{
    benchmarkOpening<SoundDocument>(state);
}
BENCHMARK(BM_SoundWindowOpenWithCalls)->Apply(atBothSizes);

// Another program replaces the calls file while the sound window shows its calls unchanged: the
// window finds the change and reads the file again.
static void BM_SoundWindowCallsFileChangedOnDisk(benchmark::State& state)
{
    benchmarkFileChangedOnDisk<SoundDocument>(state);
}
BENCHMARK(BM_SoundWindowCallsFileChangedOnDisk)->Apply(atBothSizes);

// Analysis ▸ Load Calls after a cut of one second from the middle of the recording, not saved:
// the file describes the sound as saved, so its calls are carried through the cut (those in the
// second cut out are left out and named) before they are installed.
static void BM_SoundWindowReadCallsAfterCut(benchmark::State& state)
{
    SoundWindow w;
    if (!w.open(state, int(state.range(0))))
        return;
    SoundDocument* doc = w.doc;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cutAndRest(state, doc, kSamples / 2, kRate))
            break;
        const uint64_t before = doc->callsModel().callsGeneration();
        // The notice naming the calls cut out is read and closed.
        QuestionAnswerer ok(QMessageBox::Ok);
        const bool read = runWatched(
            state, [doc] { doc->loadqzCalls(); },
            [&] { return !doc->isWorking() && doc->callsModel().callsGeneration() != before; });
        if (!read) {
            state.SkipWithError("the calls file was not read");
            break;
        }
    }
}
BENCHMARK(BM_SoundWindowReadCallsAfterCut)->Apply(atBothSizes);

// Closing the sound window with its calls unchanged, until the window and its document are gone
// and the frees they handed to the thread pool have ended: kept_MB, how much more the process
// holds than before the window opened (held_MB, how much more it held with the window open).
static void BM_SoundWindowMemoryAfterClose(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene scene;
    if (!scene.make(state, count, true))
        return;
    SoundDocController controller;
    for (auto _ : state) {
        state.PauseTiming();
        // What earlier benchmarks of the process freed is not counted.
        QThreadPool::globalInstance()->waitForDone();
        malloc_trim(0);
        const int64_t before = benchwatch::statusBytes("VmRSS");
        QPointer<SoundDocument> doc
            = openWindow<SoundDocument>(state, controller, scene, size_t(count));
        if (!doc)
            return;
        const int64_t open = benchwatch::statusBytes("VmRSS");
        const bool closed = runWatched(
            state, [&] { doc->close(); },
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !doc;
            },
            // The window's thread has gone on meanwhile while the pool frees what it held.
            [&] {
                // The calls are freed on threads of their own; the return the closed window
                // asked for (a queued call) starts once they have ended.
                CallsDisposal::shared().waitForDone();
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::sendPostedEvents();
                freedmemory::waitForReturns();
                const int64_t after = benchwatch::statusBytes("VmRSS");
                state.counters["held_MB"] = double(open - before) / (1024.0 * 1024.0);
                state.counters["kept_MB"] = double(after - before) / (1024.0 * 1024.0);
            });
        if (!closed) {
            state.SkipWithError("the sound window did not close");
            break;
        }
    }
}
BENCHMARK(BM_SoundWindowMemoryAfterClose)->Apply(atBothSizes);

// The calls window's File ▸ Save after a Delete of a call.
static void BM_CallsWindowSaveAfterDelete(benchmark::State& state)
{
    const int count = int(state.range(0));
    CallsWindow w;
    if (!w.open(state, count))
        return;
    QZCallsDocument* doc = w.doc;
    for (auto _ : state) {
        state.PauseTiming();
        if (!deleteFirstRowAndRest(state, doc, size_t(count - 1)))
            break;
        const FileStamp before = FileStamp::of(w.scene.calls);
        const bool saved = runWatched(
            state, [doc] { doc->saveDocument(); },
            [&] {
                return !doc->isWorking() && !doc->isEdited()
                    && !(FileStamp::of(w.scene.calls) == before);
            });
        if (!saved) {
            state.SkipWithError("the calls were not saved");
            break;
        }
    }
}
BENCHMARK(BM_CallsWindowSaveAfterDelete)->Apply(atBothSizes);

// The calls window's File ▸ Save As… to a new file after a Delete of a call, the name typed in the
// dialog at once.
static void BM_CallsWindowSaveAsAfterDelete(benchmark::State& state)
{
    const int count = int(state.range(0));
    CallsWindow w;
    if (!w.open(state, count))
        return;
    QZCallsDocument* doc = w.doc;
    const QString copy = w.scene.dir.filePath(QStringLiteral("night-saved-as.qzCalls"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        if (!deleteFirstRowAndRest(state, doc, size_t(count - 1)))
            break;
        FileDialogAnswerer answer(copy);
        const bool saved = runWatched(
            state, [doc] { doc->saveDocumentAs(); },
            [&] {
                return !doc->isWorking() && !doc->isEdited()
                    && QFileInfo(doc->filePath()) == QFileInfo(copy) && QFileInfo(copy).size() > 0;
            });
        if (!saved) {
            state.SkipWithError("the calls were not saved under the new name");
            break;
        }
    }
}
BENCHMARK(BM_CallsWindowSaveAsAfterDelete)->Apply(atBothSizes);

// Opening the calls file in a calls window, until its calls are in the table.
static void BM_CallsWindowOpen(benchmark::State& state)
{
    benchmarkOpening<QZCallsDocument>(state);
}
BENCHMARK(BM_CallsWindowOpen)->Apply(atBothSizes);

// Another program replaces the calls file while the calls window shows it unchanged: the window
// finds the change and reads the file again.
static void BM_CallsWindowFileChangedOnDisk(benchmark::State& state)
{
    benchmarkFileChangedOnDisk<QZCallsDocument>(state);
}
BENCHMARK(BM_CallsWindowFileChangedOnDisk)->Apply(atBothSizes);

// The calls window's Delete of one call: the first row clicked, then the delete button.
static void BM_CallsWindowDelete(benchmark::State& state)
{
    const int count = int(state.range(0));
    CallsWindow w;
    if (!w.open(state, count))
        return;
    CallsDocumentWindow* window = w.doc->windowController();
    size_t left = size_t(count);
    for (auto _ : state) {
        state.PauseTiming();
        window->callTable()->selectRow(0);
        turnFor(500);
        --left;
        const bool deleted = runWatched(
            state, [window] { window->deleteButton()->click(); },
            [&] { return callsWindowShows(w.doc, left); });
        if (!deleted) {
            state.SkipWithError("the call was not deleted");
            break;
        }
    }
}
BENCHMARK(BM_CallsWindowDelete)->Apply(atBothSizes);

// The calls window's Delete of a block of rows, an eighth of the calls from the eighth on: the rows
// selected as a user clicks the first and Shift-clicks the last, then the delete button.
static void BM_CallsWindowDeleteRows(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int rows = count / 8;
    CallsWindow w;
    if (!w.open(state, count))
        return;
    CallsDocumentWindow* window = w.doc->windowController();
    QTableView* table = window->callTable();
    size_t left = size_t(count);
    for (auto _ : state) {
        state.PauseTiming();
        const int first = int(left / 8);
        table->selectRow(first);
        table->selectionModel()->select(QItemSelection(table->model()->index(first, 0),
                                            table->model()->index(first + rows - 1, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        turnFor(500);
        left -= size_t(rows);
        const bool deleted = runWatched(
            state, [window] { window->deleteButton()->click(); },
            [&] { return callsWindowShows(w.doc, left); }, [&] { state.counters["rows"] = rows; });
        if (!deleted) {
            state.SkipWithError("the rows were not deleted");
            break;
        }
    }
}
BENCHMARK(BM_CallsWindowDeleteRows)->Apply(atBothSizes);

// Closing the calls window with its calls unchanged, until the window and its document are gone.
static void BM_CallsWindowClose(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene scene;
    if (!scene.make(state, count, false))
        return;
    SoundDocController controller;
    for (auto _ : state) {
        state.PauseTiming();
        QPointer<QZCallsDocument> doc
            = openWindow<QZCallsDocument>(state, controller, scene, size_t(count));
        if (!doc)
            return;
        // Deleted later, as the event loop of a running program deletes it.
        const bool closed = runWatched(
            state, [&] { doc->close(); },
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !doc;
            });
        if (!closed) {
            state.SkipWithError("the calls window did not close");
            break;
        }
    }
}
BENCHMARK(BM_CallsWindowClose)->Apply(atBothSizes);

// A calls window through a whole visit: the file opened, a call deleted, the calls saved, and
// another program's version read again. peak_per_file: how far the process's peak memory rose
// over all of it, in sizes of the file.
static void BM_CallsWindowPeakMemory(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene scene;
    if (!scene.make(state, count, false))
        return;
    SoundDocController controller;
    for (auto _ : state) {
        state.PauseTiming();
        QPointer<QZCallsDocument> doc;
        bool done = false;
        const auto visit = [&] {
            QString error;
            doc = controller.openCallsDocument(scene.calls, &error);
            done = doc && waitUntil([&] { return callsWindowShows(doc, size_t(count)); });
            if (done) {
                deleteFirstRow(*doc);
                done = waitUntil([&] { return callsWindowShows(doc, size_t(count - 1)); });
            }
            if (done) {
                const FileStamp before = FileStamp::of(scene.calls);
                doc->saveDocument();
                done = waitUntil([&] {
                    return !doc->isWorking() && !doc->isEdited()
                        && !(FileStamp::of(scene.calls) == before);
                });
            }
            // The other version keeps the first call, which the Delete took away here.
            done = done && scene.replaceCallsFile();
        };
        const bool read = runWatched(
            state, visit,
            [&] {
                return !done
                    || (callsWindowShows(doc, size_t(count - 1))
                        && doc->callMeasures().front().value(CallValue::Startsample) == 0.0f);
            },
            [&] {
                state.counters["peak_per_file"] = state.counters["peak_MB"] * (1024.0 * 1024.0)
                    / (state.counters["file_MB"] * 1e6);
                closeDocument(doc);
            });
        if (!done || !read) {
            state.SkipWithError("the visit did not end");
            break;
        }
    }
}
BENCHMARK(BM_CallsWindowPeakMemory)->Apply(atBothSizes);
