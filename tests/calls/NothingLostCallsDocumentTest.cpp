// The calls document and the files on disk: a sort followed by Save Measurement Table and a close
// never gives a reopened file's calls each other's rows, saving the calls takes a table beside them
// along, calls of a file that could not be read are reported and not lost by the next save without
// asking, and a file that cannot be opened is named with the reason.
#include "CallsDocumentTestSupport.h"

#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace callsdoctest;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

using Answers = testsupport::MessageBoxAnswers;

// Four calls with SFreq 90, 80, 70, 60 kHz whose curves stay longest on different frequencies, so
// that each has its own derived parameters (FMod, Flastms).
std::vector<CallMeasurements> fourCalls()
{
    std::vector<CallMeasurements> calls
        = callsfixtures::distinctCalls(callsfixtures::numbersUpTo(4));
    // The values fall from call to call, so an ascending sort by SFreq reverses the four calls.
    // They also differ from one another, which lets tableRows() use SFreq as its key.
    const float sFreqs[] = {90, 80, 70, 60};
    for (size_t i = 0; i < calls.size(); ++i)
        calls[i].set(CallValue::SFreq, sFreqs[i]);
    return calls;
}

// What a call carries from the table, keyed by its own SFreq (which comes from the calls file).
using TableRows = std::map<float, std::pair<float, float>>; // SFreq → FMod, Flastms

// Keying by SFreq makes two results comparable whatever order the calls stand in: only a call
// paired with another call's values shows as a difference. Two calls with the same SFreq would
// fall into one entry, so the calls passed in need distinct ones.
TableRows tableRows(const std::vector<CallMeasurements>& calls)
{
    TableRows rows;
    for (const CallMeasurements& c : calls) {
        // A call without identData still gets an entry, with -1 for both values, so a lost table
        // row shows up as a mismatch instead of a missing key.
        const auto ident = c.identData.value_or(CallMeasurements::Values {});
        rows[c.value(CallValue::SFreq)]
            = {ident.value(QStringLiteral("FMod"), -1), ident.value(QStringLiteral("Flastms"), -1)};
    }
    return rows;
}

