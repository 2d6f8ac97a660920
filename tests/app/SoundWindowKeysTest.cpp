// The sound window driven through the keyboard and the wheel of a shown window, as a user drives
// it: keys go to whatever widget holds the focus, never straight to a strip. Tab steps through the
// calls, the time strip stays over the sonagram's time range whatever scrolled or zoomed, and the
// Zoom All shortcut shows the whole sound.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/QZTimeAxisViewController.h"
#include "app/QZTimeOverview.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewScrollArea.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr int kRate = 500000;
constexpr double kOnsets[] = {0.1, 0.3, 0.5, 0.7};

// A shown, active sound window over 1 s with four sweeps.
struct ShownWindow {
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    ShownWindow()
    {
        std::vector<float> samples = testsupport::noise(kRate, 0.003f, 11);
        for (double onset : kOnsets)
            testsupport::addSweep(samples, kRate, onset, 0.005, 80000, 40000, 0.4f);
        const QString path = dir.filePath(QStringLiteral("keys.wav"));
        apptest::writeWave(path, kRate, 1, samples);
        QString error;
        doc = apptest::openAndWait(controller, path, &error);
        if (!doc)
            return;
        apptest::keyboardFocus(window());
    }
    SoundWindowController& window() { return *doc->windowController(); }
    SoundOverviewPanel& panel() { return *window().overviewPanel(); }
    // The widget a real key press reaches.
    QWidget* focus() { return QApplication::focusWidget(); }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = focus();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
    }
    void findCalls()
    {
        QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(finished.wait(30000));
    }
    // Whether the time, wave and sonagram strips show the same part; they follow the sonagram's
    // scroll on a later turn of the event loop.
    bool stripsAligned()
    {
        return std::abs(waveX() - sonaX()) <= 1.0 && std::abs(timeX() - sonaX()) <= 1.0
            && window().timeOverview()->frameWidth() == panel().sonaOverview()->frameWidth();
    }
    double sonaX() { return panel().sonaOverview()->visibleRect().x(); }
    double timeX() { return window().timeOverview()->visibleRect().x(); }
    double waveX() { return panel().waveOverview()->visibleRect().x(); }
};

} // namespace

TEST(SoundWindowKeys, TabAndShiftTabStepThroughTheCallsFromTheFocusWidget)
{
    ShownWindow w;
    ASSERT_NE(w.doc, nullptr);
    ASSERT_NO_FATAL_FAILURE(w.findCalls());
    ASSERT_EQ(w.doc->callsModel().callCount(), int(std::size(kOnsets)));
    ASSERT_NE(w.focus(), nullptr);
    EXPECT_EQ(w.focus()->window(), &w.window());

    w.key(Qt::Key_Tab);
    EXPECT_EQ(w.doc->selectedCall(), 0);
    w.key(Qt::Key_Tab);
    EXPECT_EQ(w.doc->selectedCall(), 1);
    w.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.doc->selectedCall(), 0);
    // The focus stays in the window's strips: a second Tab still selects calls.
    w.key(Qt::Key_Tab);
    EXPECT_EQ(w.doc->selectedCall(), 1);
}

TEST(SoundWindowKeys, TheTimeStripFollowsEveryScroll)
{
    ShownWindow w;
    ASSERT_NE(w.doc, nullptr);
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"zoom in", [&] { w.key(Qt::Key_Plus); }},
        {"zoom in again", [&] { w.key(Qt::Key_Plus); }},
        {"wheel over the sonagram",
            [&] {
                QZSonaOverview* view = w.panel().sonaOverview();
                const QPointF at(100, 20);
                QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -480),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(view, &wheel);
            }},
        {"zoom to a selection",
            [&] {
                w.doc->setSelectionStart(300000);
                w.doc->setSelectionSize(20000);
                w.window().mainMenu()->action(MainMenu::Command::ZoomToSelection)->trigger();
            }},
        {"zoom out", [&] { w.key(Qt::Key_Minus); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const double before = w.sonaX();
        s.run();
        if (std::string(s.name) == "wheel over the sonagram") {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.sonaX() > before; }, 10000));
            EXPECT_GT(w.sonaX(), before);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.stripsAligned(); }, 10000));
        EXPECT_NEAR(w.waveX(), w.sonaX(), 1.0);
        EXPECT_NEAR(w.timeX(), w.sonaX(), 1.0);
        EXPECT_DOUBLE_EQ(
            w.window().timeOverview()->frameWidth(), w.panel().sonaOverview()->frameWidth());
    }
    EXPECT_GT(w.doc->zoomFactor(), 1.0);
}

TEST(SoundWindowKeys, ZoomAllShortcutShowsTheWholeSound)
{
    ShownWindow w;
    ASSERT_NE(w.doc, nullptr);
    w.doc->setSelectionStart(300000);
    w.doc->setSelectionSize(20000);
    w.key(Qt::Key_Plus);
    w.key(Qt::Key_Plus);
    ASSERT_EQ(w.doc->zoomFactor(), 4.0);
    w.key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(w.doc->zoomFactor(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return w.panel().stripWidth() == w.panel().baseWidth() && w.sonaX() == 0.0 && w.timeX() == 0.0;
    }, 10000));
    EXPECT_EQ(w.panel().stripWidth(), w.panel().baseWidth());
    EXPECT_EQ(w.sonaX(), 0.0);
    EXPECT_EQ(w.timeX(), 0.0);
}

TEST(SoundWindowKeys, EscOnTheProgressSheetCancelsTheSearch)
{
    ShownWindow w;
    ASSERT_NE(w.doc, nullptr);
    QSignalSpy finished(w.doc, &SoundDocument::findCallsFinished);
    w.doc->findCalls();
    ASSERT_TRUE(w.doc->isFindingCalls());
    // The sheet holds the window back itself (it is not window-modal, so that the window's close
    // button still works).
    QWidget* sheet = w.window().findChild<ProgressController*>();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(w.doc->isFindingCalls());
    EXPECT_EQ(finished.count(), 1);
    // The dropped search leaves the calls as they were, also after its result would have come.
    apptest::wait(1500); // a wait for what must not happen
    EXPECT_FALSE(w.doc->callsModel().hasCalls());
    EXPECT_EQ(finished.count(), 1);
    // The keyboard is back in the sound window.
    ASSERT_NE(w.focus(), nullptr);
    EXPECT_EQ(w.focus()->window(), &w.window());
}

TEST(SoundWindowKeys, ClosingADocumentWritesNothingToStandardOutput)
{
    testing::internal::CaptureStdout();
    {
        ShownWindow w;
        ASSERT_NE(w.doc, nullptr);
        QPointer<SoundDocument> closing(w.doc);
        w.doc->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 10000));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string()) << "standard output is the program's, not a log";
}
