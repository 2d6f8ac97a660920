// The calls file beside a recording always describes the recording as it is on disk, whatever
// order a save of the sound comes in: after a Save Calls whose write has not landed yet, during a
// close's comparison of the calls after "Don't Save" or while a close waits for work to ask, and
// while another program writes the calls file as the sound is written. The recording is read back
// from disk and the calls file by the calls file's own reader; the calls are those the same keys
// give on paper: the recording holds
// 20 000 samples with calls at 2 000, 8 000 and 14 000, and a cut of samples 4 000 to 6 000 moves
// the later ones 2 000 samples earlier.
#include "AnsweringUser.h"
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/CallsFileGuard.h"
#include "calls/SettlingFile.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr int kRate = 250000;
constexpr int64_t kCutAt = 4000;
constexpr int64_t kCutSize = 2000;

using apptest::focusOf;
using apptest::joined;

std::vector<CallMeasurements> callsAt(const std::vector<float>& starts)
{
    std::vector<CallMeasurements> calls;
    int number = 1;
    for (float start : starts)
        calls.push_back(apptest::makeCall(number++, start));
    return calls;
}

std::vector<float> startsOf(const std::optional<std::vector<CallMeasurements>>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls.value_or(std::vector<CallMeasurements> {}))
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

// The calls' starts in the file at `callsPath`, read back by the file's own reader; {-1} when
// there is none.
std::vector<float> startsIn(const QString& callsPath)
{
    const auto read = callsfile::read(callsPath);
    return read ? startsOf(read->calls) : std::vector<float> {-1.0f};
}

QString companionCalls(const QString& soundPath)
{
    return QFileInfo(soundPath).dir().filePath(
        QFileInfo(soundPath).completeBaseName() + QStringLiteral(".qzCalls"));
}

struct Night {
    apptest::NightRecording r {kRate, 0.01f, callsfile::encode(callsAt({2000, 8000, 14000}))};
    QPointer<SoundDocument> doc;
    Night()
    {
        soundediting::registerEditActions();
        r.open();
        doc = r.doc;
    }
    ~Night()
    {
        if (doc) {
            doc->setEdited(false);
            doc->setCallMeasures(std::nullopt);
            apptest::closeAndWait(r.doc);
        }
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focusOf(doc->window()), Qt::Key(key), modifiers);
    }
    // Ctrl+X on samples 4 000 to 6 000; true once the window shows the cut sound.
    bool cut()
    {
        const int64_t before = doc->mySoundContainer()->sampleCount();
        doc->setSelectionStart(kCutAt);
        doc->setSelectionSize(kCutSize);
        press(Qt::Key_X, Qt::ControlModifier);
        return QTest::qWaitFor(
            [&] {
                return !doc->isWorking()
                    && doc->mySoundContainer()->sampleCount() == before - kCutSize;
            },
            20000);
    }
    // Nothing runs, waits or asks any more (or the window went), once what was queued ran.
    bool idle()
    {
        apptest::processQueued();
        return QTest::qWaitFor(
            [&] {
                if (!doc)
                    return true;
                CompanionFiles& files = doc->companionFiles();
                return !doc->isWorking() && !files.isWritingCalls()
                    && !files.callsFileGuard().isChecking()
                    && !files.callsFileSettling().isLooking()
                    && !files.callsFileSettling().isWaitingUntilStill()
                    && !doc->isAskingAboutCallsFile() && !doc->isReadingCallsFile()
                    && testsupport::shownWindows<QDialog>().isEmpty();
            },
            30000);
    }
};

// Keys pressed from a turn of the event loop: a save's wait turns the loop inside the key.
void pressSoon(Night& n, int key, Qt::KeyboardModifiers modifiers)
{
    QTimer::singleShot(0, n.doc, [&n, key, modifiers] {
        if (n.doc)
            n.press(key, modifiers);
    });
}

