// Calls files, measurement tables and pictures of the calls document that never hand one call's
// values to another and never lose what was on disk: rows find their calls after renumbering
// through any number of save and reopen cycles, calls without a place in the recording are
// refused, and a failed picture export keeps the old picture and says why.
#include "CallsDocumentTestSupport.h"

#include "calls/CallsFile.h"
#include "calls/MacRoman.h"
#include "calls/MeasurementTable.h"
#include "sound/PlistCodec.h"
#include "support/CallsFixtures.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace callsdoctest;
using namespace callsfixtures;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// The calls' table values, each call having some.
TableValues tableValuesOfAll(const std::vector<CallMeasurements>& calls)
{
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    for (const CallMeasurements& c : calls)
        EXPECT_TRUE(c.identData.has_value());
    return tableValues(calls);
}

} // namespace

TEST(NothingLost, CallsDocumentKeepsEachCallsTableValuesThroughSavesAndReopens)
{
    const struct {
        const char* name;
        // Both kinds of list make numbers and positions disagree: in {1, 2, 4, 5} the third call
        // is number 4. With 1, 2, 3, 4 a mix-up of the two would go unnoticed.
        std::vector<int> stored; // "Call" of each call in the file
        bool saveCallsFile; // the second cycle also saves the (renumbered) calls file
    } cases[] = {
        {"numbers out of order", {1, 3, 2, 4}, false},
        {"a gap left by a deleted call", {1, 2, 4, 5}, false},
        {"a gap, calls file saved too", {1, 2, 4, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(callsfile::write(path, distinctCalls(c.stored)));
        TableValues expected;
        // A new document is read in each cycle, so nothing held in memory can hide a loss on disk.
        // Each cycle ends by writing the table, which the next one finds when it opens the file.
        for (int cycle = 0; cycle < 4; ++cycle) {
            SCOPED_TRACE(cycle);
            QZCallsDocument doc;
            QString error;
            ASSERT_TRUE(doc.readFromFile(path, QStringLiteral("qzCalls"), &error)) << error.toStdString();
            const TableValues values = tableValuesOfAll(doc.callMeasures());
            if (cycle == 0) {
                // Later cycles are compared with the first one, not with the one before, so that a
                // small change in each cycle cannot add up unseen.
                expected = values;
                // If two neighbours had equal values, swapping their rows would pass the
                // comparison below.
                for (size_t i = 1; i < expected.size(); ++i)
                    ASSERT_NE(expected[i].first, expected[i - 1].first) << "the fixture's calls must differ";
            } else {
                expectSameValues(values, expected);
            }
            ASSERT_TRUE(doc.saveardilon());
            // The save falls in the middle, so cycles 2 and 3 read a calls file written by the
            // document together with a table written after it.
            if (cycle == 1 && c.saveCallsFile) {
                ASSERT_TRUE(doc.saveToFile(path, QStringLiteral("qzCalls"), &error)) << error.toStdString();
            }
        }
    }
}

TEST(NothingLost, TableRowsFindTheirCalls)
{
    // In the first row the call numbered 3 is second in the list and gets row 2, so 20. In the
    // second, row 3 goes to the third call, number 12, although another call bears the number 3.
    // Own numbers count only where positions fail: 5 is no position among four calls. If neither
    // reading fits, even the good row 1 is dropped.
    const struct {
        const char* name;
        std::vector<int> numbers; // the calls' numbers, in list order
        QByteArray table;
        std::vector<float> nmod; // per call; -1: no row
    } cases[] = {
        {"rows by position, whatever the numbers", {1, 3, 2, 4}, "Ruf\tNMod\n1\t10\n2\t20\n3\t30\n4\t40",
            {10, 20, 30, 40}},
        {"a call without parameters has no row", {7, 3, 12}, "Ruf\tNMod\n1\t10\n3\t30", {10, -1, 30}},
        {"an older table with the calls' own numbers", {1, 2, 4, 5},
            "Ruf\tNMod\n1\t10\n2\t20\n4\t40\n5\t50", {10, 20, 40, 50}},
        {"a number beyond the calls that no call has: the table is left out", {1, 2},
            "Ruf\tNMod\n1\t10\n7\t70", {-1, -1}},
        {"the same number twice: left out", {1, 2}, "Ruf\tNMod\n1\t10\n1\t20", {-1, -1}},
    };
    for (const auto& c : cases) {
        std::vector<CallMeasurements> calls;
        for (int n : c.numbers)
            calls.push_back(makeCall(CallSpec(), n));
        measurementtable::readMeasurementTableBytes(c.table, calls);
        for (size_t i = 0; i < calls.size(); ++i) {
            // -1 can stand for "no row" because no table here holds a negative NMod.
            const float nmod = calls[i].identData ? calls[i].identData->value(QStringLiteral("NMod")) : -1;
            EXPECT_EQ(nmod, c.nmod[i]) << c.name << ", call " << i;
        }
    }
}

TEST(NothingLost, CallsWithoutAPlaceInTheRecordingAreRefused)
{
    // The key may already be in the map. Pairs are inserted in order and a later one replaces an
    // earlier one, so {key, value} has to stay last to override the default.
    const auto entry = [](const QString& key, double value) {
        return QVariantMap {{QStringLiteral("Call"), 1.0}, {QStringLiteral("Startsample"), 100.0},
            {QStringLiteral("Sizesample"), 50.0}, {key, value}};
    };
    // The largest float is about 3.4e38. 1e300 and 1e39 are ordinary doubles that would overflow
    // on becoming a float, while 3e38 would fit and is refused for its size alone.
    const struct {
        const char* name;
        QVariantMap entry;
        bool kept;
    } cases[] = {
        {"start beyond the float range", entry(QStringLiteral("Startsample"), 1e300), false},
        {"start far below", entry(QStringLiteral("Startsample"), -1e300), false},
        {"size beyond the float range", entry(QStringLiteral("Sizesample"), 1e39), false},
        {"finite size larger than any recording", entry(QStringLiteral("Sizesample"), 3e38), false},
        {"size of a recording hours long", entry(QStringLiteral("Sizesample"), 4e9), true},
        {"ordinary call", entry(QStringLiteral("Sizesample"), 500), true},
    };
    for (const auto& c : cases) {
        const auto contents = callsfile::decode(plistcodec::encode(QVariantList {c.entry}, plistcodec::Format::Xml));
        // A file whose only call is refused still decodes, to an empty list with one skipped
        // entry; it does not count as unreadable.
        ASSERT_TRUE(contents) << c.name;
        EXPECT_EQ(contents->calls.size(), c.kept ? 1u : 0u) << c.name;
        EXPECT_EQ(contents->skippedEntries, c.kept ? 0 : 1) << c.name;
    }
}

TEST(NothingLost, AFailedImageExportKeepsTheOldPictureAndSaysWhy)
{
    OpenDocument d(makeCalls({{0, 10, 80, 40, {78, 75, 70}}}));
    const QString path = d.dir.filePath(QStringLiteral("night.png"));
    const QByteArray old = "the picture exported before";
    writeBytes(d.dir, QStringLiteral("night.png"), old);
    QString shown;
    // Set up before the export, because the failure message is modal and would otherwise hold up
    // the test inside saveImageToFile().
    closeNextModal(&shown);
    bool saved = true;
    {
        // The limit ends with this block, so the second export below can write the whole picture.
        testsupport::FileSizeLimit fullDisk(200); // the picture needs more
        saved = d.doc->saveImageToFile(path);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The image “night.png” could not be saved: "))) << shown.toStdString();
    // The message has to go on after the colon, whatever words the system gives for the reason.
    EXPECT_GT(shown.size(), QStringLiteral("The image “night.png” could not be saved: ").size()) << "with the reason";
    // The picture is one of the two files; a partly written one whose name begins with "night"
    // would make three.
    EXPECT_EQ(QDir(d.dir.path()).entryList({QStringLiteral("night*")}, QDir::Files).size(), 2)
        << "no temporary file left behind";

    // Where there is room, the picture replaces the old one.
    ASSERT_TRUE(d.doc->saveImageToFile(path));
    // These four bytes open every PNG file, so the old text is gone.
    EXPECT_TRUE(readBytes(path).startsWith("\x89PNG"));
}

TEST(FailureMessages, TableOfARecordingNamedOutsideMacRomanIsWrittenWithTheNameItCanHold)
{
    // Mac Roman has é but neither the Chinese character nor the bat. The bat takes two UTF-16
    // units in a QString, yet must become a single underscore.
    const struct {
        const char* source;
        const char* datei;
    } cases[] = {
        {"/rec/Myotis 漢.wav", "Myotis _.wav"},
        {"/rec/Nyctalus 🦇 2.wav", "Nyctalus _ 2.wav"},
        {"/rec/Eptesicus é.wav", "Eptesicus é.wav"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        std::vector<CallMeasurements> calls = distinctCalls({1});
        calls[0].identData = CallMeasurements::Values {{QStringLiteral("NMod"), 1.5f}};
        const QString path = dir.filePath(QStringLiteral("t.ardilon2"));
        // Removes the table of the previous row, so that the lines counted below come from this
        // write alone.
        QFile::remove(path);
        QString error;
        ASSERT_TRUE(measurementtable::writeMeasurementTable(
            calls, false, path, QString::fromUtf8(c.source), QStringLiteral("."), &error))
            << c.source << ": " << error.toStdString();
        const QStringList lines = macroman::decode(readBytes(path))->split(u'\n');
        // One heading line and one call; a line break at the end would show up here as a third,
        // empty line.
        ASSERT_EQ(lines.size(), 2) << c.source;
        EXPECT_EQ(lines[1].section(u'\t', 0, 0), QString::fromUtf8(c.datei)) << c.source;
    }
}
