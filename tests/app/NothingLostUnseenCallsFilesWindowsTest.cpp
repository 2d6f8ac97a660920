// The windows that read and write a calls file, driven by real keys and clicks while another
// program changes the file: a save of the sound asks before it drops entries the read left out, a
// quit that meets the question about a changed file ends with every answer given, a save that its
// caller waits for waits for no question below it, a file written in pieces is told of only once
// it is whole or has stood still, and Save Calls chosen while the window looks at a changed file
// is never dropped without a word. Other programs write while the windows' jobs wait at gates.
#include "AnsweringUser.h"
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/SettlingFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

const QString kReadChanged = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program. Do you want to read it?");
const QString kReplaceChanged = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program since this window read it. "
    "Do you want to replace it with the calls of this document?");

using apptest::focusOf;
using apptest::joined;
using apptest::User;

} // namespace

// --- Ctrl+S of a sound whose edits moved its calls ------------------------------------------

TEST(NothingLostUnseenCallsFiles, CtrlSOfACutAsksBeforeItDropsEntriesTheReadLeftOut)
{
    // Edit ▸ Cut, in the menus of the windows opened here.
    soundtools::registerToolActions();
    soundediting::registerEditActions();
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"Cancel keeps the file", QMessageBox::Cancel},
        {"Replace writes the moved calls", QMessageBox::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three calls on the 20 000 samples of the recording, and a fourth past its end.
        std::vector<CallMeasurements> stored = threeCalls();
        stored.push_back(apptest::makeCall(4, 30000));
        const QByteArray file = callsfile::encode(stored);
        apptest::NightRecording r(kRate, 0.01f, file);
        const QString leftOut = QStringLiteral(
            "1 call of the calls file “night.qzCalls” could not be read and was left out.");
        const QString replaceLeftOut = QStringLiteral(
            "The calls file “night.qzCalls” holds 1 call that could not be read. Do you want to "
            "replace it with the calls of this document?");
        User user;
        user.answer = [&](const QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            return box.text() == replaceLeftOut ? c.answer : QMessageBox::Ok;
        };
        r.open();
        ASSERT_TRUE(r.doc);
        ASSERT_TRUE(user.waitAsked(leftOut)) << joined(user.asked);
        ASSERT_EQ(r.doc->callMeasures()->size(), 3u);

        // Ctrl+X of 4 000 samples between the first call and the second, then Ctrl+S.
        r.doc->setSelectionStart(3000);
        r.doc->setSelectionSize(4000);
        QTest::keyClick(focusOf(r.doc->window()), Qt::Key_X, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !r.doc->isWorking(); }, 20000));
        ASSERT_TRUE(r.doc->isEdited());
        QTest::keyClick(focusOf(r.doc->window()), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !r.doc->isWorking() && !r.doc->isEdited(); }, 20000));
        apptest::processQueued();
        EXPECT_EQ(apptest::reopened(r.path).sampleCount(), 16000);
        EXPECT_EQ(joined(user.asked), joined({leftOut, replaceLeftOut}));
        if (c.answer == QMessageBox::Cancel)
            EXPECT_EQ(apptest::readBytes(r.callsPath), file);
        else // the calls after the cut, moved by hand: the first stays, the others 4 000 earlier
            EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {2000, 4000, 10000}));
        user.timer.stop();
        r.doc->setEdited(false);
        r.doc->setCallMeasures(std::nullopt);
        apptest::closeAndWait(r.doc);
    }
}

// --- The quit that meets the question about a changed file ----------------------------------

TEST(NothingLostUnseenCallsFiles, QuitDuringTheReadQuestionEndsWithEveryAnswerGiven)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton saveAnswer;
    } cases[] = {
        {"Save", QMessageBox::Save},
        {"Don't Save", QMessageBox::Discard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // night.wav with its calls file, and a second recording without one.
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

        // Another program rewrites the calls file: the question shows on night.wav's window;
        // Ctrl+Q is pressed in the other window while it is open.
        const QByteArray theirs = theirCalls({4000, 12000});
        bool quitPressed = false;
        bool quitReturned = false;
        User user;
        user.answer = [&](const QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text() == kReadChanged) {
                if (!quitPressed) {
                    quitPressed = true;
                    QTimer::singleShot(0, &user.timer, [&] {
                        QTest::keyClick(focusOf(second->window()), Qt::Key_Q, Qt::ControlModifier);
                        quitReturned = true;
                    });
                    return std::nullopt;
                }
                // Kept, once the quit was asked for and its own question (if any) answered.
                if (!quitReturned && user.asked.isEmpty())
                    return std::nullopt;
                return QMessageBox::No;
            }
            if (box.text().startsWith(QLatin1String("Do you want to save the calls")))
                return c.saveAnswer;
            if (box.text() == kReplaceChanged)
                return QMessageBox::Yes;
            return QMessageBox::Ok;
        };
        const int status = testsupport::runApplication(
            [&] { ASSERT_TRUE(atomicfile::write(r.callsPath, theirs)); }, 30000);
        user.timer.stop();
        EXPECT_EQ(status, 0) << "the quit did not end: " << joined(user.asked);
        EXPECT_TRUE(user.asked.contains(kReadChanged)) << joined(user.asked);
        EXPECT_TRUE(user.asked.contains(
            QStringLiteral("Do you want to save the calls of the document “night.wav”?")))
            << joined(user.asked);
        if (c.saveAnswer == QMessageBox::Save)
            EXPECT_EQ(startsIn(r.callsPath), (std::vector<float> {8000, 14000}));
        else
            EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
        for (SoundDocument* doc : {night.data(), second.data()})
            if (doc) {
                doc->setEdited(false);
                doc->setCallMeasures(std::nullopt);
                doc->close();
            }
        apptest::processQueued();
    }
}

