// Editing a calls document through its table: clearing starts, copying calls to the clipboard and
// pasting them into this or another document, clipboard contents of other programs, the keyboard
// shortcuts with the table focused, and the image export by file extension.
#include "calls/QZPastedCalls.h"
#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"

#include "CallsDocumentTestSupport.h"
#include "fuzz/tools/HostilePlists.h"
#include "support/WindowWaits.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using callsdoctest::CallSpec;
using callsdoctest::cell;
using callsdoctest::makeCalls;
using callsdoctest::OpenDocument;
using callsdoctest::selectRows;

namespace {

// The texts of one column from top to bottom, as the table shows them, so the tests compare
// displayed text such as "100.9" and not floats.
QStringList column(const QZCallsDocument& doc, const char* name)
{
    QStringList out;
    for (int r = 0; r < doc.model()->rowCount(); ++r)
        out << cell(doc, r, name);
    return out;
}

// Four calls with different starts, by which the tests recognise each call after rows have moved
// or been renumbered.
std::vector<CallSpec> fourCalls()
{
    // With curves, so that opening the file computes the derived parameters.
    const std::vector<float> curve {78, 75, 70, 66, 62, 58, 55, 52, 49, 46};
    return {{100.9f, 5, 80, 40, curve}, {149.2f, 8, 90, 45, curve}, {200, 3, 70, 35, curve},
        {260, 6, 60, 30, curve}};
}

// The clipboard takes ownership of the data, so the caller must neither delete it nor hand it over
// a second time.
void setClipboard(QMimeData* data)
{
    QGuiApplication::clipboard()->setMimeData(data);
}

// The returned object has no parent; it is meant to go straight to setClipboard, which passes it
// on to its owner.
QMimeData* mime(const QString& type, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(type, bytes);
    return data;
}

// The body is put in as it stands, without escaping, so it has to be well-formed XML itself.
QByteArray plist(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") + body
        + "</plist>";
}

} // namespace

// Rows 1 to 3 start at 149.2, 200 and 260. Pasted after row 0 they stand as 260, 200, 149.2,
// followed by the three originals in their old order.
TEST(CallsDocumentEditing, CopiedRunPastesReversedAfterTheFirstSelectedRow)
{
    OpenDocument d(makeCalls(fourCalls()));
    selectRows(d, {1, 2, 3});
    d.doc->copy();
    selectRows(d, {0});
    d.doc->paste();

    EXPECT_EQ(column(*d.doc, "Start"),
        (QStringList {"100.9", "260", "200", "149.2", "149.2", "200", "260"}));
    // Numbers follow the position in the table, so the pasted calls do not bring their old numbers
    // 2 to 4 along.
    EXPECT_EQ(column(*d.doc, "CallNumber"), (QStringList {"1", "2", "3", "4", "5", "6", "7"}));
    // The pasted calls come without derived parameters; the others keep theirs.
    EXPECT_EQ(column(*d.doc, "FMod").mid(1, 3), (QStringList {"---", "---", "---"}));
    // Row 4 is the original 149.2 call, moved down by the three pasted rows.
    EXPECT_NE(cell(*d.doc, 4, "FMod"), "---");
    // The selection stays on row 0 and does not move to the pasted calls, so a second paste would
    // go to the same place.
    EXPECT_EQ(d.doc->selectedCall(), CallSelection::rows({0}));
    EXPECT_TRUE(d.doc->isEdited());
    EXPECT_EQ(d.window()->overlayView()->callLayers().size(), 7u);
    EXPECT_EQ(d.window()->callView()->callLayers().size(), 7);
}

