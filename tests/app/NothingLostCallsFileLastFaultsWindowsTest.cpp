// The windows that show a calls file, driven by keys and clicks while its writes wait at gates and
// another program changes it: Save As while Save Calls still writes leaves the window answering
// and writes the calls where Save Calls meant them, and a question names the file it is about;
// Save Calls clicked in a menu while the window takes in another program's file is not dropped;
// a quit brings the question it waits for to the front; the close questions come one at a time
// with the read question, and a close asked for during it follows the answer; a version the user
// kept is not asked about again; a calls file written later beside a window told to ignore calls
// files is left unread, and is not said to have been read; the calls window does not sort the
// calls it is saving; a calls file kept over a save that cut the recording is read onto the
// recording as saved.
#include "AnsweringUser.h"
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallTableModel.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/SettlingFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kRate = 250000;

std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 2000), apptest::makeCall(2, 8000), apptest::makeCall(3, 14000)};
}

// What another program writes: calls the windows never showed.
QByteArray theirCalls(std::initializer_list<float> starts)
{
    std::vector<CallMeasurements> calls;
    int number = 1;
    for (float start : starts)
        calls.push_back(apptest::makeCall(number++, start));
    return callsfile::encode(calls);
}

// The calls' starts in the file at `callsPath`, read back by the file's own reader.
std::vector<float> startsIn(const QString& callsPath)
{
    std::vector<float> starts;
    const auto read = callsfile::read(callsPath);
    if (!read)
        return {-1.0f};
    for (const CallMeasurements& call : read->calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

std::vector<float> startsOf(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

QString readQuestion(const char* name)
{
    return QStringLiteral("The calls file “%1” was changed by another program. Do you want to "
                          "read it?")
        .arg(QLatin1String(name));
}

QString replaceQuestion(const char* name)
{
    return QStringLiteral("The calls file “%1” was changed by another program since this window "
                          "read it. Do you want to replace it with the calls of this document?")
        .arg(QLatin1String(name));
}

const QString kSaveCallsQuestion
    = QStringLiteral("Do you want to save the calls of the document “night.wav”?");

using apptest::focusOf;
using apptest::joined;
using apptest::User;

// Lets the gate go after `seconds` from a thread of its own, should the window's thread be held
// waiting for it: the test then goes on and fails instead of hanging.
class GateWatchdog {
public:
    GateWatchdog(testsupport::CallsFileGate& gate, int seconds)
        : m_thread([this, &gate, seconds] {
            std::unique_lock lock(m_mutex);
            if (m_stopped.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop; }))
                return;
            m_fired = true;
            gate.release();
        })
    {
    }
    ~GateWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        m_thread.join();
    }
    GateWatchdog(const GateWatchdog&) = delete;
    GateWatchdog& operator=(const GateWatchdog&) = delete;
    bool fired() const { return m_fired.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<bool> m_fired {false};
    std::thread m_thread;
};

// The close's sheet "Comparing the calls with the calls file ...": once it shows, `gate` lets the
// write it waits for go on; a sheet still there 20 s on is cancelled (Esc), as a user gives up.
struct ComparingSheetWatch {
    QTimer timer;
    bool seen = false;
    bool cancelled = false;
    std::optional<QDeadlineTimer> deadline;
    explicit ComparingSheetWatch(testsupport::CallsFileGate& gate)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, &gate] {
            for (ProgressController* sheet : testsupport::shownWindows<ProgressController>()) {
                if (sheet->message()
                    != QLatin1String("Comparing the calls with the calls file ..."))
                    continue;
                if (!seen) {
                    seen = true;
                    deadline = QDeadlineTimer(20000);
                    gate.release();
                } else if (deadline->hasExpired() && !cancelled) {
                    cancelled = true;
                    QTest::keyClick(sheet, Qt::Key_Escape);
                }
            }
        });
        timer.start(10);
    }
};

// Samples 4 000 to 6 000 of the 20 000 cut (Ctrl+X); true once the window shows the cut sound.
bool cutATenthAt4000(SoundDocument& doc)
{
    doc.setSelectionStart(4000);
    doc.setSelectionSize(2000);
    QTest::keyClick(focusOf(doc.window()), Qt::Key_X, Qt::ControlModifier);
    return QTest::qWaitFor(
        [&] { return !doc.isWorking() && doc.mySoundContainer()->sampleCount() == 18000; }, 20000);
}

// The recording with its calls open in the sound window, the first call deleted there (Tab,
// Delete): calls not saved.
struct EditedNight {
    apptest::NightRecording r {kRate, 0.01f, callsfile::encode(threeCalls())};
    EditedNight()
    {
        r.open();
        if (!r.doc)
            return;
        QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Tab);
        QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Delete);
        EXPECT_EQ(r.doc->callMeasures()->size(), 2u);
    }
    ~EditedNight()
    {
        if (r.isOpen() && r.doc) {
            r.doc->setEdited(false);
            r.doc->setCallMeasures(std::nullopt);
            apptest::closeAndWait(r.doc);
        }
    }
};

} // namespace

// --- Save As while Save Calls writes ----------------------------------------------------------

