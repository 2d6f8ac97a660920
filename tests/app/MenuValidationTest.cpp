// The sound window's menus as a user meets them: items enabled by the document's state, read from
// the menu opened with a click on the menu bar and chosen with a click on the item.
#include "ShownDocument.h"

#include "tools/AddCallCommand.h"
#include "tools/QZAddCall.h"
#include "tools/ToolActions.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens the menu titled `title` of `window` with a click on its menu-bar title; null when there is
// no such menu or it does not open.
QMenu* openMenu(QMainWindow& window, const QString& title)
{
    QMenuBar* bar = window.menuBar();
    for (QAction* a : bar->actions()) {
        if (a->text() != title || !a->menu())
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
        if (!QTest::qWaitFor([&] { return a->menu()->isVisible(); }, 10000))
            return nullptr;
        return a->menu();
    }
    return nullptr;
}

QAction* item(QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

void closeMenu(QMenu& menu)
{
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 10000));
}

} // namespace

TEST(MenuValidation, AddCallIsEnabledOnlyWithASelection)
{
    soundtools::registerToolActions();
    apptest::ShownDocument f(SoundContainer(testsupport::sine(40000, 500000, 100000, 0.5f), 500000));
    QMainWindow& window = *f.doc->window();
    window.activateWindow();
    const QString addCall = QStringLiteral("Add Call…");
    struct Case {
        const char* name;
        std::optional<int64_t> start, size;
        bool enabled;
    };
    // A selection is a start with a size above 0, also from sample 0.
    const Case cases[] = {
        {"no selection", std::nullopt, std::nullopt, false},
        {"a selection of no length", 20000, 0, false},
        {"after Deselect All", 0, 0, false},
        {"a selection from sample 0", 0, 2000, true},
        {"a selection", 20000, 2000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.doc->setSelectionStart(c.start);
        f.doc->setSelectionSize(c.size);
        QMenu* analysis = openMenu(window, QStringLiteral("&Analysis"));
        ASSERT_NE(analysis, nullptr);
        QAction* a = item(*analysis, addCall);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isEnabled(), c.enabled);
        // A click on a disabled item leaves the menu open and does nothing.
        QTest::mouseClick(analysis, Qt::LeftButton, {}, analysis->actionGeometry(a).center());
        if (analysis->isVisible())
            closeMenu(*analysis);
        auto* sheet = qobject_cast<QZAddCall*>(f.doc->childWindow(toolwindows::AddCall));
        EXPECT_EQ(sheet != nullptr && sheet->isVisible(), c.enabled);
        if (sheet) {
            sheet->cancelSheet();
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !f.doc->childWindow(toolwindows::AddCall); }, 10000));
        }
    }
}