// Steps a user takes, each once what it waits for is on screen, played from a timer: a close or
// a save waits in a loop of its own inside the key that asked for it, and the next key comes
// while it waits.
class Steps {
public:
    Steps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            // A key may wait in a loop: it is pressed from an event of its own, so that this
            // timer (which never fires within its own call) plays the next step in that loop.
            if (m_next < m_steps.size() && m_steps[m_next].ready())
                QTimer::singleShot(0, &m_timer, m_steps[m_next++].act);
        });
        m_timer.start(10);
    }
    void then(std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.push_back({std::move(ready), std::move(act)});
    }
    bool waitDone(int ms = 30000)
    {
        return QTest::qWaitFor([this] { return m_next == m_steps.size(); }, ms);
    }
    size_t done() const { return m_next; }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
};

// Takes every file dialog that comes up while it lives for a fault and rejects it at once: a Save
// As pressed during a close waits for that close, and one open under the close would go with the
// window.
class NoFileDialog {
public:
    NoFileDialog()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            for (QFileDialog* dialog : testsupport::shownWindows<QFileDialog>()) {
                m_seen = true;
                dialog->reject();
            }
        });
        m_timer.start(5);
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_timer;
    bool m_seen = false;
};

// Types `path` into the first file dialog that comes up while it lives, as a user answers a Save
// As, also from inside a save's wait.
class AnswerSaveAs {
public:
    explicit AnswerSaveAs(QString path)
        : m_path(std::move(path))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            for (QFileDialog* dialog : testsupport::shownWindows<QFileDialog>()) {
                m_timer.stop();
                testsupport::typeIntoFileDialog(*dialog, m_path);
                return;
            }
        });
        m_timer.start(10);
    }

private:
    QString m_path;
    QTimer m_timer;
};

} // namespace

TEST(SoundSavedWhileSaveCallsWrites, TheCallsBesideItAreTheMovedOnes)
{
    const struct {
        const char* name;
        bool deletedElsewhere; // another program deleted the calls file before Save Calls
        bool savedAs; // the recording was saved as "saved.wav" (no calls file there) before
    } cases[] = {
        {"the calls file deleted by another program", true, false},
        {"the first Save Calls beside a new name", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Night n;
        ASSERT_TRUE(n.doc);
        apptest::User user;
        user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
            return QMessageBox::Ok;
        };
        QString soundPath = n.r.path;
        if (c.savedAs) {
            soundPath = n.r.dir.filePath(QStringLiteral("saved.wav"));
            ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
                QStringLiteral("the Save As dialog"),
                [&] { n.r.trigger(MainMenu::Command::SaveAs); },
                [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, soundPath); }));
            ASSERT_TRUE(n.idle());
        }
        const QString callsPath = companionCalls(soundPath);
        if (c.deletedElsewhere) {
            ASSERT_TRUE(QFile::remove(callsPath));
            ASSERT_TRUE(n.idle());
        }
        ASSERT_FALSE(QFileInfo::exists(callsPath));
        n.press(Qt::Key_Tab);
        n.press(Qt::Key_Delete);
        ASSERT_EQ(startsOf(n.doc->callMeasures()), (std::vector<float> {8000, 14000}));

        // Save Calls' write waits before it looks at the file; meanwhile a cut and Ctrl+S.
        testsupport::CallsFileGate compare(testsupport::CallsFileGate::At::Compare, callsPath);
        n.r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(compare.waitReached());
        ASSERT_TRUE(n.cut());
        // The write goes on once the cut recording is on disk and its sheet gone: the save has
        // returned, or waits for that write.
        bool released = false;
        QTimer releaseOnceSaved;
        QObject::connect(&releaseOnceSaved, &QTimer::timeout, &releaseOnceSaved, [&] {
            for (ProgressController* sheet : testsupport::shownWindows<ProgressController>())
                if (sheet->message().startsWith(QLatin1String("Saving sound")))
                    return;
            if (!n.doc || apptest::reopened(soundPath).sampleCount() != 18000)
                return;
            releaseOnceSaved.stop();
            released = true;
            compare.release();
        });
        releaseOnceSaved.start(10);
        pressSoon(n, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, 20000));
        ASSERT_TRUE(n.idle()) << joined(user.asked);

        // The recording on disk was cut, and so were the calls beside it.
        EXPECT_EQ(apptest::reopened(soundPath).sampleCount(), 18000);
        EXPECT_EQ(startsIn(callsPath), (std::vector<float> {6000, 12000})) << joined(user.asked);
        EXPECT_TRUE(user.asked.isEmpty()) << joined(user.asked);
    }
}