TEST(NothingLostCallsFileLastFaults, SaveAsDuringSaveCallsLeavesTheWindowAnsweringAndNamesTheFile)
{
    const struct {
        const char* name;
        testsupport::CallsFileGate::At at;
        bool theyWrite; // another program writes the calls file while the save waits
    } cases[] = {
        {"the save held before its rename", testsupport::CallsFileGate::At::Rename, false},
        {"another program's file found by the save", testsupport::CallsFileGate::At::Compare, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedNight n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        const QByteArray theirs = theirCalls({4000, 12000});
        User user;
        user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            return box.text() == replaceQuestion("night.qzCalls") ? QMessageBox::Yes
                                                                  : QMessageBox::Ok;
        };

        // Analysis ▸ Save Calls: its write waits at the gate.
        testsupport::CallsFileGate gate(c.at, r.callsPath);
        GateWatchdog watchdog(gate, 20);
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(gate.waitReached());
        if (c.theyWrite)
            ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));

        // File ▸ Save As…, the new name typed in the dialog.
        const QString savedAs = r.dir.filePath(QStringLiteral("saved.wav"));
        const bool answered = testsupport::actOnWindowDuring<QFileDialog>(
            QStringLiteral("the Save As dialog"), [&] { r.trigger(MainMenu::Command::SaveAs); },
            [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, savedAs); });
        ASSERT_TRUE(answered);
        EXPECT_FALSE(watchdog.fired()) << "Save As waited for the calls' write";
        EXPECT_EQ(QFileInfo(r.doc->filePath()), QFileInfo(savedAs));

        // The window answers a key while the write still waits: Tab selects the first call.
        const std::optional<int> selectedBefore = r.doc->selectedCall();
        QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Tab);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return r.doc->selectedCall() && r.doc->selectedCall() != selectedBefore; },
            10000));
        EXPECT_FALSE(watchdog.fired());

        // The write goes on: the calls land in the file Save Calls was given for, after a
        // question that names that file when another program wrote it meanwhile.
        gate.release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !r.doc->companionFiles().isWritingCalls()
                    && startsIn(r.callsPath) == std::vector<float> {8000, 14000};
            },
            20000))
            << joined(user.asked);
        apptest::processQueued();
        EXPECT_EQ(joined(user.asked),
            c.theyWrite ? joined({replaceQuestion("night.qzCalls")}) : std::string());
        EXPECT_FALSE(QFileInfo::exists(r.dir.filePath(QStringLiteral("saved.qzCalls"))));
        // Written beside the old name: the calls are not saved beside the new one.
        EXPECT_TRUE(r.doc->hasUnsavedCalls());
        user.timer.stop();
    }
}

TEST(NothingLostCallsFileLastFaults, SaveAsWhileSaveCallsWaitsForASettlingFileWritesIntoItsFile)
{
    EditedNight n;
    apptest::NightRecording& r = n.r;
    ASSERT_TRUE(r.doc);
    CallsFileGuard& guard = r.doc->companionFiles().callsFileGuard();
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        return box.text() == replaceQuestion("night.qzCalls") ? QMessageBox::Yes : QMessageBox::Ok;
    };
    // Another program writes the calls file again when the window looks at it, until Save As is
    // done: the window waits for it to settle, and Save Calls waits with it. It writes at most
    // every 150 ms: a write at every look would be seen as a change at once, and the look it
    // starts would write again, so the window would go on looking and never wait for the settling.
    // Shared with the looks, which may still run on the guard's threads once the test has ended.
    struct TheirWrites {
        QString path;
        QByteArray bytes;
        std::mutex mutex;
        bool on = true;
        bool failed = false;
        QElapsedTimer since;
        void write()
        {
            failed = !atomicfile::write(path, bytes) || failed;
            since.start();
        }
    };
    const auto theirs = std::make_shared<TheirWrites>();
    theirs->path = r.callsPath;
    theirs->bytes = theirCalls({4000, 12000});
    const CallsFileGuard::Gates saved = CallsFileGuard::gates();
    CallsFileGuard::Gates gates = saved;
    gates.beforeCheck = [theirs](const QString& path) {
        std::lock_guard lock(theirs->mutex);
        if (theirs->on && QFileInfo(path) == QFileInfo(theirs->path)
            && theirs->since.elapsed() >= 150)
            theirs->write();
    };
    CallsFileGuard::setGates(gates);
    const auto restore = qScopeGuard([&saved] { CallsFileGuard::setGates(saved); });
    {
        std::lock_guard lock(theirs->mutex);
        theirs->write();
        ASSERT_FALSE(theirs->failed);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isWaitingToSettle(); }, 20000));
    r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(r.doc->companionFiles().isWritingCalls());

    // File ▸ Save As… saved.wav: the save of the calls goes on into night.qzCalls, and asks about
    // the other program's file there.
    const QString savedAs = r.dir.filePath(QStringLiteral("saved.wav"));
    ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
        QStringLiteral("the Save As dialog"), [&] { r.trigger(MainMenu::Command::SaveAs); },
        [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, savedAs); }));
    ASSERT_EQ(QFileInfo(r.doc->filePath()), QFileInfo(savedAs));
    {
        std::lock_guard lock(theirs->mutex);
        theirs->on = false;
        EXPECT_FALSE(theirs->failed) << "the other program could not write";
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !r.doc->companionFiles().isWritingCalls()
                && startsIn(r.callsPath) == std::vector<float> {8000, 14000};
        },
        20000))
        << "the save of the calls was dropped: " << joined(user.asked);
    apptest::processQueued();
    EXPECT_EQ(joined(user.asked), joined({replaceQuestion("night.qzCalls")}));
    EXPECT_FALSE(QFileInfo::exists(r.dir.filePath(QStringLiteral("saved.qzCalls"))));
    user.timer.stop();
}