TEST(CallsDocumentEditing, CallsArriveInASecondDocumentWithTheirSpeciesAndAppendWithoutSelection)
{
    std::vector<CallSpec> specs = fourCalls();
    specs[2].species = QStringLiteral("Pipistrellus nathusii");
    specs[2].prob = 0.75f;
    OpenDocument from(makeCalls(specs));
    selectRows(from, {2});
    from.doc->copy();
    // Copying only reads the document, so it must not count as an edit.
    EXPECT_FALSE(from.doc->isEdited());

    // A second document whose table has not been touched: the calls go to the end.
    OpenDocument to(makeCalls({{10, 4, 70, 30}, {20, 4, 70, 30}}), QStringLiteral("other.qzCalls"));
    // The selection here is still in its initial state, so there is no row to insert after and the
    // call becomes row 2, with number 3.
    to.doc->paste();
    ASSERT_EQ(to.doc->callMeasures().size(), 3u);
    EXPECT_EQ(cell(*to.doc, 2, "Start"), "200");
    EXPECT_EQ(cell(*to.doc, 2, "CallNumber"), "3");
    EXPECT_EQ(cell(*to.doc, 2, "Species"), "Pipistrellus nathusii");
    // The probability is kept as a fraction and shown in percent: 0.75 gives "75".
    EXPECT_EQ(cell(*to.doc, 2, "SpeciesProb"), "75");
    for (const char* derived : {"FMod", "Flastms", "FRmin"})
        EXPECT_EQ(cell(*to.doc, 2, derived), "---") << derived;
    EXPECT_TRUE(to.doc->isEdited());
    EXPECT_EQ(to.window()->overlayView()->callLayers().size(), 3u);

    // A selection the user cleared appends as well.
    selectRows(to, {0});
    // Selecting and then clearing leaves an empty selection, which differs from the initial state
    // but must lead to the same place. The clipboard still holds the call from the first document,
    // so it arrives a second time.
    selectRows(to, {});
    to.doc->paste();
    EXPECT_EQ(to.doc->callMeasures().size(), 4u);
    EXPECT_EQ(cell(*to.doc, 3, "CallNumber"), "4");
}

TEST(NothingLostPastedCalls, ClipboardContentsThatAreNoCallListPasteNothingAndSayWhy)
{
    const QString type = QZPastedCalls::pasteboardType();
    const QString cannot = QStringLiteral(
        "Error reading qzCalls file\n\nThe calls on the clipboard could not be pasted: ");
    // The told text is compared as a beginning only, so a case may leave out how the message goes
    // on, such as the bound after "more than".
    const struct {
        const char* name;
        QString type;
        QByteArray bytes;
        QString told; // empty: nothing to say, as there are no calls at all
    } cases[] = {
        {"text", QStringLiteral("text/plain"), "1\t2\t3", {}},
        {"empty bytes", type, {}, cannot + "The file is empty"},
        {"garbage", type, QByteArray("\x00\xff garbage", 10),
            cannot + "The file is not a property list"},
        {"not an array", type, plist("<dict><key>Call</key><real>1</real></dict>"),
            cannot + "The property list holds no list of calls (its root is no array)"},
        {"entry without a number", type,
            plist("<array><dict><key>Start</key><real>5</real></dict></array>"),
            cannot + "entry 1: its “Call” is missing or no whole number"},
        {"entry that is no dictionary", type, plist("<array><string>x</string></array>"),
            cannot + "entry 1: it is no dictionary"},
        {"a value beyond a float", type,
            plist("<array><dict><key>Call</key><real>1</real><key>SFreq</key><real>1e300</real>"
                  "</dict></array>"),
            cannot + "entry 1: a value lies beyond the range of numbers a call keeps"},
        {"a list costing more than its bound", type, hostileplists::numberReferences(1 << 20),
            cannot + "The property list would expand to more than"},
        {"empty list", type, plist("<array/>"), {}},
        {"sound excerpt", QStringLiteral("application/x-org.sonvexa.soundObject3"), "SVXS", {}},
    };
    for (const auto& c : cases) {
        // A fresh document for each case, so that calls or an edited mark left by one case cannot
        // show up in the next.
        OpenDocument d(makeCalls(fourCalls()));
        selectRows(d, {1});
        setClipboard(mime(c.type, c.bytes));
        // Set up before paste, because the message box would be opened inside that call.
        testsupport::MessageBoxAnswers answers({QMessageBox::Ok});
        d.doc->paste();
        EXPECT_EQ(d.doc->callMeasures().size(), 4u) << c.name;
        EXPECT_FALSE(d.doc->isEdited()) << c.name;
        // Data of another type and a list without calls are no errors, so the user must not be
        // bothered with a message.
        if (c.told.isEmpty()) {
            EXPECT_TRUE(answers.asked.isEmpty())
                << c.name << ": " << answers.asked.join("|").toStdString();
        } else {
            // Exactly one message is expected, and the ASSERT also guards the first() below, which
            // needs a list that is not empty.
            ASSERT_EQ(answers.asked.size(), 1) << c.name;
            EXPECT_TRUE(answers.asked.first().startsWith(c.told))
                << c.name << ": " << answers.asked.first().toStdString();
        }
    }
}

