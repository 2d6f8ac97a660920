// Another program changes a night's calls file three times in a row while the sound window holds
// calls changed and not saved: each change is told, and the window looks at the file before it
// asks whether to read it (a file still being written is not asked about). Measured from the
// first change until the question has been answered (keep the calls) and the window is at rest.
// Counters: peak_added_MB, how far the process's peak memory rose meanwhile; file_MB, the calls
// file's size; main_thread_blocked_ms, the longest time the window's thread kept an event
// waiting; until_asked_ms, the wall time from the first change until the question showed.

#include "BenchWatches.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "app/core/SoundCallsModel.h"
#include "calls/CallsFile.h"
#include "sound/SoundContainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRate = 500000;
constexpr int64_t kSamples = int64_t(kRate) * 30;
constexpr int kPoints = 35;
constexpr int kChanges = 3;
constexpr int kMostWaitMs = 180000;

// `count` calls spread over the recording, each with a curve of kPoints points; `shift` moves
// every call by that many samples (another program's version of them).
std::vector<CallMeasurements> nightOfCalls(int count, int shift)
{
    const int64_t spacing = kSamples / count;
    std::vector<CallMeasurements> calls;
    calls.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v;
        const int64_t start = int64_t(k) * spacing + shift;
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

bool waitUntil(const std::function<bool()>& done, int ms = kMostWaitMs)
{
    QTimer wake;
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void turnFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

// A shown question box not yet answered; null when there is none.
QMessageBox* shownQuestion()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

static void BM_CallsFileLookBeforeAsking(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("night.wav"));
    const QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    if (!SoundContainer(std::vector<float>(size_t(kSamples), 0.0f), kRate)
             .write(recording, FileTypes::windows_wave, {})
        || !callsfile::write(callsPath, nightOfCalls(count, 0))) {
        state.SkipWithError("the inputs could not be written");
        return;
    }
    // The other program's versions, ready to be renamed over the calls file one after another.
    std::vector<QString> versions;
    for (int change = 1; change <= kChanges; ++change) {
        const QString path = dir.filePath(QStringLiteral(".other-%1.partial").arg(change));
        if (!callsfile::write(path, nightOfCalls(count, change))) {
            state.SkipWithError("the other versions could not be written");
            return;
        }
        versions.push_back(path);
    }
    state.counters["file_MB"] = double(QFileInfo(callsPath).size()) / 1e6;
    SoundDocController controller;
    QString error;
    QPointer<SoundDocument> doc = controller.openDocument(recording, &error);
    if (!doc || !waitUntil([&] {
            return doc->isObserving() && !doc->isWorking() && doc->callMeasures()
                && doc->callMeasures()->size() == size_t(count);
        })) {
        state.SkipWithError("the calls beside the recording were not read");
        return;
    }
    // A call deleted and not saved; the window has compared its calls with the file by then.
    doc->selectNextCall();
    doc->deleteSelectedCall();
    CompanionFiles& files = doc->companionFiles();
    if (!waitUntil([&] {
            return !doc->isWorking()
                && files
                       .knownCallsDifference(
                           doc->callMeasures(), doc->callsModel().callsGeneration())
                       .value_or(false);
        })) {
        state.SkipWithError("the calls were not compared with the file");
        return;
    }
    turnFor(1000);
    int told = 0;
    QObject::connect(&files, &CompanionFiles::callsFileChangedElsewhere, [&told](bool) { ++told; });
    for (auto _ : state) {
        benchwatch::PeakWatch peak;
        benchwatch::BlockWatch blocked;
        peak.start();
        blocked.start();
        QElapsedTimer clock;
        clock.start();
        bool answered = false;
        double askedMs = 0;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QMessageBox* question = answered ? nullptr : shownQuestion();
            if (!question)
                return;
            answered = true;
            askedMs = double(clock.nsecsElapsed()) / 1e6;
            if (QAbstractButton* keep = question->button(QMessageBox::No))
                keep->click();
            else
                question->reject();
        });
        answerer.start(5);
        bool ok = true;
        for (int change = 0; change < kChanges && ok; ++change) {
            const int before = told;
            ok = std::rename(QFile::encodeName(versions[size_t(change)]).constData(),
                     QFile::encodeName(callsPath).constData())
                    == 0
                && waitUntil([&] { return told > before; });
        }
        // The question runs its own loop: answered from a timer, as a user who reads and clicks.
        ok = ok && waitUntil([&] { return answered; });
        ok = ok && waitUntil([&] {
            return !shownQuestion() && !doc->isWorking() && !files.callsFileSettling().isLooking();
        });
        turnFor(2000);
        state.counters["main_thread_blocked_ms"] = blocked.stop();
        state.counters["peak_added_MB"] = double(peak.rise()) / 1e6;
        state.counters["until_asked_ms"] = askedMs;
        if (!ok) {
            state.SkipWithError("the changes were not told, or not asked about");
            break;
        }
    }
    doc->setEdited(false);
    doc->setCallMeasures(std::nullopt);
    doc->close();
    waitUntil([&doc] { return !doc; }, 60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_CallsFileLookBeforeAsking)
    ->ArgName("calls")
    ->Arg(80'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