TEST(
    NothingLostCallsFileLastFaults, ARevertAfterSaveAsDuringSaveCallsFindsNoCallsFileAndSaysNothing)
{
    EditedNight n;
    apptest::NightRecording& r = n.r;
    ASSERT_TRUE(r.doc);
    User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Ok;
    };
    // Analysis ▸ Save Calls, its write held before its rename; File ▸ Save As… saved.wav.
    testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Rename, r.callsPath);
    GateWatchdog watchdog(gate, 30);
    r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(gate.waitReached());
    const QString savedAs = r.dir.filePath(QStringLiteral("saved.wav"));
    ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
        QStringLiteral("the Save As dialog"), [&] { r.trigger(MainMenu::Command::SaveAs); },
        [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, savedAs); }));
    ASSERT_EQ(QFileInfo(r.doc->filePath()), QFileInfo(savedAs));

    // A cut of 4 000 samples, then File ▸ Revert to Saved: the reverted sound's calls file is read
    // after the write, which went beside night.wav; none lies beside saved.wav.
    r.doc->setSelectionStart(3000);
    r.doc->setSelectionSize(4000);
    soundediting::cutSound(*r.doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.doc->isEdited() && !r.doc->isWorking(); }, 20000))
        << joined(user.asked);
    r.trigger(MainMenu::Command::Revert);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.doc->isReadingCallsFile(); }, 20000));
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !r.doc->companionFiles().isWritingCalls() && !r.doc->isReadingCallsFile()
                && !r.doc->isWorking();
        },
        20000));
    apptest::processQueued();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(joined(user.asked), std::string())
        << "a missing calls file was said to be unreadable";
    EXPECT_FALSE(r.doc->companionFiles().unreadableCallsFile().has_value());
    EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {8000, 14000}));
    ASSERT_TRUE(r.doc->callMeasures());
    EXPECT_EQ(startsOf(*r.doc->callMeasures()), (std::vector<float> {8000, 14000}));
    user.timer.stop();
}

// --- A close while Save Calls finds the file changed -------------------------------------------

TEST(NothingLostCallsFileLastFaults, ACloseWhileSaveCallsFindsTheFileChangedAsksAndEnds)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton toReplace;
        QStringList asked;
        std::vector<float> onDisk;
    } cases[] = {
        {"Replace", QMessageBox::Yes, {replaceQuestion("night.qzCalls")}, {8000, 14000}},
        {"Cancel, then Don't Save", QMessageBox::Cancel,
            {replaceQuestion("night.qzCalls"), kSaveCallsQuestion}, {4000, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedNight n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        User user;
        user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text() == replaceQuestion("night.qzCalls"))
                return c.toReplace;
            return box.text() == kSaveCallsQuestion ? QMessageBox::Discard : QMessageBox::Ok;
        };
        // Analysis ▸ Save Calls; another program renames its file over the calls file while the
        // write waits before it compares.
        testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Compare, r.callsPath);
        GateWatchdog gateWatchdog(gate, 30);
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(gate.waitReached());
        ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000, 12000})));

        // Ctrl+W: the close compares the calls behind its sheet; the write goes on from there and
        // finds the change.
        ComparingSheetWatch sheet(gate);
        QTest::keySequence(focusOf(r.doc->window()), QKeySequence(QKeySequence::Close));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !r.isOpen(); }, 20000))
            << "the close ended without closing: " << joined(user.asked);
        user.timer.stop();
        EXPECT_TRUE(sheet.seen);
        EXPECT_FALSE(sheet.cancelled)
            << "the close waited for the save, and the save for the close";
        EXPECT_FALSE(gateWatchdog.fired());
        EXPECT_EQ(joined(user.asked), joined(c.asked));
        EXPECT_EQ(startsIn(r.callsPath), c.onDisk);
    }
}

// Save Calls after a cut asks to save the sound too; a close asked for while the calls are then
// written with the saved sound waits for that write behind its sheet, hears of it as it ends
// (not once the save's own wait, below the close, returns), and closes without asking about the
// calls just written: those beside the saved recording are the ones moved by the cut.
TEST(NothingLostCallsFileLastFaults, ACloseWhileTheCallsAreWrittenWithTheSavedSoundEnds)
{
    soundediting::registerEditActions();
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    r.open();
    ASSERT_TRUE(r.doc);
    QPointer<SoundDocument> night = r.doc;
    // A tenth cut at 4 000: the calls after it move 2 000 samples earlier.
    ASSERT_TRUE(cutATenthAt4000(*night));
    const QString saveBoth = QStringLiteral(
        "Edits of the sound of “night.wav” that are not saved have moved its calls. Do you want "
        "to save the sound too?");
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        // The close's questions: nothing more is saved (the sound is written by then).
        return box.text() == saveBoth ? QMessageBox::Save : QMessageBox::Discard;
    };
    // Save Calls, Save Both: the calls written with the sound wait before they compare the file;
    // Ctrl+W then, and the write goes on once the close's sheet shows.
    testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Compare, r.callsPath);
    GateWatchdog gateWatchdog(gate, 30);
    ComparingSheetWatch sheet(gate);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        if (!gate.reached() || !night)
            return;
        closer.stop();
        QTest::keySequence(focusOf(night->window()), QKeySequence(QKeySequence::Close));
    });
    closer.start(10);
    r.trigger(MainMenu::Command::SaveCalls);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r.isOpen(); }, 30000))
        << "the close ended without closing: " << joined(user.asked);
    user.timer.stop();
    EXPECT_TRUE(sheet.seen);
    EXPECT_FALSE(sheet.cancelled) << "the close waited for the write, and the write for the close";
    EXPECT_FALSE(gateWatchdog.fired());
    ASSERT_FALSE(user.asked.isEmpty());
    EXPECT_EQ(user.asked.first(), saveBoth);
    // The calls just written are those shown: the close does not ask about them.
    EXPECT_FALSE(user.asked.contains(replaceQuestion("night.qzCalls"))) << joined(user.asked);
    EXPECT_FALSE(user.asked.contains(kSaveCallsQuestion)) << joined(user.asked);
    EXPECT_EQ(apptest::reopened(r.path).sampleCount(), 18000);
    EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {2000, 6000, 12000}));
    if (night) {
        night->setEdited(false);
        night->setCallMeasures(std::nullopt);
        night->close();
    }
    apptest::processQueued();
}

