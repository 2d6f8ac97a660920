// A progress sheet closed by the window system (its close button, Alt+F4 on it) is closed by the
// user: a cancellable sheet asks its owner to cancel and stays until the owner ends it, any other
// sheet stays as it was. The program's own close of a sheet is no cancel.
#include "framework/ProgressController.h"

#include "support/WindowWaits.h"

#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(SheetClosedByTheWindowSystem, CancelsACancellableSheetAndLeavesTheOthers)
{
    enum class Owner { FinishesAtOnce, FinishesLater };
    struct Case {
        const char* name;
        ProgressController::Kind kind;
        Owner owner;
        int cancels; // cancel requests the close makes
    };
    const Case cases[] = {
        {"cancellable, its owner ends the work at once", ProgressController::Kind::Cancellable,
            Owner::FinishesAtOnce, 1},
        {"cancellable, its owner ends the work later", ProgressController::Kind::Cancellable,
            Owner::FinishesLater, 1},
        {"work sheet", ProgressController::Kind::Work, Owner::FinishesLater, 0},
        {"blocking sheet", ProgressController::Kind::Blocking, Owner::FinishesLater, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QPointer<ProgressController> sheet
            = new ProgressController(&window, QStringLiteral("Working ..."), c.kind);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QSignalSpy cancels(sheet, &ProgressController::cancelRequested);
        QSignalSpy rejected(sheet, &QDialog::rejected);
        if (c.owner == Owner::FinishesAtOnce)
            QObject::connect(
                sheet, &ProgressController::cancelRequested, sheet, [&sheet] { sheet->finish(); });

        ASSERT_TRUE(testsupport::pressCloseButton(*sheet));
        EXPECT_EQ(cancels.count(), c.cancels);
        if (c.owner == Owner::FinishesAtOnce) {
            EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
        } else {
            // Whatever waits on the work still sees it running: the sheet stays up.
            ASSERT_TRUE(sheet);
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(rejected.count(), 0);
            // The owner's own close when the work has ended is no cancel.
            sheet->finish();
            EXPECT_FALSE(sheet->isVisible());
            EXPECT_EQ(cancels.count(), c.cancels);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
    }
}

TEST(SheetClosedByTheWindowSystem, TheProgramsOwnCloseEndsTheSheetWithoutACancel)
{
    QMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ProgressController sheet(
        &window, QStringLiteral("Working ..."), ProgressController::Kind::Cancellable);
    sheet.show();
    QSignalSpy cancels(&sheet, &ProgressController::cancelRequested);
    sheet.close();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(cancels.count(), 0);
}