// The row counts in the model's present order, so after a sort row 0 is the call at the front of
// callMeasures(). The selection replaces any earlier one, so a following Delete acts on this row
// alone.
void selectRow(QZCallsDocument& doc, int row)
{
    QTableView* table = doc.windowController()->callTable();
    table->selectionModel()->select(doc.model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The ASSERT needs a void function and leaves only this helper when it fails; the calling test
// runs on.
void clickHeader(QZCallsDocument& doc, const QString& column)
{
    QHeaderView* header = doc.windowController()->callTable()->horizontalHeader();
    const int section = CallTableModel::columnOf(column);
    ASSERT_GE(section, 0);
    // The viewport position allows for horizontal scrolling, and the middle of the section keeps
    // the click off the edges, where a header takes a press as the start of a resize.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

TEST(NothingLostCallsDocument, SortSaveTableCloseReopenKeepsEveryCallsOwnRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    ASSERT_TRUE(callsfile::write(path, fourCalls()));
    // Filled in the first cycle and kept outside the loop, so later openings are compared with the
    // first one and not with themselves.
    TableRows expected;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        QPointer<QZCallsDocument> doc = openShown(path);
        ASSERT_TRUE(doc);
        const TableRows rows = tableRows(doc->callMeasures());
        if (cycle == 0) {
            expected = rows;
            ASSERT_EQ(expected.size(), 4u);
            // The map runs through SFreq 60, 70, 80, 90, so this compares three neighbouring
            // pairs. With equal FMod values, swapped rows could pass unnoticed.
            for (auto it = std::next(expected.begin()); it != expected.end(); ++it)
                ASSERT_NE(it->second.first, std::prev(it)->second.first)
                    << "the fixture's calls must differ";
        }
        // This holds trivially in cycle 0. From cycle 1 on it checks the table that the previous
        // cycle saved from a sorted window.
        EXPECT_EQ(rows, expected);

        clickHeader(*doc, QStringLiteral("SFreq"));
        const std::vector<CallMeasurements>& sorted = doc->callMeasures();
        ASSERT_EQ(sorted.size(), 4u);
        EXPECT_NE(sorted.front().value(CallValue::SFreq), sorted.back().value(CallValue::SFreq));
        EXPECT_EQ(tableRows(sorted), expected) << "a sort moves each call with its values";
        EXPECT_FALSE(doc->isEdited()) << "a sort is no edit";
        // Only the table is written here; the calls file keeps its order 90, 80, 70, 60. Rows
        // written in the window's reversed order would give the 90 kHz call the values of the 60
        // kHz one on the next opening.
        menuAction(doc->window(), QStringLiteral("Save Measurement Table"))->trigger();
        EXPECT_FALSE(closeAsked(doc)) << "nothing to save";
    }
    // The table on disk describes the calls file's calls row for row.
    std::vector<CallMeasurements> onDisk = callsfile::read(path)->calls;
    callsfile::renumberCalls(onDisk);
    // The table is read straight into the calls from disk, without a document, so nothing a window
    // holds in memory can hide a wrong row.
    ASSERT_EQ(measurementtable::readMeasurementTable(
                  dir.filePath(QStringLiteral("night.ardilon2")), onDisk),
        4);
    EXPECT_EQ(tableRows(onDisk), expected);
}

// Here the calls file itself is rewritten in the sorted order, so a table left as it was would no
// longer fit it. The second case also shortens the file to three calls, which moves the rows
// behind the deleted one.
TEST(NothingLostCallsDocument, SavingCallsInAnotherOrderTakesTheTableAlong)
{
    const struct {
        const char* name;
        bool deleteFirstRow; // after the sort, before the save
    } cases[] = {{"sorted", false}, {"sorted, then a call deleted", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(callsfile::write(path, fourCalls()));
        QPointer<QZCallsDocument> doc = openShown(path);
        ASSERT_TRUE(doc);
        TableRows expected = tableRows(doc->callMeasures());
        // The table is saved while the calls still have their first order, so the later Save has
        // an existing table to bring into line.
        ASSERT_TRUE(doc->saveardilon());
        clickHeader(*doc, QStringLiteral("SFreq"));
        if (c.deleteFirstRow) {
            // Erased before the deletion, because afterwards front() is already the next call.
            expected.erase(doc->callMeasures().front().value(CallValue::SFreq));
            selectRow(*doc, 0);
            menuAction(doc->window(), QStringLiteral("Delete"))->trigger();
            ASSERT_EQ(doc->callMeasures().size(), 3u);
        }
        menuAction(doc->window(), QStringLiteral("Save"))->trigger();
        EXPECT_FALSE(closeAsked(doc));

        doc = openShown(path);
        ASSERT_TRUE(doc);
        EXPECT_EQ(tableRows(doc->callMeasures()), expected);
        EXPECT_FALSE(closeAsked(doc));
    }
}

TEST(NothingLostCallsDocument, CallsThatCannotBeReadAreReportedAndNotLostUnasked)
{
    using callsfixtures::entryXml;
    using callsfixtures::realXml;
    const struct {
        const char* name;
        // The bad entry stands between two good ones, so the test also shows that reading goes on
        // behind it.
        QString second; // the second entry of three
        // For example, 1e300 is a finite double but lies far above the largest float, about
        // 3.4e38, so the reason must name Startsample as it does for an infinite value.
        const char* why; // a word of the reason
    } cases[] = {
        {"an infinite start", entryXml(2, realXml("inf")), "Startsample"},
        {"a start beyond the float range", entryXml(2, realXml("1e300")), "Startsample"},
        {"no number", QStringLiteral("<dict><key>Startsample</key><real>7</real></dict>"), "Call"},
        {"not a dictionary", QStringLiteral("<string>call</string>"), "dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        const QByteArray bytes = callsfixtures::callsFileXml(
            {entryXml(1, realXml("1000")), c.second, entryXml(3, realXml("9000"))});
        writeBytes(path, bytes);

        QPointer<QZCallsDocument> doc;
        {
            // The answers stand ready before the file is opened, since the message may come during
            // the opening or only after openShown() has returned.
            Answers told({QMessageBox::Ok});
            doc = openShown(path);
            ASSERT_TRUE(doc);
            ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.asked.isEmpty(); }, 5000))
                << "opening says that a call was left out";
            EXPECT_EQ(told.asked.value(0), callsfixtures::leftOutText(1));
            EXPECT_TRUE(told.details.value(0).startsWith(QStringLiteral("entry 2: ")))
                << told.details.value(0).toStdString();
            EXPECT_TRUE(told.details.value(0).contains(QLatin1String(c.why)))
                << told.details.value(0).toStdString();
        }
        EXPECT_EQ(doc->callMeasures().size(), 2u);

        // Delete row 1 and save: the file held three calls, so the save asks first.
        selectRow(*doc, 0);
        menuAction(doc->window(), QStringLiteral("Delete"))->trigger();
        ASSERT_EQ(doc->callMeasures().size(), 1u);
        const QString question = callsfixtures::replaceQuestion(1);
        {
            Answers cancel({QMessageBox::Cancel});
            menuAction(doc->window(), QStringLiteral("Save"))->trigger();
            EXPECT_EQ(cancel.asked, QStringList {question});
            EXPECT_TRUE(cancel.details.value(0).contains(QLatin1String(c.why)));
            EXPECT_EQ(cancel.asked.size(), 1) << "a cancelled save has nothing more to say";
        }
        // Comparing bytes also covers the unreadable entry, which reading the calls back would not
        // show.
        EXPECT_EQ(readBytes(path), bytes) << "Cancel keeps the file";
        EXPECT_TRUE(doc->isEdited());
        {
            // The same question comes again: a cancelled save does not count as consent.
            Answers replace({QMessageBox::Yes});
            menuAction(doc->window(), QStringLiteral("Save"))->trigger();
            EXPECT_EQ(replace.asked, QStringList {question});
        }
        // Three entries in the file, two of them read, one deleted: one call is left.
        EXPECT_EQ(callsfile::read(path)->calls.size(), 1u);
        EXPECT_FALSE(doc->isEdited());
        {
            // From then on the file holds only what was read: no more questions.
            Answers none({QMessageBox::Cancel});
            // Marks the document edited without touching a call, so that this save differs from
            // the one before only in what the file now holds.
            doc->setEdited(true);
            menuAction(doc->window(), QStringLiteral("Save"))->trigger();
            EXPECT_TRUE(none.asked.isEmpty());
        }
        // Leaves close() no unsaved change to ask about.
        doc->setEdited(false);
        doc->close();
    }
}

TEST(NothingLostCallsDocument, AFileThatCannotBeOpenedIsNamedWithTheReason)
{
    // 5000 opening tags, 35,000 bytes, and none closed: a reader that recursed for each level
    // without a limit could run out of stack instead of returning a reason.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<array>";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", QByteArray::fromHex("8f3ac1007e21d4ffb09c5a11")},
        {"a root dictionary",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Call</key>"
            "<real>1</real></dict></plist>\n"},
        {"deep nesting", "<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken night.qzCalls"));
        writeBytes(path, c.bytes);
        QString error;
        EXPECT_FALSE(openShown(path, &error));
        const QString prefix = QStringLiteral(
            "Error reading qzCalls file\n\nThe calls file “broken night.qzCalls” could not be read: ");
        EXPECT_TRUE(error.startsWith(prefix)) << error.toStdString();
        // The text must be longer than the prefix, so an error that ends after the colon fails.
        EXPECT_GT(error.size(), prefix.size()) << "with the reason";
    }
}
