// The window waits' deadline ends the test that waits, never the run: a deadline that passes
// while a dialog's exec() waits closes that dialog and fails the test, which then goes on.
#include "support/WindowWaits.h"

#include <QDialog>
#include <QFileDialog>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Waits in the exec() of a dialog nothing answers, while a watch with a short deadline looks for a
// window of type T and, when it finds one, answers it in a way the dialog does not take.
template <class T>
void waitInAnUnansweredDialog()
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Unanswered"));
    testsupport::actOnWindowDuring<T>(
        QStringLiteral("The dialog"), [&dialog] { dialog.exec(); }, [](T&) {}, 300);
}

} // namespace

TEST(WindowWaits, ADeadlineEndsTheModalWaitItPassesInAndFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(waitInAnUnansweredDialog<QFileDialog>(), "The dialog did not appear");
    EXPECT_NONFATAL_FAILURE(
        waitInAnUnansweredDialog<QDialog>(), "The dialog stayed open after it was answered");
    EXPECT_TRUE(testsupport::shownWindows<QDialog>().isEmpty());
}