TEST(SaveDuringTheClosesComparison, IsWhatTheSameKeysDoAfterTheClose)
{
    const struct {
        const char* name;
        bool cancelTheClose; // Esc on the comparison's sheet after Ctrl+S
        int samplesOnDisk;
        std::vector<float> callsOnDisk;
    } cases[] = {
        // Ctrl+W, Don't Save, then Ctrl+S: the window is gone when Ctrl+S comes.
        {"the window closes", false, 20000, {2000, 8000, 14000}},
        // Ctrl+W, Cancel, then Ctrl+S: the edited sound is saved with its calls.
        {"the window stays open", true, 18000, {2000, 6000, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Night n;
        ASSERT_TRUE(n.doc);
        ASSERT_TRUE(n.cut());
        ASSERT_EQ(startsOf(n.doc->callMeasures()), (std::vector<float> {2000, 6000, 12000}));
        apptest::User user;
        user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text().startsWith(QLatin1String("Do you want to save the changes")))
                return QMessageBox::Discard;
            return QMessageBox::Cancel;
        };
        // The comparison of the calls put back with the file waits on the calls file's thread.
        std::optional<testsupport::HeldPool> held;
        held.emplace(n.doc->companionFiles().callsFilePool());
        QPointer<ProgressController> sheet;
        Steps steps;
        steps.then([] { return true; }, [&] { n.press(Qt::Key_W, Qt::ControlModifier); });
        steps.then(
            [&] {
                for (ProgressController* shown : testsupport::shownWindows<ProgressController>())
                    if (shown->message().startsWith(QLatin1String("Comparing the calls")))
                        sheet = shown;
                return sheet != nullptr;
            },
            [&] { n.press(Qt::Key_S, Qt::ControlModifier); });
        steps.then([] { return true; },
            [&] {
                if (c.cancelTheClose && sheet)
                    QTest::keyClick(sheet, Qt::Key_Escape);
                held.reset();
            });
        ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
        ASSERT_TRUE(n.idle()) << joined(user.asked);
        EXPECT_EQ(bool(n.doc), c.cancelTheClose) << joined(user.asked);
        EXPECT_EQ(apptest::reopened(n.r.path).sampleCount(), c.samplesOnDisk);
        EXPECT_EQ(startsIn(n.r.callsPath), c.callsOnDisk) << joined(user.asked);
    }
}

