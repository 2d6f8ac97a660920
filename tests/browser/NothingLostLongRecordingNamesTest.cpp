// Recordings whose names are nearly as long as a folder allows (255 bytes): the batch call finder
// writes the calls file and the extended table of each one whose companions' names fit, and for
// each other one writes nothing and names it whole in the summary, with why.

#include "BatchFinderFixtures.h"

#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/MeasurementTable.h"
#include "support/LongNames.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using batchfixtures::everythingIn;

// Crosses three alphabets with six name lengths around the limit, runs the eighteen recordings as
// one batch, and then walks the same table again to judge each one by its files and by the
// summary's text. The lengths are counted in UTF-8 bytes, so names of very different character
// counts meet the limit at the same place. The second walk relies on `paths` having been filled in
// the same nested order.
TEST(NothingLostLongRecordingNames, BatchWritesWhatFitsAndNamesEveryOtherRecordingWhole)
{
    // The calls file's name is 4 bytes longer than the recording's (".qzCalls" for ".wav"), the
    // extended table's 5 (".ardilon2").
    const struct {
        // Length of the whole recording name, ".wav" included. At 250 the extended table's name
        // has exactly 255 bytes and still fits; at 251 it has 256 and does not.
        int bytes;
        // From 252 on neither name fits (256 and 257 bytes), and the calls file is the one
        // reported.
        const char* refused; // the companion whose name does not fit, or null
        int refusedBytes;
    } lengths[] = {
        {247, nullptr, 0},
        {248, nullptr, 0},
        {250, nullptr, 0},
        {251, "measurement table", 256},
        {252, "calls file", 256},
        {255, "calls file", 259},
    };
    // Fillers of one, two and three bytes show that bytes are counted, not characters: a name of
    // 255 bytes in the last alphabet has fewer than 100 characters.
    const struct {
        const char* what;
        QString start;
        QChar filler;
    } alphabets[] = {
        {"one byte a character", QStringLiteral("Teich "), QLatin1Char('a')},
        {"two and three bytes", QStringLiteral("Weiher é€ "), QChar(0x00E9)},
        {"three bytes", QStringLiteral("夜 "), QChar(0x8759)},
    };
    QTemporaryDir dir;
    QStringList paths;
    for (const auto& a : alphabets) {
        for (const auto& l : lengths) {
            const QString name = longnames::recordingName(a.start, a.filler, l.bytes);
            // A filler of two or three bytes cannot hit every length by itself, and a name one
            // byte off would move its case across the limit.
            ASSERT_EQ(name.toUtf8().size(), l.bytes) << a.what;
            paths << browsertest::writeWave(
                dir.filePath(name), batchfixtures::recording(3), 500000);
        }
    }

    batchcallfinder::Parameters p = batchfixtures::finderParameters();
    // Switches on the companion with the longest ending, without which the 251 byte case would not
    // be refused.
    p.ardilon2 = true;
    const browsertest::BatchRun run = browsertest::runBatch(paths, batchfixtures::finderTask(p));
    const QString text = batchcallfinder::resultText(run.summary);

    int written = 0;
    // Steps through `paths` in the order of the two loops above; a change to one pair of loops has
    // to be made in the other.
    int i = 0;
    for (const auto& a : alphabets) {
        for (const auto& l : lengths) {
            const QString path = paths[i++];
            const QString name = QFileInfo(path).fileName();
            SCOPED_TRACE(testing::Message() << a.what << ", " << l.bytes << " bytes");
            const QString calls
                = CompanionFilePresenter::companionPath(path, QStringLiteral("qzCalls"));
            const QString table
                = CompanionFilePresenter::companionPath(path, QStringLiteral("ardilon2"));
            // Serves both ways: it must be missing for a recording that was written and be
            // followed by the reason for one that was not.
            const QString told = QStringLiteral("“%1”: its calls were not written").arg(name);
            if (!l.refused) {
                ++written;
                const auto stored = callsfile::read(calls);
                ASSERT_TRUE(stored);
                std::vector<CallMeasurements> found = stored->calls;
                EXPECT_EQ(found.size(), 3u);
                EXPECT_EQ(measurementtable::readMeasurementTable(table, found), 3);
                EXPECT_FALSE(text.contains(told)) << qPrintable(text);
                continue;
            }
            // Nothing beside it, and the whole name with the reason.
            EXPECT_FALSE(QFile::exists(calls));
            // At 251 bytes the calls file's name would fit (255), but it must not be written
            // without its table.
            EXPECT_FALSE(QFile::exists(table));
            // The reason is filled in before it is joined to `told`, so the recording's name is
            // not searched for % marks. At 251 bytes it ends in "with “.ardilon2” that name would
            // have 256 bytes".
            EXPECT_TRUE(text.contains(told
                + QStringLiteral(
                    ": the recording's name is too long for the name of its %1 beside "
                    "it (with “.%2” that name would have %3 bytes; a file name in this "
                    "folder has at most 255).")
                      .arg(QLatin1String(l.refused),
                          QLatin1String(
                              QByteArray(l.refused) == "calls file" ? "qzCalls" : "ardilon2"))
                      .arg(l.refusedBytes)))
                << qPrintable(text);
        }
    }
    QStringList beside = everythingIn(dir.path());
    beside.removeIf([](const QString& entry) { return entry.endsWith(QLatin1String(".wav")); });
    // Two companions for each recording written, so 18 for the 9 whose names fit; a leftover
    // temporary would raise the number.
    EXPECT_EQ(beside.size(), 2 * written) << qPrintable(beside.join(QLatin1Char('\n')));
    EXPECT_EQ(run.summary.totalCalls, 3 * written);
    EXPECT_EQ(run.summary.filesWithCalls, written);
    // With these tables: 27 calls in 9 of 18 files, and 9 recordings that could not be written.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Overall %1 calls were found in %2 of %3 files.\n"
                                               "The files of %4 recordings could not be written; "
                                               "their calls are not counted:\n")
                                    .arg(3 * written)
                                    .arg(written)
                                    .arg(paths.size())
                                    .arg(paths.size() - written)))
        << qPrintable(text);
}