// Save Calls finds another program's file; before its Replace is answered, a cut moved the calls
// and Ctrl+S saved the sound: the Replace writes the calls saved with that sound, which lie on
// it, not the click's, which lay on the sound before the cut.
TEST(NothingLostCallsFileLastFaults, AReplaceAfterTheSoundWasSavedWritesTheCallsSavedWithIt)
{
    soundediting::registerEditActions();
    EditedNight n;
    apptest::NightRecording& r = n.r;
    ASSERT_TRUE(r.doc);
    QPointer<SoundDocument> night = r.doc;
    User user;
    // Another program's file is replaced; one written by this program since is kept, so that the
    // file holds what the last Replace of their file wrote.
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        return box.text().contains(QLatin1String("another program")) ? QMessageBox::Yes
                                                                     : QMessageBox::Cancel;
    };
    // Save Calls (the calls at 8 000 and 14 000), held before it compares the file.
    testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Compare, r.callsPath);
    GateWatchdog gateWatchdog(gate, 30);
    r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(gate.waitReached());
    // A tenth cut at 4 000 moves them 2 000 samples earlier; another program writes its file.
    ASSERT_TRUE(cutATenthAt4000(*night));
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000, 12000})));
    // Ctrl+S: the sound is written, and the save of the calls moved with it waits for the held
    // write, which goes on once the cut sound is on disk.
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, &release, [&] {
        if (apptest::reopened(r.path).sampleCount() != 18000)
            return;
        release.stop();
        gate.release();
    });
    release.start(10);
    QTest::keyClick(focusOf(night->window()), Qt::Key_S, Qt::ControlModifier);
    CompanionFiles& files = night->companionFiles();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !files.isWritingCalls() && !night->isWorking()
                && !night->isAskingAboutCallsFile() && !files.callsFileGuard().isChecking()
                && testsupport::shownWindows<QDialog>().isEmpty();
        },
        30000))
        << joined(user.asked);
    apptest::processQueued();
    user.timer.stop();
    EXPECT_FALSE(gateWatchdog.fired());
    EXPECT_TRUE(user.asked.contains(replaceQuestion("night.qzCalls"))) << joined(user.asked);
    EXPECT_EQ(apptest::reopened(r.path).sampleCount(), 18000);
    EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {6000, 12000})) << joined(user.asked);
}

TEST(NothingLostCallsFileLastFaults, AQuitWhileSaveCallsFindsTheFileChangedAsksAndEnds)
{
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    AppDelegate delegate {SettingsStore::standard()};
    delegate.applicationDidFinishLaunching({r.path});
    ASSERT_EQ(delegate.docController()->documents().size(), 1);
    QPointer<SoundDocument> night = delegate.docController()->documents().at(0);
    apptest::waitForLoad(*night);
    ASSERT_TRUE(QTest::qWaitFor([&] { return night->callMeasures().has_value(); }, 10000));
    QTest::keyClick(focusOf(night->window()), Qt::Key_Tab);
    QTest::keyClick(focusOf(night->window()), Qt::Key_Delete);
    ASSERT_EQ(night->callMeasures()->size(), 2u);
    User user;
    user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        return box.text() == replaceQuestion("night.qzCalls") ? QMessageBox::Yes : QMessageBox::Ok;
    };
    // Analysis ▸ Save Calls, held before it compares; another program renames its file in.
    testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Compare, r.callsPath);
    GateWatchdog gateWatchdog(gate, 30);
    night->windowController()->mainMenu()->action(MainMenu::Command::SaveCalls)->trigger();
    ASSERT_TRUE(gate.waitReached());
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000, 12000})));

    // Ctrl+Q: the quit asks whether to replace their file, and ends once answered.
    ComparingSheetWatch sheet(gate);
    const int status = testsupport::runApplication(
        [&] { QTest::keyClick(focusOf(night->window()), Qt::Key_Q, Qt::ControlModifier); }, 40000);
    user.timer.stop();
    EXPECT_EQ(status, 0) << "the quit did not end: " << joined(user.asked);
    EXPECT_FALSE(sheet.cancelled) << "the quit waited for the save, and the save for the quit";
    EXPECT_FALSE(gateWatchdog.fired());
    EXPECT_EQ(joined(user.asked), joined({replaceQuestion("night.qzCalls")}));
    EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {8000, 14000}));
    if (night) {
        night->setEdited(false);
        night->setCallMeasures(std::nullopt);
        night->close();
    }
    apptest::processQueued();
}

// --- Save Calls clicked while the window takes in another program's file ----------------------