TEST(SaveAsWhileACloseWaitsForWork, IsWhatTheSameKeysDoAfterTheClose)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton toTheClose;
        bool windowStays;
        int64_t samplesSaved; // -1: nothing saved as "saved.wav"
    } cases[] = {
        // Ctrl+W, Don't Save, then Save As: no window is left to save.
        {"the window closes", QMessageBox::Discard, false, -1},
        // Ctrl+W, Cancel, then Save As: the sound as the work left it is saved under the new name.
        {"the window stays open", QMessageBox::Cancel, true, 19000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Night n;
        ASSERT_TRUE(n.doc);
        n.doc->setBackgroundEditMinimum(0);
        const QString savedPath = QFileInfo(n.r.path).dir().filePath(QStringLiteral("saved.wav"));
        apptest::User user;
        user.answer = [&c](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text().startsWith(QLatin1String("Do you want to save the changes")))
                return c.toTheClose;
            return QMessageBox::Discard;
        };
        // A cut that takes its time: the close asks once it has ended.
        atwork::Gate gate;
        atwork::holdWithCut(*n.doc, gate);
        // A dialog open under the wait would lie under the close's question and go with the window.
        std::optional<NoFileDialog> underTheWait;
        underTheWait.emplace();
        bool dialogUnderTheWait = false;
        Steps steps;
        steps.then([] { return true; }, [&] { n.press(Qt::Key_W, Qt::ControlModifier); });
        steps.then([] { return true; },
            [&] { n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
        steps.then(
            [] {
                apptest::processQueued();
                return true;
            },
            [&] {
                dialogUnderTheWait = underTheWait->seen();
                underTheWait.reset();
                gate.open();
            });
        steps.then(
            [&] {
                return !n.doc || !testsupport::shownWindows<QFileDialog>().isEmpty()
                    || (!n.doc->isWorking() && !user.asked.isEmpty()
                        && testsupport::shownWindows<QDialog>().isEmpty());
            },
            [&] {
                for (QFileDialog* dialog : testsupport::shownWindows<QFileDialog>())
                    testsupport::typeIntoFileDialog(*dialog, savedPath);
            });
        ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
        ASSERT_TRUE(n.idle()) << joined(user.asked);
        EXPECT_FALSE(dialogUnderTheWait);
        EXPECT_EQ(bool(n.doc), c.windowStays) << joined(user.asked);
        if (c.samplesSaved < 0)
            EXPECT_FALSE(QFileInfo::exists(savedPath));
        else
            EXPECT_EQ(apptest::reopened(savedPath).sampleCount(), c.samplesSaved);
    }
}

TEST(SaveAsDuringTheClosesSave, GoesWithTheWindow)
{
    // Cut, Ctrl+W, Save, and Ctrl+Shift+S while the close's save writes the sound. The same keys
    // one after another: the close saves the cut recording and its calls and the window goes,
    // leaving Ctrl+Shift+S no window.
    Night n;
    ASSERT_TRUE(n.doc);
    ASSERT_TRUE(n.cut());
    apptest::User user;
    user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text().startsWith(QLatin1String("Do you want to save")))
            return QMessageBox::Save;
        return QMessageBox::Ok;
    };
    apptest::ScopedSoundOperations restored;
    atwork::Gate gate;
    atwork::holdSoundWrites(gate);
    // A dialog open during the close would name the document anew under it.
    NoFileDialog dialogs;
    Steps steps;
    steps.then([] { return true; }, [&] { n.press(Qt::Key_W, Qt::ControlModifier); });
    steps.then([&] { return gate.holds(); },
        [&] { n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
    steps.then(
        [] {
            apptest::processQueued();
            return true;
        },
        [&] { gate.open(); });
    ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_FALSE(dialogs.seen());
    EXPECT_FALSE(n.doc) << joined(user.asked);
    EXPECT_EQ(apptest::reopened(n.r.path).sampleCount(), 18000);
    EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {2000, 6000, 12000}));
}

TEST(SaveAsDuringTheClosesComparison, IsDroppedWhenTheWindowCloses)
{
    // Save Calls (its write held before it looks at the file), Load Calls, Ctrl+W; another
    // program replaces the calls file; Ctrl+Shift+S while the close waits for the write, which
    // then asks whether to replace their file: Cancel. The same keys one after another: the
    // window has gone when Ctrl+Shift+S comes.
    Night n;
    ASSERT_TRUE(n.doc);
    apptest::User user;
    user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text().startsWith(QLatin1String("Do you want to save")))
            return QMessageBox::Discard;
        if (box.text().contains(QLatin1String("Do you want to read it")))
            return QMessageBox::No;
        return QMessageBox::Cancel;
    };
    testsupport::CallsFileGate compare(testsupport::CallsFileGate::At::Compare, n.r.callsPath);
    n.r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(compare.waitReached());
    NoFileDialog dialogs;
    Steps steps;
    steps.then([] { return true; }, [&] { n.r.trigger(MainMenu::Command::LoadCalls); });
    steps.then([] { return true; }, [&] { n.press(Qt::Key_W, Qt::ControlModifier); });
    steps.then([] { return true; },
        [&] {
            ASSERT_TRUE(atomicfile::write(n.r.callsPath, callsfile::encode(callsAt({2000}))));
        });
    steps.then([&] { return n.doc && n.doc->commandsWaitForTheClose(); },
        [&] { n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
    steps.then([] { return true; }, [&] { compare.release(); });
    ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_FALSE(dialogs.seen()) << joined(user.asked);
    EXPECT_FALSE(n.doc) << joined(user.asked);
    EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {2000}));
}