// --- Save Calls while the window looks at a changed file ------------------------------------

TEST(NothingLostUnseenCallsFiles,
    SaveCallsChosenWhileTheWindowLooksAtAChangedFileIsNeverDroppedUnsaid)
{
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    r.open();
    ASSERT_TRUE(r.doc);
    QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Tab);
    QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Delete);
    ASSERT_EQ(r.doc->callMeasures()->size(), 2u);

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

    // Another program renames a file in; Save Calls is clicked once the window means to ask
    // about it, as the user's click was on its way.
    const QByteArray theirs = theirCalls({4000, 12000});
    bool clicked = false;
    User user;
    user.answer = [&](const QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text() == kReadChanged)
            return QMessageBox::No;
        if (box.text() == kReplaceChanged)
            return QMessageBox::Cancel;
        return QMessageBox::Ok;
    };
    QTimer click;
    QObject::connect(&click, &QTimer::timeout, &click, [&] {
        if (clicked || !r.doc->isAskingAboutCallsFile())
            return;
        clicked = true;
        // Where Save Calls was: on the menu, if it is still there.
        if (menu->isVisible())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(saveCalls).center());
    });
    click.start(5);
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
    ASSERT_TRUE(user.waitAsked(kReadChanged)) << joined(user.asked);
    apptest::processQueued();
    EXPECT_TRUE(clicked);
    // The save asked before it would replace the file it has not seen; then the change was
    // asked about, once the menu had closed.
    EXPECT_EQ(joined(user.asked), joined({kReplaceChanged, kReadChanged}));
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    ASSERT_TRUE(r.doc->callMeasures());
    EXPECT_EQ(r.doc->callMeasures()->size(), 2u) << "the calls shown stay";
    click.stop();
    user.timer.stop();
    r.doc->setEdited(false);
    r.doc->setCallMeasures(std::nullopt);
    apptest::closeAndWait(r.doc);
}

// --- A save that its caller waits for ---------------------------------------------------------

TEST(NothingLostUnseenCallsFiles, ASaveInTheTurnOfAnEditWaitsForNoQuestionBelowIt)
{
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    r.open();
    ASSERT_TRUE(r.doc);
    r.doc->setBackgroundEditMinimum(0);
    QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Tab);
    QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Delete);
    ASSERT_EQ(r.doc->callMeasures()->size(), 2u);

    // A cut that moves the calls waits at a gate; Ctrl+S waits behind it.
    atwork::Gate cut;
    atwork::holdWithCut(*r.doc, cut);
    if (::testing::Test::HasFatalFailure())
        return;
    QTest::keyClick(focusOf(r.doc->window()), Qt::Key_S, Qt::ControlModifier);

    // Another program rewrites the calls file; while the question about it is open the cut
    // ends, and the save, in its turn, writes the sound and then the calls beside it, which
    // finds the other program's file: it asks at once, on top.
    const QByteArray theirs = theirCalls({4000, 12000});
    User user;
    user.answer = [&](const QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text() == kReadChanged) {
            cut.open();
            if (!user.asked.contains(kReplaceChanged))
                return std::nullopt;
            return QMessageBox::No;
        }
        if (box.text() == kReplaceChanged)
            return QMessageBox::Cancel;
        return QMessageBox::Ok;
    };
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return user.asked.size() >= 2 && !r.doc->isWorking(); }, 30000))
        << joined(user.asked);
    EXPECT_EQ(joined(user.asked), joined({kReplaceChanged, kReadChanged}));
    EXPECT_FALSE(r.doc->isEdited()) << "the sound was saved";
    EXPECT_EQ(apptest::reopened(r.path).sampleCount(), 19000);
    EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
    user.timer.stop();
    r.doc->setEdited(false);
    r.doc->setCallMeasures(std::nullopt);
    apptest::closeAndWait(r.doc);
}

// --- A file written in pieces ------------------------------------------------------------------

namespace {

// The recording's calls file open in the sound window or the calls window, its calls changed
// there or not.
struct Watcher {
    apptest::NightRecording r {kRate, 0.01f, callsfile::encode(threeCalls())};
    bool soundWindow = true;
    QPointer<QZCallsDocument> calls;

