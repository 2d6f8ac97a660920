// The window's saves and reads of its calls file take their turns in the order the user asked for
// them. Load Calls chosen while Save Calls waits for a look at another program's file reads what
// that write left, and the write asks before it replaces their file; a Replace answered after the
// window's own Replace of the same file writes over that write, which it knows as its own and
// never tells as another window's change. Files are read back with the calls-file reader.
#include "AnsweringUser.h"
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "app/core/SharedCalls.h"
#include "calls/CallsFile.h"
#include "calls/CallsFileGuard.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kRate = 250000;

std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 2000), apptest::makeCall(2, 8000), apptest::makeCall(3, 14000)};
}

// What another program writes: calls the window never showed.
QByteArray theirCalls(std::initializer_list<float> starts)
{
    std::vector<CallMeasurements> calls;
    int number = 1;
    for (float start : starts)
        calls.push_back(apptest::makeCall(number++, start));
    return callsfile::encode(calls);
}

std::vector<float> startsOf(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

// The calls' starts in the file at `callsPath`, read back by the file's own reader.
std::vector<float> startsIn(const QString& callsPath)
{
    const auto read = callsfile::read(callsPath);
    return read ? startsOf(read->calls) : std::vector<float> {-1.0f};
}

QString replaceQuestion(const char* name)
{
    return QStringLiteral("The calls file “%1” was changed by another program since this window "
                          "read it. Do you want to replace it with the calls of this document?")
        .arg(QLatin1String(name));
}

bool readingSheetShows(const SoundDocument& doc)
{
    for (auto* sheet : doc.window()->findChildren<ProgressController*>())
        if (sheet->isVisible() && sheet->message() == QStringLiteral("Reading calls ..."))
            return true;
    return false;
}

// Every job queued so far on the calls file's own thread has run.
bool callsFilesThreadRanItsQueue(CompanionFiles& files)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    files.callsFilePool().start([ran] { ran->store(true); });
    return QTest::qWaitFor([&ran] { return ran->load(); }, 20000);
}

// night.wav with its three calls open in the sound window, the first call deleted there (Tab,
// Delete): calls at 8 000 and 14 000, not saved.
struct EditedNight {
    apptest::NightRecording r {kRate, 0.01f, callsfile::encode(threeCalls())};
    EditedNight()
    {
        r.open();
        if (!r.doc)
            return;
        QTest::keyClick(apptest::focusOf(r.doc->window()), Qt::Key_Tab);
        QTest::keyClick(apptest::focusOf(r.doc->window()), Qt::Key_Delete);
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
    // Nothing is written, read, looked at or asked any more.
    bool settled()
    {
        CompanionFiles& files = r.doc->companionFiles();
        return !files.isWritingCalls() && !r.doc->isWorking() && !r.doc->isAskingAboutCallsFile()
            && !files.callsFileGuard().isChecking() && !r.doc->isReadingCallsFile()
            && testsupport::shownWindows<QDialog>().isEmpty();
    }
};

} // namespace

// Another program writes the calls file; the window's look at it is held (as a file still being
// written keeps it waiting), and Save Calls waits for that look. Load Calls then reads behind the
// write: the write compares their file with the version the window had read, and asks.
TEST(LoadCallsDuringSaveCalls, ReadsAfterAWriteWaitingForALookWhichAsksBeforeReplacingTheirFile)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        std::vector<float> inFile;
    } cases[] = {
        {"Replace", QMessageBox::Yes, {8000, 14000}},
        {"Cancel", QMessageBox::Cancel, {4000, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedNight n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        CompanionFiles& files = r.doc->companionFiles();
        apptest::User user;
        user.answer
            = [&c](QMessageBox&) -> std::optional<QMessageBox::StandardButton> { return c.answer; };
        testsupport::CallsFileGate look(testsupport::CallsFileGate::At::Check, r.callsPath);
        ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000, 12000})));
        ASSERT_TRUE(look.waitReached());

        // Analysis ▸ Save Calls waits for the look; Analysis ▸ Load Calls comes up behind its
        // sheet.
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(files.isWritingCalls());
        r.trigger(MainMenu::Command::LoadCalls);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return readingSheetShows(*r.doc); }, 20000));
        // A read that went ahead of the write has run by now, and its calls are in.
        ASSERT_TRUE(callsFilesThreadRanItsQueue(files));
        apptest::processQueued();
        look.release();

        EXPECT_TRUE(QTest::qWaitFor([&n] { return n.settled(); }, 30000))
            << apptest::joined(user.asked);
        apptest::processQueued();
        user.timer.stop();
        EXPECT_EQ(apptest::joined(user.asked), apptest::joined({replaceQuestion("night.qzCalls")}));
        EXPECT_EQ(startsIn(r.callsPath), c.inFile);
        // The read found what the write left, their file. (After a Replace it is taken in only
        // when it came before the Replace's write, which is then what the file holds.)
        ASSERT_TRUE(r.doc->callMeasures());
        if (c.answer == QMessageBox::Cancel)
            EXPECT_EQ(startsOf(*r.doc->callMeasures()), (std::vector<float> {4000, 12000}));
    }
}

