// The inspection windows in the running program: the call inspector and the call list open from
// the sound window's menus and keep the selected call in step with the document both ways; a
// measurement table opens through the document controller as a read-only window.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"
#include "support/TestSupport.h"

#include "app/DocumentActions.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "framework/core/RecentDocuments.h"
#include "inspect/Ardilon2TableModel.h"
#include "inspect/CallListController.h"
#include "inspect/CallListModel.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "inspect/QZCallDetailView.h"
#include "inspect/QZCallOverlay.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/VRXGraphViewController.h"
#include "inspect/ardilon2Document.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using inspecttest::makeCall;
namespace Kind = childwindows;

namespace {

// Runs the inspection windows against a real document controller, document and main menu.
// Recording opens a synthetic sound with eight calls, and the tests trigger menu actions or send
// keys, then compare the selected call in the document with the one in each window. Some updates
// arrive through the event loop, so those checks wait with qWaitFor instead of reading the state
// at once. The last tests cover files opened by extension, through handlers that are registered
// statically and so outlast a single test. The rate equals makeCall's default, which keeps the
// calls' sample positions in line with the recording.
constexpr int kRate = 500000;

// A one-second recording with eight calls 100 ms apart, opened in its window.
struct Recording {
    // Declared before doc, which points to a document this controller has opened.
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    Recording()
    {
        // Each test that builds a Recording registers again, so registration has to bear being
        // repeated within one process.
        inspectactions::registerInspectActions();
        doc = controller.addDocument(
            SoundDocument::makeFromRecording(testsupport::sine(40000, kRate, kRate, 0.2f), kRate));
        // Start, length and start frequency all change with the index, so no two calls are alike.
        // Call 0 is at 50 ms, 3 ms long, from 80 kHz; call 7 is at 750 ms, 6.5 ms long, from 73
        // kHz, and so still ends within the one-second sound.
        std::vector<CallMeasurements> calls;
        for (int i = 0; i < 8; ++i)
            calls.push_back(makeCall(i + 1, 50 + 100 * i, 3 + 0.5 * i, 80 - i, 40));
        doc->setCallMeasures(std::move(calls));
        // The tests act on the window and its menu, so the fixture holds them back until the
        // document reports that it is observing. After ten seconds it gives up with a failure.
        EXPECT_TRUE(QTest::qWaitFor([this] { return doc->isObserving(); }, 10000)) << "the window did not load";
        testsupport::processQueued();
    }
    ~Recording()
    {
        // The QPointer turns null when the document is deleted, which can happen later than
        // close() returns. A test that has closed the document itself sets doc to null; then
        // nothing is closed twice and the wait ends at once.
        QPointer<SoundDocument> closing(doc);
        if (doc)
            doc->close();
        EXPECT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, 10000)) << "the document did not close";
    }
    MainMenu& menu() { return *doc->windowController()->mainMenu(); }
    QZCallsInspectorController* inspector()
    {
        // Gives null when no inspector is open, since qobject_cast passes null through. The tests
        // use this to see that the window is gone.
        return qobject_cast<QZCallsInspectorController*>(doc->childWindow(Kind::Inspector));
    }
};

} // namespace

TEST(InspectActionsTest, CallSourceFollowsTheDocument)
{
    Recording r;
    SoundDocumentModels& source = r.doc->models();
    EXPECT_EQ(&r.doc->models(), &source) << "one per document";
    ASSERT_NE(source.callList(), nullptr);
    EXPECT_EQ(source.callMeasures()->size(), 8u);
    ASSERT_TRUE(source.soundSnapshot().has_value());
    EXPECT_EQ(source.soundSnapshot()->header().samplerate, kRate);

    // The spies are attached before the first selection, so a signal sent for one of the rejected
    // indices would be counted too.
    QSignalSpy selected(&source, &SoundDocumentModels::selectedCallChanged);
    QSignalSpy changed(&source, &SoundDocumentModels::callsChanged);
    // Indices outside the calls are ignored, as the interface promises.
    for (int index : {-1, 8, 100}) {
        source.setSelectedCall(index);
        EXPECT_FALSE(r.doc->selectedCall().has_value()) << index;
    }
    EXPECT_EQ(selected.count(), 0);
    source.setSelectedCall(2);
    EXPECT_EQ(r.doc->selectedCall(), 2);
    EXPECT_EQ(selected.count(), 1);
    // The document's own command moves the selection onto the call.
    EXPECT_EQ(r.doc->selectionStart(), int64_t(250 * kRate / 1000));

    source.deleteSelectedCall();
    EXPECT_EQ(source.callMeasures()->size(), 7u);
    // Call 2 was selected and deleted, so the selection steps back to 1 instead of staying on the
    // index that the following call has moved into.
    EXPECT_EQ(source.selectedCall(), 1) << "the previous call";
    EXPECT_GE(changed.count(), 1);
}

