/*
 * Writes small recordings to disk, opens them in real document windows and drives those windows
 * with synthetic mouse events, menu commands and prepared answers to message boxes. Most helpers
 * start an action and then turn the event loop until a visible condition holds, because loading,
 * drawing and closing finish later. A timeout is usually recorded as a non-fatal failure, so the
 * helper still returns and the test runs on. NightRecording ties the pieces together: its
 * constructor writes the files, open() must come before trigger() or closeAnswering(), and those
 * two work on the document it stored.
 */
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallFinderDelegate.h"
#include "calls/CallFinderParameters.h"
#include "calls/QZCallFinder.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <variant>

namespace apptest {

void writeWave(
    const QString& path, int samplerate, int channels, const std::vector<float>& interleaved)
{
    QByteArray data;
    for (float v : interleaved) {
        // Values beyond full scale saturate instead of wrapping: 1.5 gives 49151, which is stored
        // as 32767. Within range -1 becomes -32767, so -32768 comes only from input below -1.
        const auto s = int16_t(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L));
        // The unsigned copy makes the split into low and high byte well defined for negative
        // samples: -2 becomes 0xFFFE and is stored as FE FF.
        const uint16_t u = uint16_t(s);
        data.append(char(u & 0xff));
        data.append(char(u >> 8));
    }
    auto u32 = [](QByteArray& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [](QByteArray& b, uint16_t v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    QByteArray file("RIFF");
    // The RIFF size leaves out its own eight leading bytes: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36. With 20000 mono samples the data is 40000 bytes and the
    // field holds 40036.
    u32(file, uint32_t(36 + data.size()));
    file.append("WAVEfmt ");
    u32(file, 16);
    u16(file, 1);
    u16(file, uint16_t(channels));
    u32(file, uint32_t(samplerate));
    u32(file, uint32_t(samplerate * channels * 2));
    u16(file, uint16_t(channels * 2));
    u16(file, 16);
    file.append("data");
    u32(file, uint32_t(data.size()));
    file.append(data);
    writeBytes(path, file);
}

CallMeasurements makeCall(int number, float startSample)
{
    CallMeasurements::Values v {{QStringLiteral("Startsample"), startSample},
        {QStringLiteral("Sizesample"), 1000.0f}, {QStringLiteral("SFreq"), 60.0f},
        {QStringLiteral("EFreq"), 40.0f}, {QStringLiteral("Time1"), 0.5f},
        {QStringLiteral("Freq1"), 50.0f}};
    return CallMeasurements(v, number, QString(), 0.0f, 0.0f, std::nullopt);
}

std::shared_ptr<QString> answerNextMessageBox(QMessageBox::StandardButton button)
{
    // Shared with the watcher, which may run long after this function has returned; the string
    // stays empty until a box appears.
    auto text = std::make_shared<QString>();
    // Ends with the test, so that an unanswered watch cannot answer the next test's question.
    testsupport::onNextMessageBox([text, button](QMessageBox& box) {
        *text = box.text();
        // A box without the wanted button is rejected, so that its modal loop ends and the test
        // does not hang. The text already taken shows which question it was.
        if (QAbstractButton* b = box.button(button))
            b->click();
        else
            box.reject();
    });
    return text;
}

void wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // Returns as soon as nothing is pending, so the loop polls until the time is up; the 5 ms
        // cap keeps a stream of events from overrunning it by much.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Objects closed outside a running event loop are deleted here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void closeAndWait(SoundDocument* document)
{
    // Turns null when the document is deleted, which is the only sign of the finished close; the
    // raw pointer would dangle by then.
    QPointer<SoundDocument> closing(document);
    if (!closing)
        return;
    closing->close();
    EXPECT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, 10000)) << "the document did not close";
}

void waitForStrips(SoundDocument& document)
{
    SoundWindowController* window = document.windowController();
    if (!window)
        return;
    SoundOverviewPanel* panel = window->overviewPanel();
    // All three must be idle in the same check, since the image and the envelope are computed
    // separately and either may end first.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !panel->isBusyIndicatorVisible() && document.jobs().runningCount() == 0
            && !document.isComputingWaveEnvelope();
    }, 20000)) << "the strips were still being computed after 20 s";
    processQueued(); // the redraws queued with the results
}

void waitForLoad(SoundDocument& document)
{
    EXPECT_TRUE(QTest::qWaitFor([&document] { return document.isObserving(); }, 10000));
}

void waitForTimer(const QTimer& timer)
{
    EXPECT_TRUE(QTest::qWaitFor([&timer] { return !timer.isActive(); }, 10000));
}