TEST(NothingLostCallsFileLastFaults, SaveCallsClickedAsTheWindowTakesInAFileIsAskedAbout)
{
    // Calls not changed here: the other program's file is read without a question.
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    r.open();
    ASSERT_TRUE(r.doc);
    ASSERT_EQ(r.doc->callMeasures()->size(), 3u);

    // The Analysis menu opened by a click on the menu bar.
    QMenuBar* bar = r.doc->window()->menuBar();
    ASSERT_NE(bar, nullptr);
    QAction* analysis = nullptr;
    for (QAction* a : bar->actions())
        if (a->text().remove(u'&') == QLatin1String("Analysis"))
            analysis = a;
    ASSERT_NE(analysis, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(analysis).center());
    QMenu* menu = analysis->menu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000));
    QAction* saveCalls
        = r.doc->windowController()->mainMenu()->action(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(saveCalls->isEnabled());

    // Another program renames its file in; Save Calls is clicked where it was once the window
    // has seen the change (it reads the file, or waits to).
    const QByteArray theirs = theirCalls({4000, 12000});
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        return box.text() == replaceQuestion("night.qzCalls") ? QMessageBox::Cancel
                                                              : QMessageBox::Ok;
    };
    bool clicked = false;
    QTimer click;
    QObject::connect(&click, &QTimer::timeout, &click, [&] {
        if (clicked || !(r.doc->isAskingAboutCallsFile() || r.doc->isReadingCallsFile()))
            return;
        clicked = true;
        if (menu->isVisible())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(saveCalls).center());
    });
    click.start(5);
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }, 20000));
    // The save meets the file it has not seen and asks; the file is read once the menu closed.
    EXPECT_TRUE(user.waitAsked(replaceQuestion("night.qzCalls")))
        << "Save Calls was dropped: " << joined(user.asked);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return r.doc->callMeasures()
                && startsOf(*r.doc->callMeasures()) == std::vector<float> {4000, 12000};
        },
        20000));
    apptest::processQueued();
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    click.stop();
    user.timer.stop();
    r.doc->setEdited(false);
    r.doc->setCallMeasures(std::nullopt);
    apptest::closeAndWait(r.doc);
}

// --- A quit that waits for a question -----------------------------------------------------------

TEST(NothingLostCallsFileLastFaults, QuitInAnotherWindowBringsTheReadQuestionToTheFront)
{
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    const QString other = r.dir.filePath(QStringLiteral("other.wav"));
    apptest::writeWave(other, kRate, 1, std::vector<float>(20000, 0.01f));
    AppDelegate delegate {SettingsStore::standard()};
    delegate.applicationDidFinishLaunching({r.path, other});
    SoundDocController* controller = delegate.docController();
    ASSERT_EQ(controller->documents().size(), 2);
    QPointer<SoundDocument> night = controller->documents().at(0);
    QPointer<SoundDocument> second = controller->documents().at(1);
    ASSERT_TRUE(night->filePath().endsWith(QLatin1String("night.wav")));
    apptest::waitForLoad(*night);
    apptest::waitForLoad(*second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return night->callMeasures().has_value(); }, 10000));
    QTest::keyClick(focusOf(night->window()), Qt::Key_Tab);
    QTest::keyClick(focusOf(night->window()), Qt::Key_Delete);
    ASSERT_EQ(night->callMeasures()->size(), 2u);

    // The question shows on night.wav's window; the user works in the other window and presses
    // Ctrl+Q there.
    bool quitPressed = false;
    bool cameToFront = false;
    std::optional<QDeadlineTimer> frontDeadline;
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text() == readQuestion("night.qzCalls")) {
            if (!quitPressed) {
                quitPressed = true;
                QTimer::singleShot(0, &user.timer, [&] {
                    frontDeadline = QDeadlineTimer(10000);
                    QTest::keyClick(focusOf(second->window()), Qt::Key_Q, Qt::ControlModifier);
                });
                return std::nullopt;
            }
            // Answered once it is in front, where the user sees it (or given up on).
            if (QApplication::activeWindow() == &box)
                cameToFront = true;
            else if (!frontDeadline || !frontDeadline->hasExpired())
                return std::nullopt;
            return QMessageBox::No;
        }
        return box.text() == kSaveCallsQuestion ? QMessageBox::Discard : QMessageBox::Ok;
    };
    const int status = testsupport::runApplication(
        [&] {
            ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000, 12000})));
        },
        30000);
    user.timer.stop();
    EXPECT_EQ(status, 0) << "the quit did not end: " << joined(user.asked);
    EXPECT_TRUE(cameToFront) << "the question stayed behind the window where Ctrl+Q was pressed";
    EXPECT_EQ(joined(user.asked), joined({readQuestion("night.qzCalls"), kSaveCallsQuestion}));
    for (SoundDocument* doc : {night.data(), second.data()})
        if (doc) {
            doc->setEdited(false);
            doc->setCallMeasures(std::nullopt);
            doc->close();
        }
    apptest::processQueued();
}

// --- The close questions and the read question ------------------------------------------------