TEST(CloseDuringASaveAs, AsksAboutTheDocumentAsTheSaveLeftIt)
{
    // Cut, Save As, and Ctrl+W while the sound is written. The same keys one after another: Save
    // As saves the cut sound, and Ctrl+W then asks only about the calls, which have no calls file
    // beside the new name yet.
    Night n;
    ASSERT_TRUE(n.doc);
    ASSERT_TRUE(n.cut());
    const QString savedPath = QFileInfo(n.r.path).dir().filePath(QStringLiteral("saved.wav"));
    apptest::User user;
    user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text().startsWith(QLatin1String("Do you want to save")))
            return QMessageBox::Save;
        return QMessageBox::Ok;
    };
    apptest::ScopedSoundOperations restored;
    atwork::Gate gate;
    atwork::holdSoundWrites(gate);
    AnswerSaveAs answerSaveAs(savedPath);
    Steps steps;
    steps.then([] { return true; },
        [&] { n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
    steps.then([&] { return gate.holds(); }, [&] { n.press(Qt::Key_W, Qt::ControlModifier); });
    steps.then([] { return true; }, [&] { gate.open(); });
    ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_EQ(joined(user.asked), "Do you want to save the calls of the document “saved.wav”?");
    EXPECT_FALSE(n.doc) << joined(user.asked);
    EXPECT_EQ(apptest::reopened(savedPath).sampleCount(), 18000);
    EXPECT_EQ(startsIn(companionCalls(savedPath)), (std::vector<float> {2000, 6000, 12000}));
    EXPECT_EQ(apptest::reopened(n.r.path).sampleCount(), 20000);
}

TEST(CallsFileWrittenWhileTheSoundIsSaved, DescribesTheRecordingBeforeTheSave)
{
    Night n;
    ASSERT_TRUE(n.doc);
    ASSERT_TRUE(n.cut());
    apptest::User user;
    user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text().contains(QLatin1String("Do you want to replace it")))
            return QMessageBox::Cancel;
        if (box.text().contains(QLatin1String("Do you want to read it")))
            return QMessageBox::No; // Keep These Calls
        return QMessageBox::Ok;
    };
    // The sound's write waits at a gate; meanwhile another program writes the calls file for
    // the recording then on disk.
    apptest::ScopedSoundOperations restored;
    atwork::Gate gate;
    atwork::holdSoundWrites(gate);
    bool theirsWritten = false;
    QTimer writeTheirs;
    QObject::connect(&writeTheirs, &QTimer::timeout, &writeTheirs, [&] {
        if (!gate.holds())
            return;
        writeTheirs.stop();
        theirsWritten
            = atomicfile::write(n.r.callsPath, callsfile::encode(callsAt({2000, 8000, 16000})));
        gate.open();
    });
    writeTheirs.start(10);
    pressSoon(n, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(user.waitAsked(QStringLiteral(
        "The calls file “night.qzCalls” was changed by another program since this window read "
        "it. Do you want to replace it with the calls of this document?")))
        << joined(user.asked);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    ASSERT_TRUE(theirsWritten);
    ASSERT_EQ(apptest::reopened(n.r.path).sampleCount(), 18000);
    ASSERT_EQ(startsIn(n.r.callsPath), (std::vector<float> {2000, 8000, 16000}));

    // Their calls, read, lie where the cut saved since moved them: Save Calls writes them so.
    n.r.trigger(MainMenu::Command::LoadCalls);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_EQ(startsOf(n.doc->callMeasures()), (std::vector<float> {2000, 6000, 14000}));
    n.r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {2000, 6000, 14000}))
        << joined(user.asked);
}

TEST(SoundSavedWithMovedCalls, TheCallsBesideItAreThoseOfTheSoundWritten)
{
    // Save As onto the recording's own name, with a cut asked while the sound is written: the cut
    // waits its turn behind the write and runs as it ends, before the save has returned.
    Night n;
    ASSERT_TRUE(n.doc);
    ASSERT_TRUE(n.cut()); // calls at 2 000, 6 000 and 12 000
    apptest::User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Yes; // "… already exists. Do you want to replace it?"
    };
    apptest::ScopedSoundOperations restored;
    atwork::Gate gate;
    atwork::holdSoundWrites(gate);
    QTimer cutWhileWritten;
    QObject::connect(&cutWhileWritten, &QTimer::timeout, &cutWhileWritten, [&] {
        if (!gate.holds())
            return;
        cutWhileWritten.stop();
        n.doc->setSelectionStart(9000);
        n.doc->setSelectionSize(2000);
        soundediting::cutSound(*n.doc);
        gate.open();
    });
    cutWhileWritten.start(10);
    ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
        QStringLiteral("the Save As dialog"), [&] { n.r.trigger(MainMenu::Command::SaveAs); },
        [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, n.r.path); }));
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    ASSERT_EQ(n.doc->mySoundContainer()->sampleCount(), 16000);
    EXPECT_EQ(apptest::reopened(n.r.path).sampleCount(), 18000);
    EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {2000, 6000, 12000}))
        << joined(user.asked);
}