// Save Calls, held before it compares the file; meanwhile another program's file is renamed over
// the calls file, and a second write of the calls is asked for before any question: a second Save
// Calls, or a cut of samples 4 000 to 6 000 (Ctrl+X) and Ctrl+S, which writes the calls moved with
// the saved sound. Both writes find their file and ask; the first Replace writes, and the second
// writes over that write, the window's own, without telling it as another window's change.
TEST(OwnReplaceOfTheCallsFile, IsTheVersionALaterReplaceOfTheWindowWritesOver)
{
    soundediting::registerEditActions();
    const struct {
        const char* name;
        bool cutAndSave; // else a second Save Calls
        std::vector<float> inFile;
    } cases[] = {
        {"a second Save Calls", false, {8000, 14000}},
        {"a cut and Ctrl+S", true, {6000, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedNight n;
        apptest::NightRecording& r = n.r;
        ASSERT_TRUE(r.doc);
        QPointer<SoundDocument> night = r.doc;
        apptest::User user;
        user.answer = [](QMessageBox&) -> std::optional<QMessageBox::StandardButton> {
            return QMessageBox::Yes;
        };
        testsupport::CallsFileGate compare(testsupport::CallsFileGate::At::Compare, r.callsPath);
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(compare.waitReached());
        QTimer release;
        if (c.cutAndSave) {
            night->setSelectionStart(4000);
            night->setSelectionSize(2000);
            QTest::keyClick(apptest::focusOf(night->window()), Qt::Key_X, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !night->isWorking() && night->mySoundContainer()->sampleCount() == 18000;
                },
                20000));
        }
        ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000, 12000})));
        if (c.cutAndSave) {
            // The held Save Calls goes on once the cut recording is on disk.
            QObject::connect(&release, &QTimer::timeout, &release, [&] {
                if (apptest::reopened(r.path).sampleCount() != 18000)
                    return;
                release.stop();
                compare.release();
            });
            release.start(10);
            QTest::keyClick(apptest::focusOf(night->window()), Qt::Key_S, Qt::ControlModifier);
        } else {
            r.trigger(MainMenu::Command::SaveCalls);
            compare.release();
        }

        EXPECT_TRUE(QTest::qWaitFor([&n] { return n.settled(); }, 30000))
            << apptest::joined(user.asked);
        apptest::processQueued();
        user.timer.stop();
        ASSERT_FALSE(user.asked.isEmpty());
        for (const QString& question : user.asked)
            EXPECT_EQ(question.toStdString(), replaceQuestion("night.qzCalls").toStdString());
        if (c.cutAndSave)
            EXPECT_EQ(apptest::reopened(r.path).sampleCount(), 18000);
        EXPECT_EQ(startsIn(r.callsPath), c.inFile);
    }
}

// A read of the calls file begun before a write (a large file still decoding as the user answers
// Replace) is handed over after that write's own outcome: the write's file, this window's own,
// stays the version known, and the next save of the window replaces it without a question.
TEST(CallsFileReadOvertakenByAWrite, LeavesTheWindowsOwnWriteTheVersionKnown)
{
    QTemporaryDir dir;
    const QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    ASSERT_TRUE(atomicfile::write(callsPath, theirCalls({4000, 12000})));
    CompanionFiles files;
    files.setSoundPath(dir.filePath(QStringLiteral("night.wav")));
    ASSERT_TRUE(files.readCalls());
    const auto mine = sharedcalls::make(threeCalls());

    // The read waits on the file's thread, the write is asked for behind it.
    std::optional<std::optional<CompanionFiles::CallsRead>> read;
    std::optional<CompanionFiles::CallsWriteEnd> written;
    {
        testsupport::HeldPool held(files.callsFilePool());
        files.startReadingCalls([&](std::optional<CompanionFiles::CallsRead> r) {
            // Taken in as the window takes in a read that is not stale.
            if (r)
                files.takeReadCalls(*r);
            read = std::move(r);
        });
        ASSERT_TRUE(files.startWritingCalls(
            mine, 1, [&written](const CompanionFiles::CallsWriteEnd& end) { written = end; }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return read && written; }, 20000));
    ASSERT_TRUE(written->written);
    EXPECT_FALSE(read->has_value()) << "a read older than the file on disk was taken in";
    EXPECT_EQ(startsIn(callsPath), (std::vector<float> {2000, 8000, 14000}));

    // The next save finds the window's own write.
    const CompanionFiles::CallsWriteEnd next = files.writeCalls(
        sharedcalls::make(std::vector<CallMeasurements> {apptest::makeCall(1, 500)}), 2);
    EXPECT_TRUE(next.written);
    EXPECT_FALSE(next.changedOnDisk.has_value());
    EXPECT_FALSE(next.changedHere) << "the window's own write told as another window's change";
    EXPECT_EQ(startsIn(callsPath), (std::vector<float> {500}));
}