TEST(NothingLostCallsFileLastFaults, AChangeSeenDuringTheCloseQuestionIsAskedAboutAfterIt)
{
    EditedNight n;
    apptest::NightRecording& r = n.r;
    ASSERT_TRUE(r.doc);
    CompanionFiles& files = r.doc->companionFiles();
    bool watchSaw = false;
    QObject::connect(files.qzCallsPresenter(), &CompanionFilePresenter::presentedItemChanged,
        files.qzCallsPresenter(), [&watchSaw] { watchSaw = true; });
    const QByteArray theirs = theirCalls({4000, 12000});
    bool overlaid = false;
    std::optional<QDeadlineTimer> closeDeadline;
    const auto shownAndOpen = [](const QString& text) {
        for (QMessageBox* shown : testsupport::shownWindows<QMessageBox>())
            if (shown->text() == text && !shown->property("answered").toBool())
                return true;
        return false;
    };
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text() == kSaveCallsQuestion) {
            if (shownAndOpen(readQuestion("night.qzCalls")))
                overlaid = true;
            // Another program writes while the close question is open; the question is answered
            // (Cancel) once the window has seen the change and held it.
            if (!closeDeadline) {
                closeDeadline = QDeadlineTimer(20000);
                EXPECT_TRUE(atomicfile::write(r.callsPath, theirs));
                return std::nullopt;
            }
            const bool held = watchSaw && files.callsFileGuard().isAsking()
                && !files.callsFileGuard().isChecking()
                && !shownAndOpen(readQuestion("night.qzCalls"));
            if (!held && !closeDeadline->hasExpired())
                return std::nullopt;
            return QMessageBox::Cancel;
        }
        if (box.text() == readQuestion("night.qzCalls")) {
            if (shownAndOpen(kSaveCallsQuestion))
                overlaid = true;
            return QMessageBox::No; // Keep These Calls
        }
        return QMessageBox::Ok;
    };
    r.doc->window()->close();
    ASSERT_TRUE(user.waitAsked(readQuestion("night.qzCalls"), 40000)) << joined(user.asked);
    apptest::processQueued();
    EXPECT_FALSE(overlaid) << "the read question opened on top of the close question";
    EXPECT_EQ(joined(user.asked), joined({kSaveCallsQuestion, readQuestion("night.qzCalls")}));
    EXPECT_TRUE(r.isOpen());
    EXPECT_EQ(startsOf(*r.doc->callMeasures()), (std::vector<float> {8000, 14000}));
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    user.timer.stop();
}

TEST(NothingLostCallsFileLastFaults, ACloseAskedForDuringTheReadQuestionFollowsTheAnswer)
{
    // The window's close button is clicked while the read question is open; the close follows the
    // answer, and asks about the calls as the answer left them: read, they are the file's and
    // nothing is asked; kept, they still differ from it.
    const QByteArray theirs = theirCalls({4000, 12000});
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        QStringList asked;
        std::optional<std::vector<float>> askedAbout; // the calls shown at the save question
    } cases[] = {
        {"Read", QMessageBox::Yes, {readQuestion("night.qzCalls")}, std::nullopt},
        {"Keep These Calls", QMessageBox::No, {readQuestion("night.qzCalls"), kSaveCallsQuestion},
            std::vector<float> {8000, 14000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedNight n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        bool closeClicked = false;
        bool closedAtOnce = false;
        std::optional<std::vector<float>> askedAbout;
        User user;
        user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text() == readQuestion("night.qzCalls")) {
                if (!closeClicked) {
                    closeClicked = true;
                    r.doc->window()->close();
                    closedAtOnce = !r.isOpen();
                }
                return c.answer;
            }
            if (box.text() == kSaveCallsQuestion) {
                askedAbout = startsOf(*r.doc->callMeasures());
                return QMessageBox::Discard;
            }
            return QMessageBox::Ok;
        };
        {
            // Looked at once the other program's file is whole.
            testsupport::CallsFileGate check(testsupport::CallsFileGate::At::Check, r.callsPath);
            ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
            ASSERT_TRUE(check.waitReached());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !r.isOpen(); }, 30000))
            << "the close asked for during the question was dropped: " << joined(user.asked);
        user.timer.stop();
        EXPECT_TRUE(closeClicked);
        EXPECT_FALSE(closedAtOnce) << "the window closed under its question";
        EXPECT_EQ(joined(user.asked), joined(c.asked));
        EXPECT_EQ(askedAbout, c.askedAbout);
        EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    }
}

// --- A version the user kept
// ----------------------------------------------------------------------

TEST(NothingLostCallsFileLastFaults, TheVersionTheUserKeptIsNotAskedAboutAgain)
{
    EditedNight n;
    apptest::NightRecording& r = n.r;
    ASSERT_TRUE(r.doc);
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text() == readQuestion("night.qzCalls"))
            return QMessageBox::No; // Keep These Calls
        if (box.text() == replaceQuestion("night.qzCalls"))
            return QMessageBox::Cancel;
        return QMessageBox::Ok;
    };
    const QByteArray theirs = theirCalls({4000, 12000});
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
    ASSERT_TRUE(user.waitAsked(readQuestion("night.qzCalls"))) << joined(user.asked);
    CompanionFiles& files = r.doc->companionFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.doc->isAskingAboutCallsFile(); }, 20000));

    // The same bytes touched (another program saves them again unchanged, an hour back): the
    // window looks at them and has nothing to ask.
    testsupport::CallsFileGate looked(testsupport::CallsFileGate::At::Check, r.callsPath, false);
    {
        QFile file(r.callsPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(
            QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(looked.waitReached(20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !files.callsFileGuard().isChecking() && !files.isComparingCalls()
                && !files.callsFileSettling().isLooking()
                && !files.callsFileSettling().isWaitingUntilStill()
                && !r.doc->isAskingAboutCallsFile();
        },
        20000))
        << joined(user.asked);
    apptest::processQueued();
    EXPECT_EQ(joined(user.asked), joined({readQuestion("night.qzCalls")}));

    // A save over it asks first, and Cancel keeps it.
    r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(user.waitAsked(replaceQuestion("night.qzCalls"))) << joined(user.asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.isWritingCalls(); }, 20000));
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    EXPECT_EQ(startsOf(*r.doc->callMeasures()), (std::vector<float> {8000, 14000}));
    user.timer.stop();
}

