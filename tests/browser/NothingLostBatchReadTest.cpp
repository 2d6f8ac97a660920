// Batch runs tell about every recording and never leave a target without a whole file: the call
// finder names each recording it could not read and why, a converted target's name holds the
// old file until the new one takes its place, and a failed conversion leaves no copy of the
// untouched old file in the trash.

#include "BatchFinderFixtures.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using batchfixtures::convert;
using batchfixtures::finderTask;
using batchfixtures::recording;
using testsupport::readBytes;
using testsupport::writeBytes;

TEST(NothingLostBatchFinderUnreadable, NamesEveryRecordingItCouldNotReadWithTheReason)
{
    QTemporaryDir dir;
    const QString good = browsertest::writeWave(dir.filePath(QStringLiteral("good.wav")), recording(2), 500000);
    const QString broken = writeBytes(dir, QStringLiteral("broken.wav"), "RIFF, but no sound at all");
    const QString rateless = writeBytes(dir, QStringLiteral("no rate.wav"), browsertest::waveBytes(1, 0, 16));
    for (const QString& path : {broken, rateless})
        writeBytes(path.chopped(3) + QStringLiteral("qzCalls"), "old calls");

    const auto run = browsertest::runBatch({broken, good, rateless}, finderTask());
    EXPECT_EQ(run.summary.steps, 1);
    EXPECT_EQ(batchcallfinder::resultText(run.summary),
        QStringLiteral("Overall 2 calls were found in 1 of 3 files.\n"
                       "2 of the 3 files could not be read and were not searched:\n"
                       "Can't open “broken.wav”.\n"
                       "Can't interpret file format. Sonvexa doesn't support the file format.\n"
                       "Can't open “no rate.wav”.\n"
                       "The file states a sample rate of 0 Hz. Sonvexa can't load a sound without "
                       "a sample rate."));
    // Their companion files stay as they were.
    for (const QString& path : {broken, rateless})
        EXPECT_EQ(readBytes(path.chopped(3) + QStringLiteral("qzCalls")), "old calls");

    // A run over readable recordings only says nothing more.
    const auto clean = browsertest::runBatch({good}, finderTask());
    EXPECT_EQ(batchcallfinder::resultText(clean.summary),
        QStringLiteral("Overall 2 calls were found in 1 of 1 files."));
}

TEST(NothingLostConverterTarget, TheTargetNameAlwaysHoldsAWholeFile)
{
    QTemporaryDir in;
    QTemporaryDir out;
    const QString source = browsertest::writeWave(
        in.filePath(QStringLiteral("watched.wav")), testsupport::sine(30000, 500000, 100000, 0.3f), 500000);
    batchconverter::Parameters plain;
    plain.overwrite = false;
    plain.targetFolder = out.path();
    batchconverter::Parameters filtered = plain;
    filtered.lowPass = true;
    filtered.lowPassCutoff = 10000;
    const QString target = out.filePath(QStringLiteral("watched.wav"));

    // The two versions the target takes in turn.
    QByteArray versions[2];
    for (int v = 0; v < 2; ++v) {
        ASSERT_FALSE(convert(source, v ? filtered : plain).failed);
        versions[v] = readBytes(target);
    }
    ASSERT_NE(versions[0], versions[1]);

    std::atomic<bool> stop {false};
    std::atomic<int> reads {0};
    std::atomic<int> absent {0};
    std::atomic<int> partial {0};
    std::thread watcher([&]() {
        while (!stop.load()) {
            QFile file(target);
            if (!file.open(QIODevice::ReadOnly)) {
                ++absent;
                continue;
            }
            const QByteArray bytes = file.readAll();
            if (bytes != versions[0] && bytes != versions[1])
                ++partial;
            ++reads;
        }
    });
    for (int run = 0; run < 24; ++run) {
        const RecordingOutcome outcome = convert(source, run % 2 ? filtered : plain);
        EXPECT_FALSE(outcome.failed) << qPrintable(outcome.problem);
        EXPECT_EQ(readBytes(target), versions[run % 2]);
    }
    stop = true;
    watcher.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(absent.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    // Each old version went to the trash; nothing was left beside the target.
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("watched.wav"), versions[0]));
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("watched.wav"), versions[1]));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"watched.wav"}));
}

TEST(NothingLostConverterTarget, AFailedConversionLeavesNoCopyInTheTrash)
{
    struct Case {
        const char* name;
        const char* format;
        const char* target;
    };
    const Case cases[] = {
        {"wave beside itself", "Wave", "failed conversion.wav"},
        {"raw in its place", "Raw", "failed conversion.raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir in;
        QTemporaryDir out;
        const QString source = browsertest::writeWave(in.filePath(QStringLiteral("failed conversion.wav")),
            testsupport::sine(30000, 500000, 100000, 0.3f), 500000);
        // Bytes of this run alone: the trash of the test program outlives a test and its repeats.
        const QByteArray old = QByteArray("the untouched old target of ") + c.name + ' '
            + QUuid::createUuid().toByteArray();
        const QString target = writeBytes(out, QLatin1String(c.target), old);
        batchconverter::Parameters p;
        p.overwrite = false;
        p.targetFolder = out.path();
        p.format = batchconverter::formatForTitle(QLatin1String(c.format));
        RecordingOutcome outcome;
        {
            const testsupport::FileSizeLimit full(20000);
            ASSERT_TRUE(full.isSet());
            outcome = convert(source, p);
        }
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.problem.contains(QLatin1String(c.target))) << qPrintable(outcome.problem);
        EXPECT_EQ(readBytes(target), old);
        EXPECT_FALSE(browsertest::trashHolds(QLatin1String(c.target), old));
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({c.target}));

        // Without the limit the same conversion replaces it and keeps the old one in the trash.
        outcome = convert(source, p);
        EXPECT_FALSE(outcome.failed) << qPrintable(outcome.problem);
        EXPECT_NE(readBytes(target), old);
        EXPECT_TRUE(browsertest::trashHolds(QLatin1String(c.target), old));
    }
}
