// A child window has no menu bar of its own: the document's menu keys, typed in any of its windows,
// act on the document (Ctrl+F finds its calls, Ctrl+Shift+A deselects, Ctrl+Q quits), Tab steps
// through its calls where no control takes it, and a key the child window uses itself (Ctrl+W, the
// detail sonagram's Copy) stays the child window's.
#include "ChildWindowKinds.h"

#include "app/AppDelegate.h"
#include "app/EditSelectionViewCtrl.h"
#include "app/MainMenu.h"
#include "framework/QZSubWindowController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using childtest::Kind;

namespace {

// Shows the document's child window of `kind` and gives it the keyboard; the widget that real key
// presses reach, or null.
QWidget* focusChild(SoundDocument& doc, const Kind& kind)
{
    if (!doc.showChildWindow(kind.id))
        return nullptr;
    QZSubWindowController* child = doc.childWindow(kind.id);
    if (!child || !QTest::qWaitForWindowExposed(child))
        return nullptr;
    QWidget* focus = apptest::keyboardFocus(*child);
    return focus ? focus : child; // a window without a control takes the keys itself
}

} // namespace

TEST(DocumentShortcuts, CtrlFInEveryChildWindowFindsTheDocumentsCalls)
{
    for (const Kind& kind : childtest::kinds()) {
        SCOPED_TRACE(kind.name);
        childtest::CallsDocument f;
        QWidget* focus = focusChild(*f.doc, kind);
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(QApplication::activeWindow(), f.doc->childWindow(kind.id));
        f.doc->setCallMeasures(std::nullopt); // what is found afterwards was found by the key
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(f.doc->isFindingCalls());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.doc->isFindingCalls(); }, 30000));
        EXPECT_TRUE(f.doc->hasCalls());
    }
}

TEST(DocumentShortcuts, MenuKeysAndTabInAChildWindowActOnItsDocument)
{
    childtest::CallsDocument f;
    const Kind& stats = childtest::kinds()[2];
    ASSERT_STREQ(stats.name, "wave statistics");
    QWidget* focus = focusChild(*f.doc, stats);
    ASSERT_NE(focus, nullptr);

    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.doc->selectionSize(), std::optional<int64_t>(0)) << "Deselect All";

    f.doc->setSelectedCall(0);
    QTest::keyClick(focus, Qt::Key_Tab);
    EXPECT_EQ(f.doc->selectedCall(), std::optional<int>(1)) << "Tab";
    QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.doc->selectedCall(), std::optional<int>(0)) << "Shift-Tab";

    // Ctrl+W is the child window's own: it closes that window, not the document's.
    QPointer<QZSubWindowController> child = f.doc->childWindow(stats.id);
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !child || !child->isVisible(); }, 20000));
    EXPECT_TRUE(f.doc->window()->isVisible());
    EXPECT_FALSE(f.doc->isClosing());
}

TEST(DocumentShortcuts, KeysAChildWindowUsesItselfStayItsOwn)
{
    childtest::CallsDocument f;
    ASSERT_TRUE(f.doc->showChildWindow(childwindows::Sonagram));
    QZSubWindowController* sonagram = f.doc->childWindow(childwindows::Sonagram);
    ASSERT_NE(sonagram, nullptr);
    auto* menu = f.doc->window()->findChild<MainMenu*>();
    ASSERT_NE(menu, nullptr);
    const auto shared = [&](QAction* a) { return a && sonagram->actions().contains(a); };
    EXPECT_TRUE(shared(menu->action(MainMenu::Command::FindCalls)));
    EXPECT_TRUE(shared(menu->action(MainMenu::Command::Quit)));
    // Its close key, and Copy and Paste of sonagram pieces.
    EXPECT_FALSE(shared(menu->action(MainMenu::Command::Close)));
    EXPECT_FALSE(shared(menu->registeredAction(QStringLiteral("Copy"))));
    EXPECT_FALSE(shared(menu->registeredAction(QStringLiteral("Paste"))));
    // Once each, however often the windows change.
    ASSERT_TRUE(f.doc->showChildWindow(childwindows::WaveStats));
    EXPECT_EQ(sonagram->actions().count(menu->action(MainMenu::Command::FindCalls)), 1);

    // Its close key closes it with the focus in a box that keeps the key press for itself.
    auto* box = sonagram->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    sonagram->activateWindow();
    box->setFocus();
    QPointer<QZSubWindowController> closing(sonagram);
    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 20000));
    EXPECT_FALSE(f.doc->isClosing());
}

TEST(DocumentShortcuts, CtrlFInTheDetachedSelectionPopoverFindsCalls)
{
    childtest::CallsDocument f;
    f.doc->editSelection();
    EditSelectionViewCtrl* popover = EditSelectionViewCtrl::of(*f.doc);
    ASSERT_NE(popover, nullptr);
    QTest::mouseClick(popover->detachButton(), Qt::LeftButton);
    ASSERT_TRUE(popover->isDetached());
    QWidget* focus = apptest::keyboardFocus(*popover);
    ASSERT_NE(focus, nullptr);
    f.doc->setCallMeasures(std::nullopt);
    QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(f.doc->isFindingCalls());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.doc->isFindingCalls(); }, 30000));
}

TEST(DocumentShortcuts, CtrlQInEveryChildWindowQuits)
{
    constexpr int kNeverEnded = 99;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.wav"));
    apptest::writeWave(path, 500000, 1, childtest::twoSweeps());
    childtest::registerAllCommands();
    SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
    for (const Kind& kind : childtest::kinds()) {
        SCOPED_TRACE(kind.name);
        AppDelegate delegate(SettingsStore::standard());
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching({path});
        ASSERT_EQ(delegate.docController()->documents().size(), 1);
        SoundDocument* doc = delegate.docController()->documents().first();
        apptest::waitForLoad(*doc);
        // Calls, and a selection, so that every child window can open; not worth a question on quitting.
        doc->setCallMeasures(std::vector<CallMeasurements> {apptest::makeCall(1, 50000), apptest::makeCall(2, 150000)});
        doc->setSelectionStart(50000);
        doc->setSelectionSize(2000);
        QWidget* focus = focusChild(*doc, kind);
        ASSERT_NE(focus, nullptr);
        QPointer<QWidget> target(focus);
        QTimer::singleShot(0, qApp, [target]() {
            if (target)
                QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        });
        // An answer to the question about the found calls: not to save them.
        apptest::Answers answers({QMessageBox::Discard});
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp, []() { QCoreApplication::exit(kNeverEnded); });
        watchdog.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(delegate.isQuitting());
        EXPECT_FALSE(delegate.docController()->hasOpenDocuments());
    }
}