// --- A file rewritten in place ------------------------------------------------------------------

// Another program rewrites the calls file in place and puts its time back (cp -p, rsync --inplace
// -t, a fix-up script): the same file, size and time, other bytes. The window asks about them
// before it reads them, and before a save replaces them.
TEST(NothingLostCallsFileLastFaults, ACallsFileRewrittenInPlaceWithItsSizeAndTimeKeptIsAskedAbout)
{
    EditedNight n;
    apptest::NightRecording& r = n.r;
    ASSERT_TRUE(r.doc);
    User user;
    user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text() == readQuestion("night.qzCalls"))
            return QMessageBox::No; // Keep These Calls
        if (box.text() == replaceQuestion("night.qzCalls"))
            return QMessageBox::Cancel;
        return QMessageBox::Ok;
    };
    // Their bytes: the second call starts at 9000 instead of 8000, the same number of bytes.
    const QByteArray ours = apptest::readBytes(r.callsPath);
    QByteArray theirs = ours;
    const qsizetype at = theirs.indexOf("<real>8000</real>");
    ASSERT_GE(at, 0);
    theirs.replace(at, 17, "<real>9000</real>");
    ASSERT_EQ(theirs.size(), ours.size());
    const QByteArray name = QFile::encodeName(r.callsPath);
    struct stat before { };
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    {
        // The look at the change waits until the time is back, as a fast rewrite would be seen.
        testsupport::CallsFileGate check(testsupport::CallsFileGate::At::Check, r.callsPath);
        QFile file(r.callsPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(theirs), theirs.size());
        file.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        struct stat after { };
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ASSERT_TRUE(check.waitReached(20000));
        check.release();
    }
    ASSERT_TRUE(user.waitAsked(readQuestion("night.qzCalls"))) << joined(user.asked);
    CompanionFiles& files = r.doc->companionFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.doc->isAskingAboutCallsFile(); }, 20000));
    r.trigger(MainMenu::Command::SaveCalls);
    ASSERT_TRUE(user.waitAsked(replaceQuestion("night.qzCalls"))) << joined(user.asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.isWritingCalls(); }, 20000));
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {2000, 9000, 14000}));
    user.timer.stop();
}

// --- The calls window's save --------------------------------------------------------------------

TEST(NothingLostCallsFileLastFaults, TheCallsWindowShowsTheCallsItSavedWhenSortedDuringTheSave)
{
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    QString error;
    QPointer<QZCallsDocument> calls = r.controller.openCallsDocument(r.callsPath, &error);
    ASSERT_TRUE(calls) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls->callMeasures().size() == 3; }, 20000));
    QTableView* table = calls->windowController()->callTable();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
        table->visualRect(calls->model()->index(0, 0)).center());
    QTest::keyClick(focusOf(calls->window()), Qt::Key_Delete);
    ASSERT_TRUE(calls->isEdited());

    // Ctrl+S: while its write waits at the gate, the calls are sorted by number.
    testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Compare, r.callsPath);
    QHeaderView* header = table->horizontalHeader();
    const int number = CallTableModel::columnOf(QStringLiteral("CallNumber"));
    bool clicked = false;
    bool sortedDown = false;
    QTimer click;
    QObject::connect(&click, &QTimer::timeout, &click, [&] {
        if (clicked || !gate.reached())
            return;
        clicked = true;
        // The window holds clicks back while it saves: the header is set as its click sets it
        // (a click already on its way, or an accessibility tool), the last call first.
        header->setSortIndicator(number, Qt::DescendingOrder);
        sortedDown = header->sortIndicatorSection() == number;
        gate.release();
    });
    click.start(5);
    GateWatchdog watchdog(gate, 20);
    QTest::keyClick(focusOf(calls->window()), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls->isEdited() && !calls->isWorking(); }, 20000));
    apptest::processQueued();
    click.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(sortedDown);
    EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {8000, 14000}));
    EXPECT_EQ(startsOf(calls->callMeasures()), startsIn(r.callsPath))
        << "the window shows other calls than it saved, and says they are saved";
    calls->setEdited(false);
    calls->close();
    apptest::processQueued();
}

// --- Calls files ignored ------------------------------------------------------------------------