TEST(CallsWrittenAtAClose, AWaitPastASecondShowsItsSheet)
{
    Night n;
    ASSERT_TRUE(n.doc);
    n.press(Qt::Key_Tab);
    n.press(Qt::Key_Delete);
    apptest::User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Save;
    };
    // The close's Save of the calls waits at the gate until its sheet shows.
    testsupport::CallsFileGate compare(testsupport::CallsFileGate::At::Compare, n.r.callsPath);
    QString shown;
    QElapsedTimer sinceClose;
    Steps steps;
    steps.then([] { return true; },
        [&] {
            sinceClose.start();
            n.press(Qt::Key_W, Qt::ControlModifier);
        });
    // The close waits inside this step's key: a sheet that never comes lets it go on after 20 s.
    steps.then(
        [&] {
            for (ProgressController* sheet : testsupport::shownWindows<ProgressController>())
                if (sheet->message().startsWith(QLatin1String("Saving calls")))
                    shown = sheet->message();
            return !shown.isEmpty() || sinceClose.hasExpired(20000);
        },
        [&] { compare.release(); });
    ASSERT_TRUE(steps.waitDone(40000)) << joined(user.asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !n.doc; }, 20000)) << joined(user.asked);
    EXPECT_EQ(shown, QStringLiteral("Saving calls ..."));
    EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {8000, 14000}));
}

TEST(QuitDuringAClose, WaitsForTheCloseAndEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.wav"));
    std::vector<float> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.01f * float((i / 10) % 2 == 0 ? 1 : -1);
    apptest::writeWave(path, kRate, 1, samples);
    const QString callsPath = companionCalls(path);
    ASSERT_TRUE(atomicfile::write(callsPath, callsfile::encode(callsAt({2000, 8000, 14000}))));
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching({path});
    ASSERT_EQ(delegate.docController()->documents().size(), 1);
    QPointer<SoundDocument> doc = delegate.docController()->documents().first();
    apptest::waitForLoad(*doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->callMeasures().has_value(); }, 20000));
    QTest::keyClick(focusOf(doc->window()), Qt::Key_Tab);
    QTest::keyClick(focusOf(doc->window()), Qt::Key_Delete);
    apptest::User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Save;
    };
    // Ctrl+W, then Ctrl+Q while the close compares the calls with the file.
    std::optional<testsupport::HeldPool> held;
    held.emplace(doc->companionFiles().callsFilePool());
    Steps steps;
    steps.then([] { return true; },
        [&] { QTest::keyClick(focusOf(doc->window()), Qt::Key_W, Qt::ControlModifier); });
    steps.then(
        [&] {
            for (ProgressController* sheet : testsupport::shownWindows<ProgressController>())
                if (sheet->message().startsWith(QLatin1String("Comparing the calls")))
                    return true;
            return false;
        },
        [&] {
            QTest::keyClick(focusOf(doc->window()), Qt::Key_Q, Qt::ControlModifier);
            held.reset();
        });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    const int status = QApplication::exec();
    EXPECT_EQ(status, 0) << joined(user.asked);
    EXPECT_TRUE(delegate.docController()->documents().isEmpty());
    EXPECT_EQ(joined(user.asked),
        joined({QStringLiteral("Do you want to save the calls of the document “night.wav”?")}));
    EXPECT_EQ(startsIn(callsPath), (std::vector<float> {8000, 14000}));
}