    Watcher(bool inSoundWindow, bool edited)
        : soundWindow(inSoundWindow)
    {
        if (soundWindow) {
            r.open();
            if (!r.doc)
                return;
            if (edited) {
                QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Tab);
                QTest::keyClick(focusOf(r.doc->window()), Qt::Key_Delete);
            }
        } else {
            QString error;
            calls = r.controller.openCallsDocument(r.callsPath, &error);
            EXPECT_TRUE(calls) << error.toStdString();
            if (!calls)
                return;
            if (edited) {
                QTableView* table = calls->windowController()->callTable();
                focusOf(calls->window());
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(calls->model()->index(0, 0)).center());
                QTest::keyClick(focusOf(calls->window()), Qt::Key_Delete);
                EXPECT_TRUE(calls->isEdited());
            }
        }
        // Nothing stands still by the clock: only a file whose time is set back has.
        settling().setStillMs(3600 * 1000);
    }
    ~Watcher()
    {
        if (calls) {
            calls->setEdited(false);
            calls->close();
            apptest::processQueued();
        }
        if (r.doc) {
            r.doc->setEdited(false);
            r.doc->setCallMeasures(std::nullopt);
            apptest::closeAndWait(r.doc);
        }
    }
    bool isOpen() const { return soundWindow ? bool(r.doc) : bool(calls); }
    SettlingFile& settling()
    {
        return soundWindow ? r.doc->companionFiles().callsFileSettling() : calls->fileSettling();
    }
    std::vector<float> shownStarts() const
    {
        std::vector<float> starts;
        if (soundWindow && r.doc && r.doc->callMeasures())
            for (const CallMeasurements& call : *r.doc->callMeasures())
                starts.push_back(call.value(CallValue::Startsample));
        if (!soundWindow && calls)
            for (const CallMeasurements& call : calls->callMeasures())
                starts.push_back(call.value(CallValue::Startsample));
        return starts;
    }
};

const struct WatcherCase {
    const char* name;
    bool soundWindow;
    bool edited;
} kWatchers[] = {
    {"the sound window", true, false},
    {"the sound window with changed calls", true, true},
    {"the calls window", false, false},
    {"the calls window with changed calls", false, true},
};

// Writes the first `count` bytes of `bytes` over the file at `path`, as a writer that pauses
// there does.
void writeFirstPiece(const QString& path, const QByteArray& bytes, qsizetype count)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.left(count)), count);
}

} // namespace

TEST(NothingLostUnseenCallsFiles, AFileWrittenInPiecesIsReadOnceItIsWhole)
{
    const QByteArray theirs = theirCalls({4000, 12000, 16000});
    for (const WatcherCase& c : kWatchers) {
        SCOPED_TRACE(c.name);
        Watcher w(c.soundWindow, c.edited);
        ASSERT_TRUE(w.isOpen());
        User user;
        user.answer = [](const QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            return box.text() == kReadChanged ? QMessageBox::Yes : QMessageBox::Ok;
        };
        // The writer pauses after half the file: the window looks, and waits for it.
        writeFirstPiece(w.r.callsPath, theirs, theirs.size() / 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.settling().isWaitingUntilStill(); }, 20000))
            << joined(user.asked);
        EXPECT_EQ(joined(user.asked), "") << "told of a half-written file";
        // The rest: the whole file is read (asked about first where calls were changed).
        {
            QFile file(w.r.callsPath);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write(theirs.mid(theirs.size() / 2)), theirs.size() - theirs.size() / 2);
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return w.shownStarts() == std::vector<float> {4000, 12000, 16000};
            },
            20000))
            << joined(user.asked);
        apptest::processQueued();
        EXPECT_EQ(joined(user.asked), c.edited ? joined({kReadChanged}) : "");
        user.timer.stop();
    }
}

TEST(NothingLostUnseenCallsFiles, AFileLeftHalfWrittenIsToldOfOnceItHasStoodStill)
{
    const QByteArray theirs = theirCalls({4000, 12000, 16000});
    for (const WatcherCase& c : kWatchers) {
        SCOPED_TRACE(c.name);
        Watcher w(c.soundWindow, c.edited);
        ASSERT_TRUE(w.isOpen());
        const std::vector<float> before = w.shownStarts();
        User user;
        user.answer = [](const QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            return box.text() == kReadChanged ? QMessageBox::Yes : QMessageBox::Ok;
        };
        writeFirstPiece(w.r.callsPath, theirs, theirs.size() / 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.settling().isWaitingUntilStill(); }, 20000))
            << joined(user.asked);
        EXPECT_EQ(joined(user.asked), "");
        // The writer never comes back: once the file has stood still, the user hears of it.
        {
            QFile file(w.r.callsPath);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(
                QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
        }
        const QString cannotRead
            = QStringLiteral("The calls file “night.qzCalls” could not be read");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return joined(user.asked).find(cannotRead.toStdString()) != std::string::npos; },
            20000))
            << joined(user.asked);
        apptest::processQueued();
        EXPECT_EQ(user.asked.value(0) == kReadChanged, c.edited) << joined(user.asked);
        EXPECT_EQ(w.shownStarts(), before) << "the calls shown stay";
        user.timer.stop();
    }
}
