// While "Searching for calls ..." is up, the user can still get out: the sheet's Cancel button (or
// the window system's close of the sheet) ends the search, and the window's close button and Ctrl+Q
// end it first and then go on as usual. The search is held at a gate until it is cancelled, so that
// every key and click comes while it runs.
#include "DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "framework/ProgressController.h"
#include "sound/SettingsStore.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QString writeRecording(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bats.wav"));
    std::vector<float> samples = testsupport::noise(250000, 0.003f, 5);
    testsupport::addSweep(samples, 500000, 0.2, 0.005, 80000, 40000, 0.4f);
    apptest::writeWave(path, 500000, 1, samples);
    return path;
}

// Ctrl+F in the shown window; the search's sheet, or null. The search's result is handed over on a
// later turn of the event loop: until the test lets the loop turn, the search is still on.
ProgressController* startSearch(SoundDocument& doc)
{
    QWidget* focus = apptest::keyboardFocus(*doc.window());
    if (!focus)
        return nullptr;
    QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
    if (!doc.isFindingCalls())
        return nullptr;
    return doc.window()->findChild<ProgressController*>();
}

} // namespace

TEST(FindCallsSheet, CancelButtonAndCloseButtonEndTheSearch)
{
    enum class Way { CancelButton, SheetClosed, CloseButton, CloseButtonEdited };
    struct Case {
        const char* name;
        Way way;
        bool documentStays;
    };
    const Case cases[] = {
        {"Cancel button", Way::CancelButton, true},
        {"the sheet closed by the window system (Alt+F4 on it)", Way::SheetClosed, true},
        {"close button of an unchanged document", Way::CloseButton, false},
        {"close button of an edited document, then Cancel", Way::CloseButtonEdited, true},
    };
    QTemporaryDir dir;
    const QString path = writeRecording(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundDocController controller;
        QString error;
        SoundDocument* doc = apptest::openAndWait(controller, path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        if (c.way == Way::CloseButtonEdited)
            doc->setEdited(true);
        atwork::SearchGate gate;
        std::shared_ptr<QString> asked;
        {
            QPointer<ProgressController> sheet = startSearch(*doc);
            ASSERT_TRUE(sheet);
            ASSERT_NE(sheet->cancelButton(), nullptr);
            EXPECT_EQ(sheet->message(), QStringLiteral("Searching for calls ..."));
            switch (c.way) {
            case Way::CancelButton:
                QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
                break;
            case Way::SheetClosed:
                ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holds(); }, 10000));
                ASSERT_TRUE(testsupport::pressCloseButton(*sheet));
                break;
            case Way::CloseButton:
                ASSERT_TRUE(testsupport::pressCloseButton(*doc->window()));
                break;
            case Way::CloseButtonEdited:
                asked = apptest::answerNextMessageBox(QMessageBox::Cancel);
                ASSERT_TRUE(testsupport::pressCloseButton(*doc->window()));
                break;
            }
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return sheet.isNull() || !sheet->isVisible(); }, 10000))
                << "the sheet goes";
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return controller.documents().size() == (c.documentStays ? 1 : 0)
                    && (!c.documentStays || !doc->isFindingCalls());
            },
            10000));
        if (c.documentStays)
            apptest::wait(100); // the dropped search's result does not arrive later either
        EXPECT_EQ(controller.documents().size(), c.documentStays ? 1 : 0);
        if (c.documentStays) {
            EXPECT_FALSE(doc->isFindingCalls());
            EXPECT_FALSE(doc->hasCalls()); // the search's result was dropped
        }
        if (asked) {
            EXPECT_EQ(*asked,
                QStringLiteral("Do you want to save the changes made to the document “bats.wav”?"));
        }
    }
}

TEST(FindCallsSheet, CtrlQCancelsTheSearchAndQuits)
{
    QTemporaryDir dir;
    const QString path = writeRecording(dir);
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching({path});
    SoundDocController* controller = delegate.docController();
    ASSERT_EQ(controller->documents().size(), 1);
    SoundDocument* doc = controller->documents().first();
    apptest::waitForLoad(*doc);
    apptest::waitForStrips(*doc);

    constexpr int kNeverEnded = 99;
    atwork::SearchGate gate;
    QPointer<ProgressController> sheet = startSearch(*doc);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holds(); }, 10000));
    // The sheet has the keyboard, as it has when it comes up in front of the window.
    QApplication::setActiveWindow(sheet);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && focus->window() == sheet.data());
    QTimer::singleShot(
        0, qApp, [focus]() { QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(
        &watchdog, &QTimer::timeout, qApp, []() { QCoreApplication::exit(kNeverEnded); });
    watchdog.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(delegate.isQuitting());
    EXPECT_FALSE(controller->hasOpenDocuments());
}