TEST(InspectActionsTest, InspectorOpensFromTheMenuAndFollowsTheDocument)
{
    Recording r;
    r.doc->setSelectedCall(3);
    // validate() brings the actions' enabled state up to date with the document; it has to run
    // before isEnabled() is read.
    r.menu().validate();
    QAction* item = r.menu().action(MainMenu::Command::ShowInspector);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&r] { return r.inspector() && r.inspector()->isVisible(); }, 10000));
    QZCallsInspectorController* inspector = r.inspector();
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_EQ(inspector->selectedCall(), 3) << "opens on the document's call";
    EXPECT_EQ(inspector->callOverview()->liftedCall(), 3);
    EXPECT_EQ(r.doc->selectedCall(), 3);

    // Document → inspector.
    r.doc->setSelectedCall(5);
    EXPECT_EQ(inspector->selectedCall(), 5);
    EXPECT_EQ(inspector->callOverview()->liftedCall(), 5);
    EXPECT_EQ(inspector->callDetailView()->selectedCall(), 5);
    // Goes from call 5 to 6. The Tab below then reaches 7, the last call, and the Backtab returns
    // to 6, which is the call that gets deleted.
    r.doc->selectNextCall();
    EXPECT_EQ(inspector->callOverview()->liftedCall(), 6);

    // Inspector → document: Tab in the window steps the strip and the document's call.
    QTest::keyClick(inspector, Qt::Key_Tab);
    EXPECT_EQ(r.doc->selectedCall(), 7);
    EXPECT_EQ(inspector->selectedCall(), 7);
    QTest::keyClick(inspector, Qt::Key_Backtab);
    EXPECT_EQ(r.doc->selectedCall(), 6);

    // Deleting from the strip: the document drops the call, the inspector redraws with one dot less
    // and lifts the previous call.
    QTest::keyClick(inspector->callOverview(), Qt::Key_Delete);
    // Both conditions are awaited together, since the graph and the lifted call need not change in
    // the same step. Deleting call 6 of 8 leaves 7 points and lifts call 5.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return inspector->numberOfPoints(inspector->callGraph(0)) == 7 && inspector->callOverview()->liftedCall() == 5;
    }, 10000));
    ASSERT_EQ(r.doc->callMeasures()->size(), 7u);
    EXPECT_EQ(inspector->numberOfPoints(inspector->callGraph(0)), 7);
    EXPECT_EQ(inspector->callOverview()->liftedCall(), 5);

    // Asked again, the open window comes forward; no second one.
    inspector->hide();
    EXPECT_TRUE(r.doc->showChildWindow(Kind::Inspector));
    // The same pointer shows that the hidden window was reused, with no new one built in its
    // place.
    EXPECT_EQ(r.inspector(), inspector);
    EXPECT_TRUE(inspector->isVisible());
    testsupport::processQueued();
    inspecttest::saveScreenshot(inspector->grab().toImage(), QStringLiteral("inspector-wired.png"));

    // Closed, it goes away; the document opens a new one.
    inspector->close();
    // The document has to let go of the closed window first; otherwise the next showChildWindow
    // could meet the old one.
    EXPECT_TRUE(QTest::qWaitFor([&r] { return r.inspector() == nullptr; }, 10000));
    EXPECT_TRUE(r.doc->showChildWindow(Kind::Inspector));
    EXPECT_NE(r.inspector(), nullptr);
}