void sendMouse(QWidget* w, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget* w, double x0, double x1, double y)
{
    sendMouse(w, QEvent::MouseMove, QPointF(x0, y), Qt::NoButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonPress, QPointF(x0, y), Qt::LeftButton, Qt::LeftButton);
    // From 100 to 200 the moves land on 125, 150, 175 and 200, so the last one already reaches the
    // release point.
    for (int i = 1; i <= 4; ++i)
        sendMouse(
            w, QEvent::MouseMove, QPointF(x0 + (x1 - x0) * i / 4, y), Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, QPointF(x1, y), Qt::LeftButton, Qt::NoButton);
}

QWidget* keyboardFocus(QWidget& window)
{
    // The waits turn the event loop: a question answered meanwhile may close the window.
    QPointer<QWidget> shown(&window);
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitFor(
        [&shown] {
            // The window system's activation, as QTest::qWaitForWindowActive waits for it: a
            // widget counts as active while a tool window of its own is.
            return !shown || (shown->windowHandle() && shown->windowHandle()->isActive());
        },
        10000);
    if (!shown)
        return nullptr;
    window.setFocus(Qt::OtherFocusReason);
    (void)QTest::qWaitFor([&shown] {
        QWidget* focus = QApplication::focusWidget();
        return !shown || (focus && focus->window() == shown);
    }, 10000);
    // Read again because the wait may have ended by timeout or by the window closing. The focus
    // may be a child of the window, hence the comparison of top-level windows.
    QWidget* focus = QApplication::focusWidget();
    return shown && focus && focus->window() == shown ? focus : nullptr;
}

SoundDocument* openAndWait(SoundDocController& controller, const QString& path, QString* error)
{
    SoundDocument* doc = controller.openDocument(path, error);
    if (!doc)
        return nullptr;
    waitForLoad(*doc);
    waitForStrips(*doc);
    return doc;
}

// `dir` is declared before both paths and so exists when they are built from it. An empty
// `callsFile` writes no file, and open() chooses its wait by whether that file exists.
NightRecording::NightRecording(int samplerate, float level, const QByteArray& callsFile)
    : path(dir.filePath(QStringLiteral("night.wav")))
    , callsPath(dir.filePath(QStringLiteral("night.qzCalls")))
{
    writeWave(path, samplerate, 1, std::vector<float>(20000, level));
    if (!callsFile.isEmpty())
        writeBytes(callsPath, callsFile);
}

void NightRecording::open()
{
    QString error;
    doc = controller.openDocument(path, &error);
    // A failed assertion leaves only this function, with `doc` null; the calling test goes on
    // unless it checks for that.
    ASSERT_NE(doc, nullptr) << error.toStdString();
    // The calls file is read 0.1 s after the window: wait for it, however busy the machine.
    if (QFile::exists(callsPath))
        EXPECT_TRUE(QTest::qWaitFor([this] {
            // An unreadable file counts as an end too; otherwise a test with a damaged calls file
            // would run into the timeout.
            return doc->callMeasures().has_value() || doc->companionFiles().unreadableCallsFile().has_value();
        }, 10000));
    else
        waitForLoad(*doc);
}

void NightRecording::trigger(MainMenu::Command command)
{
    MainMenu* menu = doc->windowController()->mainMenu();
    menu->validate();
    // Triggering a disabled action does nothing in Qt, so without this check a test could pass
    // over a command that never ran.
    ASSERT_TRUE(menu->action(command)->isEnabled());
    menu->action(command)->trigger();
}

SoundContainer reopened(const QString& path)
{
    auto result = SoundContainer::load(path);
    if (!std::holds_alternative<SoundContainer>(result)) {
        ADD_FAILURE() << "cannot reopen " << path.toStdString();
        return SoundContainer();
    }
    return std::get<SoundContainer>(std::move(result));
}

QString NightRecording::closeAnswering(QMessageBox::StandardButton answer)
{
    // Must be in place before the close, which may put up its question at once.
    Answers answers({answer});
    doc->window()->close();
    // A close may wait for the calls to be compared or written before it asks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen() || !answers.asked.isEmpty(); }, 20000))
        << "the window neither asked nor closed";
    // Only Discard is certain to end in a closed window; after another answer it may stay open, so
    // nothing more is awaited.
    if (answer == QMessageBox::Discard)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }, 20000)) << "Discard closes the window";
    // Empty when the window closed without asking.
    return answers.asked.value(0);
}

std::vector<CallMeasurements> findCallsIn(const SoundContainer& sound)
{
    // Declared before the finder that keeps a pointer to it, so it is destroyed after the finder.
    SnapshotCallFinderDelegate delegate(sound);
    QZCallFinder finder(CallFinderParameters::read(SettingsStore::standard()));
    finder.setSamplerate(int(sound.header().samplerate));
    finder.setDelayFactor(sound.header().timeExpansion);
    finder.setDelegate(&delegate);
    finder.takeSnapshot();
    return finder.runCallFinder(0, sound.sampleCount(), false);
}

} // namespace apptest
