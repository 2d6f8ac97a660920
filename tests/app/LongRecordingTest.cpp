// A 10-minute recording at 500 kHz with a call every 100 ms, driven as a user would: find the calls
// with colouring on, zoom in at the end, hover. It needs about 4 GB and minutes, so it is not run
// by default (--gtest_also_run_disabled_tests runs it); it prints the longest time the window did
// not answer and leaves a screenshot of the zoomed end ("ten-minutes-end.png" in the screenshot
// folder, $SONVEXA_SCREENSHOT_DIR or the session's temporary folder).
#include "AppTestSupport.h"

#include "app/QZTimeAxisViewController.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewScrollArea.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Measures the longest gap between the ticks of a 20 ms timer: how long the window did not answer.
class Responsiveness : public QObject {
public:
    Responsiveness()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this,
            [this]() { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

TEST(LongRecording, DISABLED_TenMinutesWithACallEvery100ms)
{
    constexpr int rate = 500000;
    constexpr int seconds = 600;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten-minutes.wav"));
    {
        std::vector<float> samples = testsupport::noise(int64_t(rate) * seconds, 0.01f, 17);
        for (int k = 0; k < seconds * 10; ++k)
            testsupport::addSweep(samples, rate, 0.05 + 0.1 * k, 0.004, 80000, 40000, 0.3f);
        apptest::writeWave(path, rate, 1, samples);
    }
    SettingsStore::standard().setValue(
        keyString(DefaultsKey::MainSonaCallsColored), QVariant(true));
    SoundDocController controller;
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    ASSERT_NE(doc, nullptr) << error.toStdString();
    SoundWindowController& window = *doc->windowController();
    window.resize(1200, 600);
    apptest::waitForLoad(*doc);
    apptest::waitForStrips(*doc);

    Responsiveness searching;
    QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
    doc->findCalls();
    ASSERT_TRUE(finished.wait(600000));
    apptest::wait(500);
    std::cerr << "calls found: " << doc->callsModel().callCount()
              << ", longest unanswered time while finding them: " << searching.longestMs()
              << " ms\n";
    EXPECT_GT(doc->callsModel().callCount(), seconds * 9);

    // Zoom in 64 times and go to the end, then hover across the sonagram strip.
    Responsiveness zooming;
    SoundOverviewPanel* panel = window.overviewPanel();
    for (int i = 0; i < 6; ++i) {
        doc->zoomIn();
        apptest::wait(50);
    }
    QScrollBar* bar = panel->waveScrollArea()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    apptest::wait(1500);
    apptest::waitForStrips(*doc);
    QZSonaOverview* sona = panel->sonaOverview();
    for (int x = 50; x < sona->width(); x += 25) {
        const QPointF at(x, sona->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, sona->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(sona, &move);
        QApplication::processEvents();
    }
    std::cerr << "longest unanswered time while zooming, scrolling and hovering: "
              << zooming.longestMs() << " ms\n";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(sona, &leave);
    apptest::wait(100);

    QString shots = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (shots.isEmpty())
        shots = testsupport::sessionTempDir();
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(shots).filePath(QStringLiteral("ten-minutes-end.png"))));
    SettingsStore::standard().remove(keyString(DefaultsKey::MainSonaCallsColored));
    doc->close();
    apptest::wait(50);
}