TEST(CallsDocumentEditing, ClearingStartsZeroesTheSelectedRowsAndMarksTheDocumentEdited)
{
    OpenDocument d(makeCalls(fourCalls()));
    selectRows(d, {1, 2});
    // Rows 1 and 2 keep their places and only their starts become 0. The distances follow from
    // that: 0 − 100.9 is cut to −100, then 0 − 0 = 0, then 260 − 0 = 260.
    d.doc->deleteCallStarts();
    EXPECT_EQ(column(*d.doc, "Start"), (QStringList {"100.9", "0", "0", "260"}));
    // The following row's distance is its own start; the first cleared row's is negative.
    EXPECT_EQ(column(*d.doc, "IPI"), (QStringList {"---", "-100", "0", "260"}));
    EXPECT_EQ(column(*d.doc, "CallNumber"), (QStringList {"1", "2", "3", "4"}));
    EXPECT_TRUE(d.doc->isEdited());

    // Nothing selected: nothing changes and the document stays as it was.
    OpenDocument untouched(makeCalls(fourCalls()));
    untouched.doc->deleteCallStarts();
    EXPECT_EQ(cell(*untouched.doc, 0, "Start"), "100.9");
    EXPECT_FALSE(untouched.doc->isEdited());
}

TEST(CallsDocumentEditing, ShortcutsReachTheCallsWithTheTableFocused)
{
    OpenDocument d(makeCalls(fourCalls()));
    QWidget* window = d.doc->window();
    window->activateWindow();
    // Window shortcuts fire only in the active window, so without this wait the keys below could
    // be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTableView* table = d.window()->callTable();
    table->setFocus();
    // A known text as a marker: if Ctrl+C copied anything, it would be replaced.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // Before anything is selected, Copy and Delete are off and their keys do nothing.
    EXPECT_FALSE(d.window()->copyAction()->isEnabled());
    // Paste needs no selection, since calls can be appended.
    EXPECT_TRUE(d.window()->pasteAction()->isEnabled());
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    selectRows(d, {3});
    EXPECT_TRUE(d.window()->copyAction()->isEnabled());
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QZPastedCalls::readFromClipboard(QGuiApplication::clipboard()));
    selectRows(d, {0});
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    // The 260 call goes in after row 0, which remains selected for the Delete key that follows.
    EXPECT_EQ(column(*d.doc, "Start"), (QStringList {"100.9", "260", "149.2", "200", "260"}));

    // Deletes row 0, the 100.9 call, so the pasted 260 call moves to the top and no row is
    // selected any more.
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(column(*d.doc, "Start"), (QStringList {"260", "149.2", "200", "260"}));
    EXPECT_FALSE(d.window()->deleteAction()->isEnabled());
    EXPECT_FALSE(d.window()->deleteButton()->isEnabled());
}

TEST(CallsDocumentEditing, ImageBytesFollowTheFileExtension)
{
    OpenDocument d(makeCalls(fourCalls()));
    const struct {
        const char* name;
        QByteArray magic; // empty: nothing is written
    } cases[] = {
        {"x.png", QByteArray("\x89PNG", 4)},
        {"x.jpg", QByteArray("\xff\xd8\xff", 3)},
        {"x.JPEG", QByteArray("\xff\xd8\xff", 3)},
        {"x.pdf", {}},
        {"x", {}},
    };
    for (const auto& c : cases) {
        const QString path = d.dir.filePath(QLatin1String(c.name));
        // An extension without an image format brings up a modal message that holds up
        // saveImageToFile until it is closed, so the closing has to be arranged first.
        if (c.magic.isEmpty())
            callsdoctest::closeNextModal(nullptr);
        EXPECT_EQ(d.doc->saveImageToFile(path), !c.magic.isEmpty()) << c.name;
        QFile f(path);
        if (c.magic.isEmpty()) {
            EXPECT_FALSE(f.exists()) << c.name;
            continue;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        // The first bytes show the format really written; "x.JPEG" must give a JPEG too, so the
        // case of the extension does not matter.
        EXPECT_TRUE(f.readAll().startsWith(c.magic)) << c.name;
    }
    // The exported picture has the full size of the overlay view.
    const QImage jpeg(d.dir.filePath("x.jpg"));
    EXPECT_EQ(jpeg.size(), d.window()->overlayView()->size());
}