TEST(RevertQueuedBehindASaveAs, RevertsToTheFileThatSaveWrote)
{
    // Save As "saved1.wav" of a cut recording, Revert asked while its sound is written: pressed
    // one after the other, Revert finds the document as saved and has nothing to do.
    Night n;
    ASSERT_TRUE(n.doc);
    ASSERT_TRUE(n.cut());
    apptest::User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Ok;
    };
    apptest::ScopedSoundOperations restored;
    atwork::Gate gate;
    atwork::holdSoundWrites(gate);
    QTimer revertWhileWritten;
    QObject::connect(&revertWhileWritten, &QTimer::timeout, &revertWhileWritten, [&] {
        if (!gate.holds())
            return;
        revertWhileWritten.stop();
        n.r.trigger(MainMenu::Command::Revert);
        gate.open();
    });
    revertWhileWritten.start(10);
    const QString saved = n.r.dir.filePath(QStringLiteral("saved1.wav"));
    ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
        QStringLiteral("the Save As dialog"), [&] { n.r.trigger(MainMenu::Command::SaveAs); },
        [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, saved); }));
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_EQ(QFileInfo(n.doc->filePath()), QFileInfo(saved));
    EXPECT_EQ(apptest::reopened(saved).sampleCount(), 18000);
    EXPECT_EQ(n.doc->mySoundContainer()->sampleCount(), 18000);
    EXPECT_FALSE(n.doc->isEdited());
    EXPECT_EQ(startsOf(n.doc->callMeasures()), (std::vector<float> {2000, 6000, 12000}));
}

TEST(RevertAskedBeforeASaveAs, RunsFirstAndTheSaveWritesTheRevertedSound)
{
    // A cut holds the window's work; Revert, then Save As "saved1.wav", asked meanwhile. Pressed
    // one after the other once the cut has ended: Revert puts back the 20 000 samples on disk,
    // and Save As writes them under the new name.
    Night n;
    ASSERT_TRUE(n.doc);
    n.doc->setBackgroundEditMinimum(0);
    apptest::User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Ok;
    };
    atwork::Gate gate;
    atwork::holdWithCut(*n.doc, gate);
    n.r.trigger(MainMenu::Command::Revert);
    const QString saved = n.r.dir.filePath(QStringLiteral("saved1.wav"));
    ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
        QStringLiteral("the Save As dialog"),
        [&] { n.r.trigger(MainMenu::Command::SaveAs); },
        [&](QFileDialog& dialog) {
            // The cut ends once the save's write waits for its turn behind the Revert.
            if (testsupport::typeIntoFileDialog(dialog, saved))
                QTimer::singleShot(0, [&] { gate.open(); });
        }));
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    EXPECT_EQ(QFileInfo(n.doc->filePath()), QFileInfo(saved));
    EXPECT_EQ(apptest::reopened(saved).sampleCount(), 20000);
    EXPECT_FALSE(n.doc->isEdited());
}