TEST(InspectActionsTest, CallOverlayOpensFromTheAnalysisMenu)
{
    Recording r;
    r.menu().validate();
    // This action is looked up by its registered name, unlike the inspector's, which has its own
    // MainMenu command. A null result would mean that registration did not add it.
    QAction* item = r.menu().registeredAction(QStringLiteral("CallOverlay"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Call Overlay"));
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    auto* overlay = qobject_cast<QZCallOverlay*>(r.doc->childWindow(inspectwindows::CallOverlay));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->windowTitle(), r.doc->displayName() + QStringLiteral(" - Call overlay"));
    item->trigger();
    EXPECT_EQ(r.doc->childWindow(inspectwindows::CallOverlay), overlay) << "one per document";
}

TEST(InspectActionsTest, InspectorNeedsCalls)
{
    Recording r;
    // Takes away the calls the fixture set. The menu item must then be disabled, and a direct
    // request that bypasses the menu must be refused as well.
    r.doc->setCallMeasures(std::nullopt);
    r.menu().validate();
    EXPECT_FALSE(r.menu().action(MainMenu::Command::ShowInspector)->isEnabled());
    EXPECT_FALSE(r.doc->showChildWindow(Kind::Inspector));
}

TEST(InspectActionsTest, CallListOpensBesideTheStripAndFollows)
{
    Recording r;
    r.menu().validate();
    QAction* item = r.menu().registeredAction(QStringLiteral("CallList"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Call list"));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&r] {
        CallListPopover* shown = inspectactions::callListOf(*r.doc);
        return shown && shown->isVisible();
    }, 10000));
    CallListPopover* list = inspectactions::callListOf(*r.doc);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    item->trigger();
    EXPECT_EQ(inspectactions::callListOf(*r.doc), list) << "one list per document";
    CallListController* controller = list->controller();
    EXPECT_EQ(controller->model()->rowCount(), 8);

    // Document → list, 0.1 s later.
    r.doc->setSelectedCall(4);
    // The list follows with a delay, so the row is awaited. In the other direction, below, the
    // document is expected to have the new call as soon as the row is selected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->selectedRow() == 4; }, 10000));

    // List → document.
    QListView* rows = controller->callViewController();
    // ClearAndSelect replaces row 4 with row 2, leaving one row selected for the document to
    // follow.
    rows->selectionModel()->select(controller->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(r.doc->selectedCall(), 2);

    // The calls change: the rows follow.
    r.doc->deleteSelectedCall();
    // Removing call 2 leaves seven rows and moves the selection to row 1, and both must have
    // reached the list before the wait ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->model()->rowCount() == 7 && controller->selectedRow() == 1; }, 10000));
    EXPECT_EQ(controller->model()->rowCount(), 7);
    EXPECT_EQ(controller->selectedRow(), 1);

    inspecttest::saveScreenshot(list->grab().toImage(), QStringLiteral("call-list-wired.png"));

    // A detached list closes with its document.
    list->detach();
    // The list may be deleted along with its document, so the wait below must not go through a
    // plain pointer. Either outcome, deleted or merely hidden, counts as closed.
    QPointer<CallListPopover> detached(list);
    EXPECT_TRUE(detached->isVisible());
    r.doc->close();
    // Keeps the Recording destructor from calling close() on a document that this test has already
    // closed and that may be gone by then.
    r.doc = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !detached || !detached->isVisible(); }, 10000));
}

namespace {

QString writeTable(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    testsupport::writeBytes(path, text);
    return path;
}

QList<ardilon2Document*> tableWindows()
{
    QList<ardilon2Document*> list;
    // Hidden windows are left out because a closed table can linger among the top-level widgets
    // until it is deleted. Counting it would upset the expected number of windows for the next
    // path.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* table = qobject_cast<ardilon2Document*>(top); table && table->isVisible())
            list << table;
    return list;
}

} // namespace

