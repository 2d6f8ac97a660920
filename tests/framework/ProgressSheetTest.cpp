// A cancellable progress sheet holds the window it covers back (no clicks, no shortcuts that would
// change what the work reads) but lets the window's Close and Quit keys through, and asks for
// cancellation from its button and Esc. Once it ends, its window takes the keyboard back, but
// not from a file panel the user answers meanwhile.
#include "framework/ProgressController.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(ProgressSheet, ACancellableSheetHoldsTheWindowsClicksBackButLetsItsCommandsThrough)
{
    QMainWindow window;
    auto* edit = new QPushButton(QStringLiteral("Edit"), &window);
    window.setCentralWidget(edit);
    int edits = 0;
    QObject::connect(edit, &QPushButton::clicked, [&edits]() { ++edits; });
    struct Command {
        QKeySequence key;
        int runs = 0;
    };
    Command commands[] = {{QKeySequence(Qt::CTRL | Qt::Key_S)},
        {QKeySequence(Qt::CTRL | Qt::Key_W)}, {QKeySequence(Qt::CTRL | Qt::Key_Q)}};
    for (Command& c : commands) {
        auto* action = new QAction(&window);
        action->setShortcut(c.key);
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [&c]() { ++c.runs; });
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* sheet = new ProgressController(
        &window, QStringLiteral("Working ..."), ProgressController::Kind::Cancellable);
    sheet->show();
    QSignalSpy cancel(sheet, &ProgressController::cancelRequested);
    ASSERT_NE(sheet->cancelButton(), nullptr);
    // The window itself stays free for the window system's close request.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A click into the window does nothing, nor does a key that is no command's; the window's
    // commands take their keys (they wait their turn behind the work or say why not).
    QTest::mouseClick(edit, Qt::LeftButton);
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(edits, 0);
    for (Command& c : commands)
        QTest::keyClick(edit, c.key[0].key(), c.key[0].keyboardModifiers());
    EXPECT_EQ(commands[0].runs, 1); // Ctrl+S
    EXPECT_EQ(commands[1].runs, 1); // Ctrl+W
    EXPECT_EQ(commands[2].runs, 1); // Ctrl+Q

    // In the sheet: Cancel and Esc ask to cancel; Ctrl+Q runs the window's Quit.
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(cancel.count(), 2);
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return commands[2].runs == 2; }, 10000));
    QTest::keyClick(sheet, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return commands[0].runs == 2; }, 10000));
    EXPECT_TRUE(sheet->isVisible()); // the owner closes it when the work has stopped

    // Once it has gone, the window takes clicks again.
    sheet->finish();
    delete sheet;
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(edits, 1);
}

TEST(ProgressSheet, AnEndingSheetGivesTheKeyboardBackToItsWindowButNotFromAFilePanel)
{
    const struct {
        const char* name;
        bool panel; // the user is in a file panel over the window when the sheet ends
    } cases[] = {
        {"nothing over the window: it takes the keyboard", false},
        {"a file panel over the window: its name field keeps the keyboard", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMainWindow window;
        auto* edit = new QPushButton(QStringLiteral("Edit"));
        window.setCentralWidget(edit);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* sheet = new ProgressController(
            &window, QStringLiteral("Working ..."), ProgressController::Kind::Work);
        sheet->show();
        QDialog panel(&window);
        panel.setWindowTitle(QStringLiteral("Save As"));
        auto* name = new QLineEdit(&panel);
        if (c.panel) {
            panel.open();
            panel.activateWindow();
            QApplication::setActiveWindow(&panel);
            name->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == name; }, 5000));
        }
        sheet->finish();
        delete sheet;
        if (c.panel) {
            // Nothing takes it away a moment later either.
            QTest::qWait(50);
            EXPECT_EQ(QApplication::focusWidget(), name);
        } else {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    QWidget* focus = QApplication::focusWidget();
                    return focus && focus->window() == &window;
                },
                5000));
        }
    }
}
