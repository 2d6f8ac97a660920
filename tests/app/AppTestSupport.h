#pragma once
// Helpers of the application-shell tests: small WAVE fixtures, answering message boxes, waiting for
// queued steps, and sound operations that are restored after a test.

#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/core/SoundOperations.h"
#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class SoundDocument;
class QWidget;

namespace apptest {

// A 16-bit PCM WAVE file; `interleaved` holds frames × channels values in -1 … 1.
void writeWave(
    const QString& path, int samplerate, int channels, const std::vector<float>& interleaved);
// A call of 1000 samples from `startSample`, sweeping 60 → 40 kHz with one curve point.
CallMeasurements makeCall(int number, float startSample);
using testsupport::readBytes;
using testsupport::writeBytes;

// Answers the next message box that appears during the test with `button`; its text lands in the
// returned string once answered.
std::shared_ptr<QString> answerNextMessageBox(QMessageBox::StandardButton button);

// Answers the message boxes that appear while it lives (see testsupport::MessageBoxAnswers).
using Answers = testsupport::MessageBoxAnswers;

// Runs the event loop for `ms` milliseconds: only where a test checks that something does not
// happen within that time. Everything else waits for its condition (QTest::qWaitFor with a deadline).
void wait(int ms);
using testsupport::processQueued;
// Closes `document` as its window's close does and waits until it is gone; the test fails when it
// is still there after 10 s.
void closeAndWait(SoundDocument* document);

// A mouse event of `type` at `pos` (widget coordinates) sent to `w` as the window system sends it.
void sendMouse(QWidget* w, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
    Qt::MouseButtons buttons);
// A drag with the left button from x0 to x1 at height y, in four moves.
void drag(QWidget* w, double x0, double x1, double y = 20);

// Runs the event loop until the document's overview image and waveform envelope have arrived
// (at most 20 s).
void waitForStrips(SoundDocument& document);
// Runs the event loop until the document's window has loaded: its controls filled, the calls file
// beside the sound read and the settings observed (at most 10 s).
void waitForLoad(SoundDocument& document);
// Runs the event loop until `timer` has run out (at most 10 s).
void waitForTimer(const QTimer& timer);

// Activates the shown `window` and returns the widget that real key presses reach (the keyboard
// focus); null when the window cannot take the focus.
QWidget* keyboardFocus(QWidget& window);

// Opens `path` through `controller` and waits until its window is laid out and drawn; null (with
// `error` filled) when it cannot be opened.
SoundDocument* openAndWait(SoundDocController& controller, const QString& path, QString* error);

// A recording night.wav (one channel of 20 000 samples at `level`) in a folder of its own, with
// `callsFile` beside it as night.qzCalls when given.
struct NightRecording {
    NightRecording(int samplerate, float level, const QByteArray& callsFile);
    // Opens the recording in its window and waits until the calls file beside it was read (or
    // found unreadable); without a calls file it gives the delayed read its time.
    void open();
    // Closes the window as its close button does; the question, if any, is answered with `answer`
    // and its text returned.
    QString closeAnswering(QMessageBox::StandardButton answer);
    // Runs the window's menu command `command`, which must be enabled, as choosing it does.
    void trigger(MainMenu::Command command);
    QByteArray callsFile() const { return readBytes(callsPath); }
    bool isOpen() const { return !controller.documents().isEmpty(); }

    QTemporaryDir dir;
    QString path;
    QString callsPath;
    SoundDocController controller;
    SoundDocument* doc = nullptr;
};

// The sound file at `path` read back; a failure (and an empty sound) when it cannot be read.
SoundContainer reopened(const QString& path);

// Keeps the process-wide sound operations of a test and restores them afterwards.
class ScopedSoundOperations {
public:
    ScopedSoundOperations()
        : m_saved(soundOperations())
    {
    }
    ~ScopedSoundOperations() { soundOperations() = m_saved; }
    ScopedSoundOperations(const ScopedSoundOperations&) = delete;
    ScopedSoundOperations& operator=(const ScopedSoundOperations&) = delete;

private:
    SoundOperations m_saved;
};

// The calls the finder finds in all of `sound` now, with the settings the document's search uses:
// what a search of the document would install, to compare calls that were moved by edits with.
std::vector<CallMeasurements> findCallsIn(const SoundContainer& sound);

} // namespace apptest