TEST(NothingLostCallsFileLastFaults, ACallsFileWrittenLaterIsIgnoredAsToldAndNotSaidToBeRead)
{
    SettingsStore::standard().setValue(QStringLiteral("MainSonaCallsIgnored"), true);
    const auto restore = qScopeGuard(
        [] { SettingsStore::standard().remove(QStringLiteral("MainSonaCallsIgnored")); });
    apptest::NightRecording r(kRate, 0.01f, QByteArray());
    r.open();
    ASSERT_TRUE(r.doc);
    CompanionFiles& files = r.doc->companionFiles();
    User user;
    user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
        return QMessageBox::Cancel;
    };

    // Another program writes a calls file beside the recording: the window looks, and leaves it.
    testsupport::CallsFileGate looked(testsupport::CallsFileGate::At::Check, r.callsPath, false);
    const QByteArray theirs = theirCalls({4000, 12000});
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
    ASSERT_TRUE(looked.waitReached(20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !files.callsFileGuard().isChecking()
                && !files.callsFileGuard().isWaitingToSettle() && !r.doc->isWorking()
                && !r.doc->isAskingAboutCallsFile();
        },
        20000));
    apptest::processQueued();
    EXPECT_FALSE(r.doc->callMeasures().has_value()) << "the file was read";
    EXPECT_EQ(joined(user.asked), "");

    // Calls of this window saved over it: the question does not claim the window read it.
    r.doc->setCallMeasures(threeCalls());
    r.trigger(MainMenu::Command::SaveCalls);
    EXPECT_TRUE(user.waitAsked(QStringLiteral(
        "The calls file “night.qzCalls” was written by another program, and this window has not "
        "read it. Do you want to replace it with the calls of this document?")))
        << joined(user.asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.isWritingCalls(); }, 20000));
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    user.timer.stop();
    r.doc->setCallMeasures(std::nullopt);
    apptest::closeAndWait(r.doc);
}

// --- A calls file kept over a save that moved the samples ---------------------------------------

// Another program's calls file describes the recording on disk. A cut, then Ctrl+S, replaces that
// recording, and the user keeps their file (Cancel to "replace it?"). Load Calls then reads calls
// that lie on the recording before the save: they are carried through the cuts saved since, and
// Save Calls writes them as they lie on the recording on disk. A file written after the save
// describes the saved recording and is read as it stands.
TEST(CallsFileKeptOverASave, ItsCallsAreCarriedThroughTheCutsSavedSince)
{
    soundediting::registerEditActions();
    const struct {
        const char* name;
        bool secondCut; // a second cut (2 000 samples at 9 000) and Ctrl+S, the file kept again
        bool theyWriteAfterTheSave;
        std::vector<float> read; // the calls shown once Load Calls has read their file
        int samplesOnDisk;
    } cases[] = {
        {"their file from before the save", false, false, {3000, 10000, 14000}, 18000},
        {"their file kept over two saves", true, false, {3000, 12000}, 16000},
        {"their file written after the save", false, true, {3000, 5000, 12000, 16000}, 18000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedNight n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        QPointer<SoundDocument> night = r.doc;
        CompanionFiles& files = night->companionFiles();
        User user;
        user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text() == readQuestion("night.qzCalls"))
                return QMessageBox::No; // Keep These Calls
            if (box.text().contains(QLatin1String("Do you want to replace it")))
                return QMessageBox::Cancel;
            if (box.text() == kSaveCallsQuestion)
                return QMessageBox::Save;
            return QMessageBox::Ok;
        };
        const auto idle = [&] {
            return QTest::qWaitFor(
                [&] {
                    return !files.isWritingCalls() && !night->isWorking()
                        && !night->isAskingAboutCallsFile() && !files.callsFileGuard().isChecking()
                        && testsupport::shownWindows<QDialog>().isEmpty();
                },
                30000);
        };
        // Calls on the recording as it is on disk (20 000 samples); the one at 5 000 lies in the
        // first cut, the one at 12 000 (10 000 after it) in the second.
        const QByteArray theirs = theirCalls({3000, 5000, 12000, 16000});
        // Before the save the window's calls differ from the file, and it asks whether to read
        // theirs; after it they are saved, and theirs is read without a question.
        const auto theyWrite = [&](bool asked) {
            ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
            if (asked)
                ASSERT_TRUE(user.waitAsked(readQuestion("night.qzCalls"))) << joined(user.asked);
            ASSERT_TRUE(idle()) << joined(user.asked);
        };
        ASSERT_TRUE(cutATenthAt4000(*night));
        if (!c.theyWriteAfterTheSave)
            theyWrite(true);
        QTest::keyClick(focusOf(night->window()), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(idle()) << joined(user.asked);
        if (c.secondCut) {
            night->setSelectionStart(9000);
            night->setSelectionSize(2000);
            QTest::keyClick(focusOf(night->window()), Qt::Key_X, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !night->isWorking() && night->mySoundContainer()->sampleCount() == 16000;
                },
                20000));
            QTest::keyClick(focusOf(night->window()), Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(idle()) << joined(user.asked);
        }
        if (c.theyWriteAfterTheSave)
            theyWrite(false);
        ASSERT_EQ(apptest::reopened(r.path).sampleCount(), c.samplesOnDisk);
        ASSERT_EQ(apptest::readBytes(r.callsPath), theirs) << joined(user.asked);

        r.trigger(MainMenu::Command::LoadCalls);
        const auto shown = [&] {
            return night->callMeasures() ? startsOf(*night->callMeasures()) : std::vector<float> {};
        };
        QTest::qWaitFor([&] { return shown() == c.read; }, 20000);
        ASSERT_EQ(shown(), c.read) << joined(user.asked);
        ASSERT_TRUE(idle()) << joined(user.asked);
        // Calls carried from the file are not what it holds: the close asks, and Save writes them.
        QTest::keyClick(focusOf(night->window()), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !night; }, 30000)) << joined(user.asked);
        EXPECT_EQ(user.asked.contains(kSaveCallsQuestion), !c.theyWriteAfterTheSave)
            << joined(user.asked);
        EXPECT_EQ(startsIn(r.callsPath), c.read) << joined(user.asked);
        user.timer.stop();
    }
}