TEST(InspectActionsTest, MeasurementTablesOpenThroughTheDocumentController)
{
    inspectactions::registerInspectActions();
    QTemporaryDir dir;
    SoundDocController controller;
    // Tab-separated text with a header and two rows. The same bytes go into both files, so the
    // .CSV file holds tabs as well.
    const QByteArray text = "Datei\tArt\tRuf\tDur\tSfreq\tEfreq\nnight1\tX\t1\t5.5\t80\t40\nnight1\tX\t2\t4.5\t70\t41\n";

    // Any case of the extension, from the open dialog's list, the recent documents or the command
    // line (all reach openDocuments).
    const QString paths[] = {writeTable(dir, QStringLiteral("night1.ardilon2"), text),
        writeTable(dir, QStringLiteral("night2.CSV"), text)};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        controller.openDocuments({path});
        const QList<ardilon2Document*> windows = tableWindows();
        ASSERT_EQ(windows.size(), 1);
        ardilon2Document* table = windows.first();
        EXPECT_EQ(table->filePath(), path);
        EXPECT_EQ(table->dataTable()->editTriggers(), QAbstractItemView::NoEditTriggers) << "read-only";
        EXPECT_EQ(table->tableModel()->rowCount(), 3) << "two rows and the Average";
        EXPECT_TRUE(controller.documents().isEmpty()) << "no sound document";
        // The newest path is expected at the front. value(0) yields an empty string for an empty
        // list, so a missing entry fails the comparison instead of crashing.
        EXPECT_EQ(RecentDocuments::standard().paths().value(0), path);
        // Opened again: the open window comes forward.
        controller.openDocuments({path});
        EXPECT_EQ(tableWindows().size(), 1);
        QPointer<QWidget> closing(table);
        table->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 10000));
    }
    EXPECT_EQ(testsupport::readBytes(paths[0]), text) << "the file is never written";

    // A file that is no table: a message, no window.
    const QString binary = writeTable(dir, QStringLiteral("bad.ardilon2"), QByteArray("\0\1\2\3", 4));
    QString error;
    EXPECT_FALSE(controller.openFile(binary, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(tableWindows().isEmpty());

    // The open dialog offers the tables between the sounds and all files.
    const QStringList filters = SoundDocController::openFilter().split(QStringLiteral(";;"));
    // Guards the first() and last() calls below, which need a non-empty list.
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("Sound files")));
    EXPECT_TRUE(filters.contains(ardilon2Document::openFilter()));
    EXPECT_TRUE(filters.last().startsWith(QStringLiteral("All files")));
}

TEST(InspectActionsTest, OpenHandlersAreChosenByExtension)
{
    inspectactions::registerInspectActions();
    QStringList opened;
    // The lambda refers to the local list opened, while the registration is static. It therefore
    // has to be taken out again before this test returns, as the null handler further down does.
    auto handler = [&opened](const QString& path, QString*) {
        opened << path;
        return true;
    };
    // A later registration of an extension takes it over; the other extensions stay.
    SoundDocController::registerOpenHandler({QStringLiteral("csv")}, QStringLiteral("X (*.csv)"), handler);
    struct Case {
        const char* path;
        // The match ignores case and looks at the last extension only: "a.csv.wav" counts as wav,
        // and "csv" without a dot has no extension at all. "a.ardilon2" shows that taking over csv
        // left its neighbour in place.
        bool handled;
    } cases[] = {{"a.csv", true}, {"a.Csv", true}, {"a.ardilon2", true}, {"a.wav", false},
        {"csv", false}, {"a.csv.wav", false}};
    for (const Case& c : cases)
        EXPECT_EQ(bool(SoundDocController::openHandlerFor(QString::fromLatin1(c.path))), c.handled) << c.path;
    // Calls the handler that the lookup returns, to prove that it is the one registered last and
    // not merely some handler for csv. The error pointer may be null here because this lambda
    // ignores it.
    SoundDocController::openHandlerFor(QStringLiteral("b.csv"))(QStringLiteral("b.csv"), nullptr);
    EXPECT_EQ(opened, QStringList {QStringLiteral("b.csv")});
    EXPECT_TRUE(SoundDocController::openFilter().contains(QStringLiteral("X (*.csv)")));

    // A null handler removes its extensions.
    SoundDocController::registerOpenHandler({QStringLiteral("csv")}, {}, {});
    EXPECT_FALSE(SoundDocController::openHandlerFor(QStringLiteral("a.csv")));
    EXPECT_FALSE(SoundDocController::openFilter().contains(QStringLiteral("X (*.csv)")));
    // Puts the regular csv handler back, so tests that run later in the same process find the
    // registry as they expect it.
    inspectactions::registerInspectActions();
    EXPECT_TRUE(SoundDocController::openHandlerFor(QStringLiteral("a.csv")));
}
