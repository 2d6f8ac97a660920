// The views of every call (the detached call list, the call inspector) follow a change of the
// calls and only that: a call selected with Shift+Tab leaves an enlarged row of the list enlarged
// and the inspector's picture of all calls as it was drawn; a cut or a Delete of a call shows the
// calls the document then holds in every view.
#include "ChildWindowKinds.h"

#include "inspect/CallListController.h"
#include "inspect/CallListModel.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "tools/SoundEditCommands.h"

#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The two calls' document with its call list detached and its inspector open.
struct CallViews {
    childtest::CallsDocument f;
    SoundDocument& doc = *f.doc;
    CallListPopover* list = nullptr;
    QZCallsInspectorController* inspector = nullptr;

    CallViews()
    {
        inspectactions::showCallList(doc);
        list = inspectactions::callListOf(doc);
        if (!list)
            return;
        for (QPushButton* b : list->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Detach"))
                QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
        EXPECT_TRUE(doc.showChildWindow(childwindows::Inspector));
        inspector
            = qobject_cast<QZCallsInspectorController*>(doc.childWindow(childwindows::Inspector));
        if (inspector)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(inspector));
        apptest::processQueued();
    }
    ~CallViews() { doc.setEdited(false); }
    QListView* rows() const { return list->controller()->callViewController(); }
    // Clicks the disclosure mark of `row`, as a user enlarges it.
    void enlarge(int row)
    {
        const QRect r = rows()->visualRect(list->controller()->model()->index(row));
        QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, r.topLeft() + QPoint(5, 5));
        apptest::processQueued();
    }
    void press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focus = apptest::keyboardFocus(window);
        ASSERT_NE(focus, nullptr) << "the window took no keys";
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        apptest::processQueued();
        // The list follows a selection 0.1 s later (the limit only ends a hang).
        const int selected = doc.selectedCall().value_or(-1);
        (void)QTest::qWaitFor(
            [&] { return list->controller()->selectedRow() == selected; }, 10000);
        apptest::processQueued();
    }
};

} // namespace

TEST(CallViewsFollowTheCalls, AShiftTabLeavesTheViewsOfEveryCallAsTheyWere)
{
    const struct {
        const char* name;
        std::function<QWidget*(CallViews&)> window;
    } cases[] = {
        {"the sound window", [](CallViews& v) { return v.doc.window(); }},
        {"the call inspector", [](CallViews& v) { return v.inspector; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallViews v;
        ASSERT_TRUE(v.list && v.inspector);
        // The click on the row selects its call, the last one; Shift+Tab then selects the first.
        v.enlarge(1);
        ASSERT_TRUE(v.list->controller()->model()->isExpanded(1)) << "the row was not enlarged";
        const std::optional<int> before = v.doc.selectedCall();
        const int pictures = v.inspector->callOverview()->baseRenderCount();
        // Shift+Tab as the platform delivers it.
        v.press(*c.window(v), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_NE(v.doc.selectedCall(), before) << "Shift+Tab selected no other call";
        EXPECT_TRUE(v.list->controller()->model()->isExpanded(1)) << "the enlarged row shrank";
        EXPECT_EQ(v.list->controller()->selectedRow(), v.doc.selectedCall().value_or(-1));
        EXPECT_EQ(v.inspector->callOverview()->baseRenderCount(), pictures)
            << "the picture of all calls was drawn again";
        EXPECT_EQ(v.inspector->callOverview()->liftedCall(), v.doc.selectedCall().value_or(-1));
    }
}

TEST(CallViewsFollowTheCalls, AChangeOfTheCallsReachesEveryView)
{
    const struct {
        const char* name;
        std::function<void(CallViews&)> change;
    } cases[] = {
        {"a cut over the first call",
            [](CallViews& v) {
                v.doc.setSelectedCall(std::nullopt);
                v.doc.setSelectionStart(49000);
                v.doc.setSelectionSize(3000);
                soundediting::cutSound(v.doc);
            }},
        {"Delete in the call inspector",
            [](CallViews& v) {
                v.doc.setSelectedCall(1);
                apptest::processQueued();
                v.press(*v.inspector, Qt::Key_Delete);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallViews v;
        ASSERT_TRUE(v.list && v.inspector);
        const int pictures = v.inspector->callOverview()->baseRenderCount();
        c.change(v);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !v.doc.isWorking(); }, 10000));
        apptest::processQueued();
        ASSERT_EQ(v.doc.models().callCount(), 1) << "the change did not take one call";
        EXPECT_EQ(v.list->controller()->model()->rowCount(), 1) << "the list's rows";
        EXPECT_EQ(v.inspector->numberOfPoints(v.inspector->callGraph(0)), 1) << "the graph's dots";
        EXPECT_GT(v.inspector->callOverview()->baseRenderCount(), pictures)
            << "the picture of all calls was not drawn anew";
    }
}