TEST(ReplaceAnsweredAfterASaveAs, WritesTheFileItWasAskedAbout)
{
    // Cut, Save Calls, Save Both: the cut recording is written and its moved calls follow beside
    // it, but another program renamed its file over "night.qzCalls" first. While that write waits
    // to compare, the user saves the recording as "saved.wav". Replace is then about
    // "night.qzCalls", the file beside the cut recording the calls lie on: it gets them, and the
    // calls file of the new name is written only after a question about it.
    const struct {
        const char* name;
        bool theirsAtNewName; // another program's calls file lies beside "saved.wav" already
    } cases[] = {
        {"no calls file beside the new name", false},
        {"their calls file beside the new name", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Night n;
        ASSERT_TRUE(n.doc);
        ASSERT_TRUE(n.cut());
        const QString savedPath = n.r.dir.filePath(QStringLiteral("saved.wav"));
        const QString savedCalls = companionCalls(savedPath);
        if (c.theirsAtNewName)
            ASSERT_TRUE(atomicfile::write(savedCalls, callsfile::encode(callsAt({5000}))));
        apptest::User user;
        user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text().contains(QLatin1String("save the sound too")))
                return QMessageBox::Save; // Save Both
            if (box.text().contains(QStringLiteral("“night.qzCalls”"))
                && box.text().contains(QLatin1String("Do you want to replace it")))
                return QMessageBox::Yes; // Replace
            if (box.text().contains(QLatin1String("Do you want to replace it")))
                return QMessageBox::Cancel;
            if (box.text().contains(QLatin1String("Do you want to read it")))
                return QMessageBox::No; // Keep These Calls
            return QMessageBox::Ok;
        };
        AnswerSaveAs answerSaveAs(savedPath);
        testsupport::CallsFileGate compare(testsupport::CallsFileGate::At::Compare, n.r.callsPath);
        bool theirsWritten = false;
        Steps steps;
        steps.then([] { return true; }, [&] { n.r.trigger(MainMenu::Command::SaveCalls); });
        steps.then([&] { return compare.reached() > 0; },
            [&] {
                theirsWritten = atomicfile::write(
                    n.r.callsPath, callsfile::encode(callsAt({3000, 9000})));
                n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            });
        steps.then([&] { return n.doc && n.doc->filePath() == savedPath; },
            [&] { compare.release(); });
        ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
        ASSERT_TRUE(n.idle()) << joined(user.asked);
        ASSERT_TRUE(theirsWritten);

        EXPECT_EQ(apptest::reopened(n.r.path).sampleCount(), 18000);
        EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {2000, 6000, 12000}))
            << joined(user.asked);
        if (c.theirsAtNewName) {
            EXPECT_TRUE(user.asked.contains(
                QStringLiteral("The calls file “saved.qzCalls” was written by another program, "
                               "and this window has not read it. Do you want to replace it "
                               "with the calls of this document?")))
                << joined(user.asked);
            EXPECT_EQ(startsIn(savedCalls), (std::vector<float> {5000})) << joined(user.asked);
        } else {
            EXPECT_EQ(startsIn(savedCalls), (std::vector<float> {2000, 6000, 12000}))
                << joined(user.asked);
        }
    }
}

TEST(SaveAsRefusedDuringASave, LeavesTheChangesMadeSinceUnsaved)
{
    // Save As "saved.wav" writes; a cut waits behind the write; a second Save As is answered once
    // the cut has run, while the first save has not returned yet. The second is refused ("is being
    // saved") and writes nothing: the cut stays an unsaved change, and a close would ask about it.
    Night n;
    ASSERT_TRUE(n.doc);
    const QString savedPath = n.r.dir.filePath(QStringLiteral("saved.wav"));
    const QString againPath = n.r.dir.filePath(QStringLiteral("again.wav"));
    apptest::User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Ok;
    };
    apptest::ScopedSoundOperations restored;
    atwork::Gate gate;
    atwork::holdSoundWrites(gate);
    QPointer<QFileDialog> second;
    AnswerSaveAs answerFirst(savedPath);
    Steps steps;
    steps.then([] { return true; },
        [&] { n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
    steps.then([&] { return gate.holds(); },
        [&] {
            n.doc->setSelectionStart(kCutAt);
            n.doc->setSelectionSize(kCutSize);
            n.press(Qt::Key_X, Qt::ControlModifier);
        });
    steps.then([] { return true; },
        [&] { n.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
    steps.then(
        [&] {
            const QList<QFileDialog*> shown = testsupport::shownWindows<QFileDialog>();
            second = shown.isEmpty() ? nullptr : shown.first();
            return second != nullptr;
        },
        [&] { gate.open(); });
    steps.then([&] { return n.doc->mySoundContainer()->sampleCount() == 20000 - kCutSize; },
        [&] {
            if (second)
                testsupport::typeIntoFileDialog(*second, againPath);
        });
    ASSERT_TRUE(steps.waitDone()) << steps.done() << " steps; " << joined(user.asked);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    ASSERT_EQ(joined(user.asked),
        "Error saving document\n“again.wav” could not be written: “night.wav” is being saved. Save it again once that "
        "save has ended.");
    EXPECT_EQ(QFileInfo(n.doc->filePath()), QFileInfo(savedPath));
    EXPECT_EQ(apptest::reopened(savedPath).sampleCount(), 20000);
    EXPECT_FALSE(QFileInfo::exists(againPath));
    EXPECT_EQ(n.doc->mySoundContainer()->sampleCount(), 18000);
    EXPECT_TRUE(n.doc->isEdited()) << "the cut shows as saved, though no file holds it";
}
