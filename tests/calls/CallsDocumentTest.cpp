/*
 * Drives a calls document from opening a file through sorting, selecting and deleting to its
 * exports, and checks that the table, the two call views and the edited mark agree afterwards.
 * Most tests work on an OpenDocument, which puts calls into a file in a temporary folder and opens
 * it; those on cell texts use a bare CallTableModel, so that values set by hand are not computed
 * anew by opening. Rows count from 0, while call numbers are the row plus 1 and are given again
 * after each change of order. A selection that was never made differs from one that was cleared,
 * and the Tab key depends on that.
 */
#include "calls/MeasurementTable.h"
#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"
#include "inspect/QZCallDetailWindowController.h"

#include "CallsDocumentTestSupport.h"

#include "calls/QZPastedCalls.h"
#include "sound/AtomicFile.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using callsdoctest::CallSpec;
using callsdoctest::cell;
using callsdoctest::makeCalls;
using callsdoctest::OpenDocument;
using callsdoctest::selectRows;

namespace {

// The selected rows in ascending order; the selection model reports them in the order of its
// ranges, hence the sort.
QList<int> tableRows(const OpenDocument& d)
{
    QList<int> rows;
    for (const QModelIndex& i : d.window()->callTable()->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The key goes to the overlay view and not to the table, since the overlay view is where Tab steps
// through the calls.
void key(OpenDocument& d, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(d.window()->overlayView(), k, mods);
}

// Four calls without curves, each with its own start, so a start is enough to recognise a call
// after rows were moved or deleted.
std::vector<CallSpec> fourCalls()
{
    return {{100.9f, 5, 80, 40}, {149.2f, 8, 90, 45}, {200, 3, 70, 35}, {260, 6, 60, 30}};
}

} // namespace

TEST(CallsDocument, OpenNumbersRowsAndComputesOrReadsTheDerivedParameters)
{
    std::vector<CallMeasurements> calls
        = makeCalls({{0, 5, 80, 40, {78, 75, 70}}, {50, 5, 80, 40, {78, 75, 70}}});
    // Numbers out of order in the file must not survive opening: the rows are numbered 1 and 2 by
    // position.
    calls[0].callNumber = 7;
    calls[1].callNumber = 3;
    OpenDocument computed(calls);
    ASSERT_TRUE(computed.opened);
    EXPECT_EQ(cell(*computed.doc, 0, "CallNumber"), "1");
    EXPECT_EQ(cell(*computed.doc, 1, "CallNumber"), "2");
    ASSERT_TRUE(computed.doc->callMeasures()[0].identData.has_value());
    EXPECT_TRUE(computed.doc->callMeasures()[0].identData->contains("FMod"));
    // Numbering the rows and computing the parameters while opening is not a change by the user.
    EXPECT_FALSE(computed.doc->isEdited());

    // With a measurement table beside the file, the values come from it.
    OpenDocument withTable(calls);
    std::vector<CallMeasurements> tableCalls = calls;
    // The value 55.5 is set by hand, so finding it in the cell shows that it was read from the
    // table and not computed from the curve.
    for (auto& c : tableCalls)
        c.identData = CallMeasurements::Values {{"FMod", 55.5f}};
    // The table lies in the same folder as the calls file, where reading looks for it.
    const QString table = withTable.dir.filePath("night.ardilon2");
    ASSERT_TRUE(
        measurementtable::writeMeasurementTable(tableCalls, true, table, withTable.path, "."));
    QString error;
    // The document was first opened before the table existed, so it has to be read again for the
    // table to be found.
    ASSERT_TRUE(withTable.doc->readFromFile(withTable.path, "qzCalls", &error));
    EXPECT_EQ(cell(*withTable.doc, 0, "FMod"), "55.5");
    EXPECT_NE(withTable.doc->ardilon2Presenter(), nullptr);
}

TEST(CallsDocument, UnreadableFilesOpenNoDocument)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.qzCalls", QByteArray()},
        {"text.qzCalls", "no property list"},
        {"dict.qzCalls", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing writes the buffered bytes to disk; before that the document could find the file
        // still empty.
        f.close();
        // A new document for each file, so that nothing carries over from the failed read before
        // it.
        QZCallsDocument doc;
        QString error;
        EXPECT_FALSE(doc.readFromFile(path, "qzCalls", &error)) << c.name;
        // The text, then the file's name and the reason.
        EXPECT_TRUE(error.startsWith(
            QStringLiteral("Error reading qzCalls file\n\nThe calls file “%1” could not be read: ")
                .arg(QLatin1String(c.name))))
            << c.name << ": " << error.toStdString();
    }
    QZCallsDocument doc;
    QString error;
    // A file that does not exist is reported with the same opening words as one that cannot be
    // understood.
    EXPECT_FALSE(doc.readFromFile(dir.filePath("missing.qzCalls"), "qzCalls", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral(
        "Error reading qzCalls file\n\nThe calls file “missing.qzCalls” could not be read: ")))
        << error.toStdString();
}

TEST(CallsDocument, CellsOfTheTable)
{
    std::vector<CallMeasurements> calls
        = makeCalls({{100.9f, 5, 80, 40}, {149.2f, 5, 80, 40}, {90, 5, 80, 40}});
    // Only call 1 gets a species, a probability and derived parameters, so the other rows show the
    // placeholders.
    calls[1].species = "Myotis daubentonii";
    calls[1].speciesProb = 0.93f;
    calls[1].identData = CallMeasurements::Values {{"FMod", 42}};
    CallTableModel model;
    model.setCalls(calls);
    // The texts are exact, down to the spaces in " --- " for a missing species. IPI is the
    // distance to the row above, cut to a whole number: 149.2 − 100.9 = 48.3 gives "48", and 90 −
    // 149.2 = −59.2 gives "-59".
    const struct {
        int row;
        const char* column;
        const char* text;
    } cases[] = {
        {0, "IPI", "---"},
        {1, "IPI", "48"},
        {2, "IPI", "-59"}, // the distance to the row above, truncated toward zero
        {0, "Species", " --- "},
        {0, "SpeciesProb", "-"},
        {1, "Species", "Myotis daubentonii"},
        {1, "SpeciesProb", "93"},
        {0, "FMod", "---"},
        {0, "Flastms", "---"},
        {0, "FRmin", "---"},
        {1, "FMod", "42"},
        {1, "Flastms", ""}, // derived parameters present but lacking this one
        {0, "Start", "100.9"},
        {0, "NoSuchKey", ""},
        {0, "CallNumber", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model.cellText(c.row, c.column), c.text) << c.row << " " << c.column;
}

// Numbers past a million (a start late in a long night) and far below 1 are written whole, with
// six digits as elsewhere, never with an exponent: in every number column of the table and in the
// call values window.
TEST(CallsDocument, NumbersAreWrittenWhole)
{
    std::vector<CallMeasurements> calls = makeCalls({{1033300.0f, 0.00001234f, 123.456789f, 40},
        {2033312.25f, 5, 999999.9f, 12345678.0f}, {12.5f, 5, 80, 40}});
    calls[0].identData = CallMeasurements::Values {
        {"FMod", 1500000.0f}, {"Flastms", 0.000012f}, {"FRmin", -2500000.0f}};
    CallTableModel model;
    model.setCalls(calls);
    // Six significant digits apply to 123.456789, shown as "123.457", but larger numbers keep all
    // digits before the point. The distances are cut toward zero: 2033312.25 − 1033300 =
    // 1000012.25 gives "1000012", and 12.5 − 2033312.25 = −2033299.75 gives "-2033299".
    const struct {
        int row;
        const char* column;
        const char* text;
    } cases[] = {
        {0, "Start", "1033300"},
        {1, "Start", "2033312"},
        {0, "Size", "0.00001234"},
        {0, "SFreq", "123.457"},
        {1, "SFreq", "1000000"}, // 999999.875 rounded to six digits
        {1, "EFreq", "12345678"},
        {0, "FMod", "1500000"},
        {0, "Flastms", "0.000012"},
        {0, "FRmin", "-2500000"},
        {1, "IPI", "1000012"},
        {2, "IPI", "-2033299"},
        {2, "Start", "12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model.cellText(c.row, c.column).toStdString(), c.text)
            << c.row << " " << c.column;

    // The values window shows the same numbers in a table of its own, so its texts are checked
    // separately from the model's.
    QZCallDetailWindowController values;
    values.setCallDetails(calls[0].identData);
    values.reloadData();
    const QAbstractItemModel* shown = values.detailTableView()->model();
    QStringList rows;
    for (int r = 0; r < shown->rowCount(); ++r)
        rows << shown->index(r, 0).data().toString() + " " + shown->index(r, 1).data().toString();
    // The names are sorted by character code, where capitals come before small letters, so FRmin
    // stands ahead of Flastms.
    EXPECT_EQ(rows.join(" | ").toStdString(), "FMod 1500000 | FRmin -2500000 | Flastms 0.000012");
}

// The first fit of the columns sees only the rows then in view: a night's five-digit call numbers
// at the end of the list must show whole, not cut to "10…".
TEST(CallsDocument, TheLastCallNumbersShowWhole)
{
    // Ten thousand calls are the fewest whose last number has five digits.
    std::vector<CallSpec> specs;
    for (int i = 0; i < 10000; ++i)
        specs.push_back({float(i) * 10.0f, 3, 80, 40});
    OpenDocument d(makeCalls(specs));
    ASSERT_TRUE(d.opened);
    QTableView* table = d.window()->callTable();
    table->scrollToBottom();
    // Lets the table finish its layout after scrolling, as the width of the cell is measured next.
    QApplication::processEvents();
    const QModelIndex last = d.doc->model()->index(9999, CallTableModel::columnOf("CallNumber"));
    ASSERT_EQ(last.data().toString(), "10000");
    // The text room of a cell, as the style lays it out: the cell less a margin on each side.
    const int margin
        = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int room = table->visualRect(last).width() - 2 * margin;
    // elidedText gives the text back unchanged only if it fits into the room, so equality means
    // that nothing is cut off.
    EXPECT_EQ(table->fontMetrics().elidedText("10000", Qt::ElideRight, room), "10000");
}

// Calls that come after the window opened, fitted to nine calls: pasted with Ctrl+V, or read
// again after another program wrote the file. The last call number, 10009, shows whole.
TEST(CallsDocument, CallNumbersShowWholeAfterCallsCameLater)
{
    std::vector<CallSpec> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back({float(i) * 10.0f, 3, 80, 40});
    std::vector<CallMeasurements> more = makeCalls(many);
    // Nine calls have numbers of one digit, so a column fitted to them is too narrow for what
    // comes later.
    std::vector<CallMeasurements> nine(more.begin(), more.begin() + 9);
    std::vector<CallMeasurements> all = nine;
    all.insert(all.end(), more.begin(), more.end());
    // Each way of bringing calls ends with the same 9 + 10000 = 10009 rows. An ASSERT that fails
    // inside one of these functions only leaves that function; the wait for the rows then fails as
    // well.
    const struct {
        const char* name;
        std::function<void(QZCallsDocument&, const QString&)> bring;
    } cases[] = {
        {"pasted",
            [&more](QZCallsDocument& doc, const QString&) {
                ASSERT_TRUE(QZPastedCalls::fromCalls(more).writeToClipboard(
                    QGuiApplication::clipboard()));
                // The key is sent to the focus widget, which exists only once the window has the
                // keyboard.
                ASSERT_TRUE(testsupport::waitForKeyboard(*doc.window()));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
            }},
        {"read again",
            [&all](QZCallsDocument&, const QString& path) {
                // Only the file is written here and the document is not told, so it has to notice
                // the change by itself.
                ASSERT_TRUE(atomicfile::write(path, callsfile::encode(all)));
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(callsfile::write(path, nine));
        // The pointer turns null if the document is deleted, so it never dangles while events are
        // processed.
        QPointer<QZCallsDocument> doc = callsdoctest::openShown(path);
        ASSERT_TRUE(doc);
        c.bring(*doc, path);
        // The new rows may arrive through the event loop, so the test waits for them, up to 20
        // seconds, instead of reading the count at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->model()->rowCount() == 10009; }, 20000));
        QTableView* table = doc->windowController()->callTable();
        table->scrollToBottom();
        QApplication::processEvents();
        const QModelIndex last
            = doc->model()->index(10008, CallTableModel::columnOf("CallNumber"));
        ASSERT_EQ(last.data().toString(), "10009");
        // The text room of a cell, as the style lays it out: the cell less a margin on each side.
        const int margin
            = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        const int room = table->visualRect(last).width() - 2 * margin;
        EXPECT_EQ(table->fontMetrics().elidedText("10009", Qt::ElideRight, room).toStdString(),
            "10009");
        // Pasting leaves the document edited; with the mark cleared, closing has no unsaved change
        // to ask about.
        doc->setEdited(false);
        doc->close();
        // Runs the work left over from closing while the temporary folder still exists, as it is
        // removed at the end of each round.
        testsupport::processQueued();
    }
}

TEST(CallsDocument, SortingIsStableRenumbersAndIsNoEdit)
{
    OpenDocument d(
        makeCalls({{100, 5, 80, 40}, {300, 5, 80, 40}, {200, 5, 70, 40}, {50, 5, 70, 40}}));
    // Gives 300, 200, 100, 50; the numbers are handed out again from the top, so the 300 call,
    // second before, becomes number 1.
    d.doc->sortCalls("Start", Qt::DescendingOrder);
    EXPECT_EQ(d.doc->callMeasures()[0].value(CallValue::Start), 300.0f);
    EXPECT_EQ(cell(*d.doc, 0, "CallNumber"), "1");
    EXPECT_EQ(cell(*d.doc, 3, "Start"), "50");
    EXPECT_FALSE(d.doc->isEdited());

    // A click on a column header sorts by it, ascending first, descending on the second click.
    QHeaderView* header = d.window()->callTable()->horizontalHeader();
    const int column = CallTableModel::columnOf("Start");
    // The middle of the header section, as a press near its edge would take hold of the column
    // border and resize it.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
        header->height() / 2);
    // The first click sorts ascending even though the calls were just sorted descending by the
    // same key in code.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(cell(*d.doc, 0, "Start"), "50");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(cell(*d.doc, 0, "Start"), "300");
    EXPECT_EQ(cell(*d.doc, 0, "CallNumber"), "1");
    EXPECT_FALSE(d.doc->isEdited());

    // Equal keys keep their order: SFreq 80 for 300 and 100, 70 for 200 and 50.
    d.doc->sortCalls("SFreq", Qt::AscendingOrder);
    QStringList starts;
    for (int r = 0; r < 4; ++r)
        starts << cell(*d.doc, r, "Start");
    // The order before was 300, 200, 100, 50. The two calls with 70 kHz come first as 200, 50 and
    // the two with 80 kHz follow as 300, 100, each pair in its former order.
    EXPECT_EQ(starts, (QStringList {"200", "50", "300", "100"}));

    // A key some calls lack sorts them last, in either direction.
    std::vector<CallMeasurements> calls = makeCalls({{10}, {20}, {30}});
    // The call starting at 20 is left without FMod and must end up in row 2 whether the others
    // stand as 5, 9 or as 9, 5.
    calls[0].identData = CallMeasurements::Values {{"FMod", 5}};
    calls[2].identData = CallMeasurements::Values {{"FMod", 9}};
    CallTableModel model;
    model.setCalls(calls);
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        model.sortByKey("FMod", order);
        EXPECT_EQ(model.cellText(2, "Start"), "20");
        // A key that no column has, and one for which no call has a value, must be accepted as
        // well; the second round then sorts by FMod from whatever order they leave.
        model.sortByKey("NoSuchKey", order);
        model.sortByKey("Species", order);
    }
}

TEST(CallsDocument, TabAndShiftTabStepThroughTheCalls)
{
    OpenDocument d(makeCalls(fourCalls()));
    QPushButton* del = d.window()->deleteButton();
    EXPECT_TRUE(d.doc->selectedCall().isInitial());
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(d.doc->validateUserInterfaceItem(QZCallsDocument::Action::Delete));
    EXPECT_FALSE(d.doc->validateUserInterfaceItem(QZCallsDocument::Action::Copy));
    // Paste stays allowed with nothing selected, because it can append.
    EXPECT_TRUE(d.doc->validateUserInterfaceItem(QZCallsDocument::Action::Paste));

    key(d, Qt::Key_Backtab); // nothing selected: nothing happens
    EXPECT_TRUE(d.doc->selectedCall().isInitial());
    key(d, Qt::Key_Tab); // from {−1}: the first call
    EXPECT_EQ(tableRows(d), QList<int> {0});
    EXPECT_EQ(d.doc->selectedCall().indexes(), QList<int> {0});
    EXPECT_TRUE(del->isEnabled());
    key(d, Qt::Key_Backtab); // on row 0: nothing
    EXPECT_EQ(tableRows(d), QList<int> {0});

    // With several rows selected, Tab goes to the row after the last of them, here 3, and
    // Shift-Tab to the row before the first, here 0.
    selectRows(d, {1, 2});
    key(d, Qt::Key_Tab);
    EXPECT_EQ(tableRows(d), QList<int> {3});
    key(d, Qt::Key_Tab); // on the last row: nothing
    EXPECT_EQ(tableRows(d), QList<int> {3});
    selectRows(d, {1, 2});
    // Shift-Tab can arrive as Backtab or as Tab with the Shift modifier, and both must step back.
    key(d, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(tableRows(d), QList<int> {0});

    // A cleared selection is not the state before any selection: Tab does nothing.
    d.window()->callTable()->clearSelection();
    EXPECT_FALSE(d.doc->selectedCall().isInitial());
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(d.doc->validateUserInterfaceItem(QZCallsDocument::Action::Delete));
    key(d, Qt::Key_Tab);
    key(d, Qt::Key_Backtab);
    EXPECT_TRUE(tableRows(d).isEmpty());

    // With no calls, Tab has no first row to go to, even from the initial state.
    OpenDocument empty(std::vector<CallMeasurements> {});
    key(empty, Qt::Key_Tab);
    EXPECT_TRUE(tableRows(empty).isEmpty());
    EXPECT_FALSE(empty.window()->deleteButton()->isEnabled());
}

TEST(CallsDocument, DeletingRenumbersAndResetsTheSelection)
{
    OpenDocument d(makeCalls(fourCalls()));
    // Rows 0 and 2 are not adjacent; the calls starting at 149.2 and 260 remain and become numbers
    // 1 and 2.
    selectRows(d, {0, 2});
    d.doc->deleteSelectedCalls();
    ASSERT_EQ(d.doc->callMeasures().size(), 2u);
    EXPECT_EQ(cell(*d.doc, 0, "Start"), "149.2");
    EXPECT_EQ(cell(*d.doc, 1, "Start"), "260");
    EXPECT_EQ(cell(*d.doc, 1, "CallNumber"), "2");
    // Deleting leads back to the initial state and not to a cleared selection, so Tab can start at
    // the first call again.
    EXPECT_TRUE(d.doc->selectedCall().isInitial());
    EXPECT_FALSE(d.window()->deleteButton()->isEnabled());
    EXPECT_TRUE(d.doc->isEdited());
    EXPECT_EQ(d.window()->overlayView()->callLayers().size(), 2u);
    EXPECT_EQ(d.window()->callView()->callLayers(), (QStringList {"1", "2"}));
}

TEST(CallsDocument, DeletingBlocksOfRowsLeavesTheOtherCallsInTheirOrder)
{
    // Twelve calls starting at 10, 20, … 120 ms; the rows are selected in the table, then the
    // delete button is clicked.
    std::vector<CallSpec> specs;
    for (int k = 1; k <= 12; ++k)
        specs.push_back({float(10 * k), 5, 80, 40, {75, 70, 65, 60}});
    // Removing a row moves up all rows below it. For {1, 2, 3, 7, 8} the calls at 20, 30, 40, 80
    // and 90 ms must go; a deletion that used row 7 after three rows had already gone would hit
    // the call at 110 ms instead.
    const struct {
        const char* what;
        QList<int> rows;
        QStringList starts; // of the calls left, in table order
    } cases[] = {
        {"two blocks", {1, 2, 3, 7, 8}, {"10", "50", "60", "70", "100", "110", "120"}},
        {"the first and the last row", {0, 11},
            {"20", "30", "40", "50", "60", "70", "80", "90", "100", "110"}},
        {"a block at the end", {9, 10, 11}, {"10", "20", "30", "40", "50", "60", "70", "80", "90"}},
        {"every other row", {0, 2, 4, 6, 8, 10}, {"20", "40", "60", "80", "100", "120"}},
        {"every row", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDocument d(makeCalls(specs));
        selectRows(d, c.rows);
        d.window()->deleteButton()->click();
        QStringList starts;
        QStringList numbers;
        // Built from the rows actually left, so it checks the numbering alone; whether the right
        // calls are left is checked by the starts.
        QStringList expectedNumbers;
        for (int r = 0; r < d.doc->model()->rowCount(); ++r) {
            starts << cell(*d.doc, r, "Start");
            numbers << cell(*d.doc, r, "CallNumber");
            expectedNumbers << QString::number(r + 1);
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(numbers, expectedNumbers);
        EXPECT_EQ(d.window()->overlayView()->callLayers().size(), size_t(c.starts.size()));
        EXPECT_EQ(d.window()->callView()->callLayers(), expectedNumbers);
        EXPECT_TRUE(d.doc->isEdited());
    }
}

TEST(CallsDocument, ValuesWindowListsSortedNamesAndFollowsTheSelection)
{
    // The hooks are static and so shared by all documents: the first creates the window, the
    // second hands it the values of the selected call. They are taken out again at the end of the
    // test.
    QZCallsDocument::setCallDetailWindowHooks({
        [](QWidget* parent) -> QWidget* {
            auto* w = new QZCallDetailWindowController(parent);
            // With a parent, the widget would be placed inside it; the flag makes it a window of
            // its own while the parent still owns it.
            w->setWindowFlag(Qt::Window);
            return w;
        },
        [](QWidget* w, std::optional<CallMeasurements::Values> details) {
            // The hook gets a plain QWidget, so the cast picks out the kind of window made above
            // and leaves others alone.
            if (auto* window = qobject_cast<QZCallDetailWindowController*>(w)) {
                window->setCallDetails(std::move(details));
                window->reloadData();
            }
        },
    });
    std::vector<CallMeasurements> calls = makeCalls(fourCalls());
    OpenDocument d(calls);
    std::vector<CallMeasurements> withValues = d.doc->callMeasures();
    // Replace the computed values by a known set.
    withValues[0].identData = CallMeasurements::Values {{"Fmed", 1}, {"Dfm", 2}, {"FMod", 3}};
    withValues[1].identData = CallMeasurements::Values {{"Fmed", 7}};
    // Set directly in the model, so the values are not computed again as they would be on opening.
    d.doc->model()->setCalls(withValues);

    d.doc->showCallDetails(); // no call selected: the window opens empty
    auto* window = qobject_cast<QZCallDetailWindowController*>(d.doc->callDetailWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    // Fetched once and used to the end, so the window has to refill this same model whenever the
    // selection changes.
    QAbstractItemModel* m = window->detailTableView()->model();
    EXPECT_EQ(m->rowCount(), 0);

    selectRows(d, {0});
    ASSERT_EQ(m->rowCount(), 3);
    // Sorted by character code, FMod comes before Fmed, since a capital M sorts ahead of a small
    // letter.
    EXPECT_EQ(m->index(0, 0).data().toString(), "Dfm");
    EXPECT_EQ(m->index(1, 0).data().toString(), "FMod");
    EXPECT_EQ(m->index(2, 0).data().toString(), "Fmed");
    selectRows(d, {1});
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->index(0, 0).data().toString(), "Fmed");
    // Without a selected call there are no values, and the window must empty itself rather than
    // keep those of the last call.
    d.window()->callTable()->clearSelection();
    EXPECT_EQ(m->rowCount(), 0);
    // Empty hooks, so that documents in later tests do not open this window.
    QZCallsDocument::setCallDetailWindowHooks({});
}

TEST(CallsDocument, SaveardilonWritesTheExtendedTableOrSaysWhy)
{
    OpenDocument d(makeCalls({{0, 5, 80, 40, {78, 75, 70}}, {50, 5, 80, 40, {78, 75, 70}}}));
    ASSERT_TRUE(d.doc->saveardilon());
    QFile table(d.dir.filePath("night.ardilon2"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // readLine keeps the line end, which would otherwise stay attached to the last column name and
    // spoil the comparison.
    const QByteArray header = table.readLine().trimmed();
    EXPECT_EQ(header.split('\t').size(), 129);
    EXPECT_EQ(QString::fromLatin1(header), measurementtable::headerLine(true));

    // The place cannot be written: the user is told, with the writer's reason.
    QFile::remove(d.dir.filePath("night.ardilon2"));
    // The folder takes the very name the table would get, so the writer cannot put its file there.
    ASSERT_TRUE(
        QDir().mkdir(d.dir.filePath("night.ardilon2"))); // a folder where the file should go
    QString shown;
    // Arranged before the call, because saveardilon does not return until its message is closed;
    // the text shown is kept for the check.
    callsdoctest::closeNextModal(&shown);
    EXPECT_FALSE(d.doc->saveardilon());
    EXPECT_FALSE(shown.isEmpty());
}

TEST(CallsDocument, OverlayImageHasTheViewsSizeAndTheCalls)
{
    OpenDocument d(makeCalls({{0, 10, 80, 40}}));
    CallsOverlayDisplay* view = d.window()->overlayView();
    const QSize size = view->size();
    // The pixel looked at below is worked out for this magnification, so the test stops if it
    // differs.
    ASSERT_EQ(view->magnify(), 2.0);
    const QString png = d.dir.filePath("overlay.png");
    ASSERT_TRUE(d.doc->writeOverlayImage(png, "PNG", size.width(), size.height()));
    const QImage image(png);
    ASSERT_EQ(image.size(), size);
    // Frequencies grow upward while image rows count from the top, so the row is taken from the
    // bottom edge.
    EXPECT_TRUE(callsdoctest::isGreen(image.pixelColor(285, size.height() - 85)));
    // A width of 0 gives no picture: the call reports failure and leaves no file behind.
    EXPECT_FALSE(d.doc->writeOverlayImage(d.dir.filePath("none.png"), "PNG", 0, 10));
    EXPECT_FALSE(QFile::exists(d.dir.filePath("none.png")));

    // With the call view shown, it lies in the image's lower left corner.
    d.doc->switchCallDisplay(1);
    const QImage both = d.doc->overlayImage(size.width(), size.height());
    const QImage callView = d.window()->callView()->grab().toImage();
    // The call view touches the bottom edge, so its row 150 lies 150 rows below the image height
    // minus the view's height. It also touches the left edge, so x is the same in both pictures.
    const int y = size.height() - callView.height() + 150;
    // rgb() leaves the alpha out, so only the visible colour is compared.
    EXPECT_EQ(both.pixelColor(100, y).rgb(), callView.pixelColor(100, 150).rgb());
}
