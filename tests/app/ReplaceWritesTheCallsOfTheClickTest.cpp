// Save Calls writes the calls it took when it was clicked, also when its write finds another
// program's file and the user answers Replace after edits made meanwhile: a call deleted after
// the click, a cut of the recording that moved the later calls (not saved, so they no longer lie
// on the recording on disk), a Save As that gave the window another recording. The window does
// not take that write for another program's change, and still knows which of its calls are not
// in the file when it closes.
#include "AnsweringUser.h"
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/SettlingFile.h"
#include "sound/AtomicFile.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr int kRate = 250000;

// The recording (20 000 samples) has calls at these samples; Tab, Delete removes the first one.
const std::vector<float> kCallStarts {2000, 8000, 14000};
// The tenth of the recording that is cut: samples 4 000 to 6 000, so the calls after it move
// 2 000 samples earlier.
constexpr int64_t kCutAt = 4000;
constexpr int64_t kCutSize = 2000;

std::vector<CallMeasurements> callsAt(const std::vector<float>& starts)
{
    std::vector<CallMeasurements> calls;
    int number = 1;
    for (float start : starts)
        calls.push_back(apptest::makeCall(number++, start));
    return calls;
}

// The calls' starts in the file at `callsPath`, read back by the file's own reader.
std::vector<float> startsIn(const QString& callsPath)
{
    const auto read = callsfile::read(callsPath);
    if (!read)
        return {-1.0f};
    std::vector<float> starts;
    for (const CallMeasurements& call : read->calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

std::vector<float> startsOf(const std::optional<std::vector<CallMeasurements>>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls.value_or(std::vector<CallMeasurements> {}))
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

QString replaceQuestion(const QString& name)
{
    return QStringLiteral("The calls file “%1” was changed by another program since this window "
                          "read it. Do you want to replace it with the calls of this document?")
        .arg(name);
}

QString soundQuestion(const QString& name)
{
    return QStringLiteral("Do you want to save the changes made to the document “%1”?").arg(name);
}

QString callsQuestion(const QString& name)
{
    return QStringLiteral("Do you want to save the calls of the document “%1”?").arg(name);
}

// night.wav with its calls open in the sound window, the first call deleted there (Tab, Delete).
struct Night {
    apptest::NightRecording r {kRate, 0.01f, callsfile::encode(callsAt(kCallStarts))};
    Night()
    {
        soundediting::registerEditActions();
        r.open();
        if (!r.doc)
            return;
        press(Qt::Key_Tab);
        press(Qt::Key_Delete);
    }
    ~Night()
    {
        if (r.isOpen() && r.doc) {
            r.doc->setEdited(false);
            r.doc->setCallMeasures(std::nullopt);
            apptest::closeAndWait(r.doc);
        }
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(apptest::focusOf(r.doc->window()), Qt::Key(key), modifiers);
    }
};

} // namespace

TEST(ReplaceWritesTheCallsOfTheClick, EditsMadeBeforeTheAnswerStayOutOfTheFile)
{
    const struct {
        const char* name;
        bool saveAs; // the recording saved as saved.wav while Save Calls writes
        bool deleteCall; // Tab, Delete after the click
        bool cut; // a tenth of the recording cut after the click
        std::vector<float> shown; // the window's calls after the edits
        bool callsAsked; // a close with Don't Save asks about the calls
    } cases[] = {
        {"a cut", false, false, true, {6000, 12000}, false},
        {"a call deleted", false, true, false, {14000}, true},
        {"a call deleted and a cut", false, true, true, {12000}, true},
        {"Save As, then a cut", true, false, true, {6000, 12000}, true},
    };
    // The calls of the click: those on the recording as opened, the first one deleted.
    const std::vector<float> clicked(kCallStarts.begin() + 1, kCallStarts.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Night n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        ASSERT_EQ(startsOf(r.doc->callMeasures()), clicked);
        CompanionFiles& files = r.doc->companionFiles();
        CallsFileGuard& guard = files.callsFileGuard();
        const QString savedAs = r.dir.filePath(QStringLiteral("saved.wav"));
        const QString shownName
            = c.saveAs ? QStringLiteral("saved.wav") : QStringLiteral("night.wav");
        apptest::User user;
        user.answer = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text() == replaceQuestion(QStringLiteral("night.qzCalls")))
                return QMessageBox::Yes;
            if (box.text() == soundQuestion(shownName) || box.text() == callsQuestion(shownName))
                return QMessageBox::Discard; // Don't Save
            return QMessageBox::Yes; // a read question: the file is read
        };

        // Save Calls: its write waits before it compares the file on disk; another program's
        // change is looked at only when the test lets it.
        testsupport::CallsFileGate compare(testsupport::CallsFileGate::At::Compare, r.callsPath);
        std::optional<testsupport::CallsFileGate> check;
        if (!c.saveAs)
            check.emplace(testsupport::CallsFileGate::At::Check, r.callsPath);
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(compare.waitReached());

        if (c.saveAs) {
            const bool answered = testsupport::actOnWindowDuring<QFileDialog>(
                QStringLiteral("the Save As dialog"), [&] { r.trigger(MainMenu::Command::SaveAs); },
                [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, savedAs); });
            ASSERT_TRUE(answered);
            ASSERT_EQ(QFileInfo(r.doc->filePath()), QFileInfo(savedAs));
        }
        if (c.deleteCall) {
            n.press(Qt::Key_Tab);
            n.press(Qt::Key_Delete);
        }
        if (c.cut) {
            r.doc->setSelectionStart(kCutAt);
            r.doc->setSelectionSize(kCutSize);
            n.press(Qt::Key_X, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !r.doc->isWorking()
                        && r.doc->mySoundContainer()->sampleCount() == 20000 - kCutSize;
                },
                20000));
        }
        ASSERT_EQ(startsOf(r.doc->callMeasures()), c.shown);

        // Another program replaces the calls file; the save finds it and asks, and Replace is
        // answered while the look at that change still runs.
        ASSERT_TRUE(atomicfile::write(r.callsPath, callsfile::encode(callsAt({4000, 12000}))));
        if (check)
            ASSERT_TRUE(check->waitReached());
        int writesEnded = 0;
        int checksAfterWrites = 0;
        QObject::connect(&guard, &CallsFileGuard::writeEnded, &user.timer, [&] {
            if (++writesEnded == 2 && check)
                checksAfterWrites = check->reached();
        });
        compare.release();
        ASSERT_TRUE(user.waitAsked(replaceQuestion(QStringLiteral("night.qzCalls"))))
            << apptest::joined(user.asked);
        if (check)
            check->release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return writesEnded >= 2 && (!check || check->reached() > checksAfterWrites)
                    && !files.isWritingCalls() && !guard.isChecking()
                    && !files.callsFileSettling().isLooking()
                    && !files.callsFileSettling().isWaitingUntilStill()
                    && !r.doc->isAskingAboutCallsFile() && !r.doc->isReadingCallsFile()
                    && !r.doc->isWorking();
            },
            30000))
            << apptest::joined(user.asked);
        apptest::processQueued();

        // The calls file beside the recording on disk, which was not cut, holds the calls of the
        // click; the window was asked nothing about its own write and shows its calls as edited.
        EXPECT_EQ(startsIn(r.callsPath), clicked);
        EXPECT_EQ(apptest::reopened(r.path).sampleCount(), 20000);
        EXPECT_EQ(apptest::joined(user.asked),
            apptest::joined({replaceQuestion(QStringLiteral("night.qzCalls"))}));
        EXPECT_EQ(startsOf(r.doc->callMeasures()), c.shown);

        // Closed with Don't Save: the calls go back to where they lie on the recording on disk,
        // and are asked about where they are not those of a calls file beside it.
        user.asked.clear();
        r.doc->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !r.isOpen(); }, 20000))
            << apptest::joined(user.asked);
        QStringList expected;
        if (c.cut)
            expected << soundQuestion(shownName);
        if (c.callsAsked)
            expected << callsQuestion(shownName);
        EXPECT_EQ(apptest::joined(user.asked), apptest::joined(expected));
        EXPECT_EQ(startsIn(r.callsPath), clicked);
        EXPECT_FALSE(QFileInfo::exists(r.dir.filePath(QStringLiteral("saved.qzCalls"))));
        user.timer.stop();
    }
}
