// How many recordings a batch run holds in memory at once: the admission rule with small numbers,
// and a run whose recordings report what they hold.

#include "BrowserTestSupport.h"

#include "browser/core/BatchAdmission.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

TEST(BatchMemory, AdmissionRule)
{
    // Budget 100, at most 3 in flight. Each step admits or releases one recording of the given size.
    enum Step { Admit, Release };
    const struct {
        Step step;
        int64_t bytes;
        bool admitted; // for Admit
        int inFlight;  // after the step
    } steps[] = {
        {Admit, 500, true, 1},  // larger than the budget: runs, but alone
        {Admit, 1, false, 1},
        {Release, 500, true, 0},
        {Admit, 40, true, 1},
        {Admit, 40, true, 2},
        {Admit, 30, false, 2},  // 110 > 100
        {Admit, 20, true, 3},   // exactly the budget
        {Admit, 0, false, 3},   // no fourth worker
        {Release, 40, true, 2},
        {Admit, 40, true, 3},
        {Release, 40, true, 2},
        {Release, 20, true, 1},
        {Release, 40, true, 0},
        {Admit, -5, true, 1},   // a nonsense estimate counts as nothing
        {Admit, 100, true, 2},
    };
    BatchAdmission admission(100, 3);
    int n = 0;
    for (const auto& s : steps) {
        ++n;
        if (s.step == Admit)
            EXPECT_EQ(admission.tryAdmit(s.bytes), s.admitted) << "step " << n;
        else
            admission.release(s.bytes);
        EXPECT_EQ(admission.inFlight(), s.inFlight) << "step " << n;
    }
}

TEST(BatchMemory, EstimateFollowsTheSampleWidth)
{
    QTemporaryDir dir;
    // 1000 frames: as 16-bit wave, as 8-bit wave (four times the floats per file byte), as raw.
    const QString wave16 = testsupport::writeBytes(dir, QStringLiteral("a.wav"), browsertest::waveBytes(1, 500000, 16, 2000));
    const QString wave8 = testsupport::writeBytes(dir, QStringLiteral("b.wav"), browsertest::waveBytes(1, 500000, 8, 1000));
    const QString raw = testsupport::writeBytes(dir, QStringLiteral("c.raw"), QByteArray(2000, '\0'));
    const int64_t floats = 1000 * 4;
    for (const QString& path : {wave16, wave8, raw}) {
        const int64_t bytes = BatchAdmission::estimatedBytes(path);
        EXPECT_GE(bytes, floats) << qPrintable(path);
        EXPECT_LE(bytes, 3 * floats) << qPrintable(path);
    }
    EXPECT_EQ(BatchAdmission::estimatedBytes(dir.filePath(QStringLiteral("gone.wav"))), 0);
    EXPECT_GT(BatchAdmission::defaultBudget(), 0);
}

TEST(BatchMemory, RunnerKeepsTheRecordingsInFlightWithinTheBudget)
{
    // Sizes by name; "big" alone exceeds the budget of 100.
    const QStringList paths = {"10", "30", "big", "50", "20", "20", "60", "10", "40", "big", "5"};
    auto bytesOf = [](const QString& path) { return path == "big" ? int64_t(250) : path.toLongLong(); };
    std::mutex mutex;
    int64_t held = 0;
    int64_t peak = 0;
    int running = 0;
    int peakRunning = 0;
    bool overcommitted = false;
    BatchRunner runner;
    runner.setMaxThreadCount(4);
    runner.setMemoryBudget(100);
    runner.setMemoryEstimate(bytesOf);
    const auto task = [&](const QString& path, const std::atomic<bool>&, const BatchRunner::AlertOnce&) {
        {
            std::lock_guard lock(mutex);
            held += bytesOf(path);
            ++running;
            peak = std::max(peak, held);
            peakRunning = std::max(peakRunning, running);
            overcommitted = overcommitted || (held > bytesOf(path) && (path == "big" || held > 100));
        }
        QThread::msleep(20);
        {
            std::lock_guard lock(mutex);
            held -= bytesOf(path);
            --running;
        }
        RecordingOutcome outcome;
        outcome.loaded = true;
        return outcome;
    };
    bool done = false;
    BatchSummary summary;
    QObject::connect(&runner, &BatchRunner::finished, [&](const BatchSummary& s) {
        summary = s;
        done = true;
    });
    runner.start(paths, task);
    ASSERT_TRUE(browsertest::waitFor([&done] { return done; }));
    EXPECT_EQ(summary.steps, int(paths.size()));
    EXPECT_LE(peak, 250);
    EXPECT_FALSE(overcommitted);
    EXPECT_GE(peakRunning, 2); // small recordings still run side by side
    EXPECT_LE(peakRunning, 4);
}
