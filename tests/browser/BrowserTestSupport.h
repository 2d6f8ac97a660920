#pragma once
// Fixtures of the browser suites: wave files written by the program's own writer, hand-made wave
// headers for the cases the writer cannot make, and a wait for queued results.

#include "browser/core/BatchRunner.h"
#include "sound/SoundContainer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

namespace browsertest {

// A 16-bit mono WAVE of `samples` at `rate`, written like the program writes one.
inline QString writeWave(const QString& path, std::vector<float> samples, int rate)
{
    SoundContainer(std::move(samples), double(rate)).write(path, FileTypes::windows_wave, double(rate));
    return path;
}

// A WAVE header with the given format fields and `dataBytes` zero bytes of samples.
inline QByteArray waveBytes(int channels, uint32_t rate, int bps, int dataBytes = 64)
{
    QByteArray b;
    auto u32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&b](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    const int blockAlign = std::max(1, channels * bps / 8);
    b.append("RIFF");
    u32(uint32_t(36 + dataBytes));
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(rate);
    u32(rate * uint32_t(blockAlign));
    u16(uint16_t(blockAlign));
    u16(uint16_t(bps));
    b.append("data");
    u32(uint32_t(dataBytes));
    b.append(QByteArray(dataBytes, '\0'));
    return b;
}

// Runs the event loop until `done` holds or `ms` passed.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct BatchRun {
    BatchSummary summary;
    std::vector<int> steps;
    QStringList alerts; // informative texts of the alerts shown, in order
    int beeps = 0;
};

// Runs `task` over `paths` on `threads` workers and waits for the summary. `cancelAfterSteps`
// cancels the run once that many recordings were processed (negative: never).
inline BatchRun runBatch(const QStringList& paths, BatchRunner::Task task, int threads = 4,
    int cancelAfterSteps = -1)
{
    BatchRun run;
    BatchRunner runner;
    runner.setMaxThreadCount(threads);
    runner.setAlertPresenter(
        [&run](const QString&, const QString& informative) { run.alerts << informative; });
    bool finished = false;
    QObject::connect(&runner, &BatchRunner::beepRequested, [&run]() { ++run.beeps; });
    QObject::connect(&runner, &BatchRunner::progressStepped, [&](int steps) {
        run.steps.push_back(steps);
        if (int(run.steps.size()) == cancelAfterSteps)
            runner.cancel();
    });
    QObject::connect(&runner, &BatchRunner::finished, [&](const BatchSummary& summary) {
        run.summary = summary;
        finished = true;
    });
    if (cancelAfterSteps == 0) {
        runner.start(paths, std::move(task));
        runner.cancel();
    } else {
        runner.start(paths, std::move(task));
    }
    waitFor([&finished] { return finished; }, 120000);
    return run;
}

} // namespace browsertest

namespace browsertest {

// Whether the trash of this test program (see TrashInTemporaryFolder.cpp) holds a file named
// `fileName` or, when several tests trashed one of that name, a numbered twin of it, with `bytes`.
inline bool trashHolds(const QString& fileName, const QByteArray& bytes)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    const QDir files(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
    for (const QString& name : files.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.startsWith(base))
            continue;
        QFile file(files.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
    }
    return false;
}

} // namespace browsertest
