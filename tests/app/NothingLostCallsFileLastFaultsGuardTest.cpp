// The look at a calls file changed by another program before the window asks about it: it stops
// once no longer needed (a newer change, the window closed), so that looks never pile up behind a
// window that is gone, and the question is asked about the file as it stands once looked at. The
// other program writes while the look waits at its gate, never raced against it.
#include "AppTestSupport.h"

#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/CallsFileGuard.h"
#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"
#include "support/CallsFileGates.h"
#include "support/CallsFileLookGate.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using testsupport::CallsFileGate;
using testsupport::CallsFileLookGate;

namespace {

constexpr int kRate = 250000;

std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 2000), apptest::makeCall(2, 8000), apptest::makeCall(3, 14000)};
}

// What another program writes: calls this window never showed.
QByteArray theirCalls(std::initializer_list<float> starts)
{
    std::vector<CallMeasurements> calls;
    int number = 1;
    for (float start : starts)
        calls.push_back(apptest::makeCall(number++, start));
    return callsfile::encode(calls);
}

// Another program saves `bytes` over the calls file (a new file renamed in), long ago (or, its
// clock ahead, a moment from now: still being written, as far as a look can tell).
void otherProgramWrites(const QString& path, const QByteArray& bytes, int secondsFromNow = -60)
{
    ASSERT_TRUE(atomicfile::write(path, bytes));
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += secondsFromNow;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Keeps the calls shown whenever a question comes up, and notes the questions.
struct KeepingUser {
    QTimer timer;
    QStringList asked;
    KeepingUser()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            for (QMessageBox* box : testsupport::shownWindows<QMessageBox>()) {
                if (box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                asked << box->text();
                if (QAbstractButton* keep = box->button(QMessageBox::No))
                    keep->click();
                else
                    box->reject();
                return;
            }
        });
        timer.start(5);
    }
};

// The recording with three calls beside it, open, and one of them deleted and not saved.
struct Recording : apptest::NightRecording {
    Recording()
        : NightRecording(kRate, 0.01f, callsfile::encode(threeCalls()))
    {
    }
    void deleteFirstCall()
    {
        doc->deleteCall(0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !doc->isWorking(); }, 20000));
        ASSERT_TRUE(doc->callMeasures());
        ASSERT_EQ(doc->callMeasures()->size(), 2u);
    }
    void closeDiscarding()
    {
        if (!isOpen())
            return;
        doc->setEdited(false);
        doc->setCallMeasures(std::nullopt);
        apptest::closeAndWait(doc);
    }
};

} // namespace

TEST(NothingLostCallsFileLastFaults, GuardALookBeforeTheQuestionStopsOnceNoLongerNeeded)
{
    const struct {
        const char* name;
        bool closed; // else a newer change
    } cases[] = {
        {"a newer change", false},
        {"the window closed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.open();
        r.deleteFirstCall();
        KeepingUser user;
        CallsFileLookGate gate(r.callsPath);
        otherProgramWrites(r.callsPath, theirCalls({4000}));
        ASSERT_TRUE(gate.waitReached());
        if (c.closed) {
            r.closeDiscarding();
            EXPECT_FALSE(r.isOpen());
            ASSERT_TRUE(gate.waitLeft());
            EXPECT_TRUE(gate.stopped());
        } else {
            // Stopped as the change is seen, before it has been looked at.
            CallsFileGate check(CallsFileGate::At::Check, r.callsPath);
            otherProgramWrites(r.callsPath, theirCalls({4000, 12000}));
            ASSERT_TRUE(check.waitReached());
            ASSERT_TRUE(gate.waitLeft());
            EXPECT_TRUE(gate.stopped());
        }
        if (!c.closed) {
            // The newer change is asked about.
            EXPECT_TRUE(QTest::qWaitFor([&user] { return !user.asked.isEmpty(); }, 20000));
            EXPECT_EQ(user.asked.size(), 1);
        }
        r.closeDiscarding();
    }
}

TEST(NothingLostCallsFileLastFaults, GuardTheQuestionIsAboutTheFileAsItStandsOnceLookedAt)
{
    QTemporaryDir dir;
    const QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    otherProgramWrites(callsPath, callsfile::encode(threeCalls()));
    CompanionFiles files;
    files.setSoundPath(dir.filePath(QStringLiteral("night.wav")));
    CallsFileGuard& guard = files.callsFileGuard();
    CallsFileGuard::Version read = CallsFileGuard::statOf(callsPath);
    read.digest = CallsFileGuard::digestOf(callsPath).value_or(QByteArray());
    guard.noteTaken(read);
    // As the sound window does: told of a change, it looks at the file before it asks.
    QList<CallsFileGuard::Version> told;
    QObject::connect(&guard, &CallsFileGuard::changedElsewhere,
        [&told](bool, const CallsFileGuard::Version& found) { told << found; });
    int asked = 0;
    bool askedAboutAnotherVersion = false;
    QObject::connect(&files, &CompanionFiles::callsFileChangedElsewhere, [&](bool) {
        files.lookBeforeAsking([&] {
            ++asked;
            askedAboutAnotherVersion
                = !CallsFileGuard::statOf(callsPath).sameStat(told.value(told.size() - 1));
        });
    });
    // The other program changes the file again while the look reads it, unheard (no watch).
    const QByteArray later = theirCalls({4000, 12000});
    CallsFileLookGate gate(
        callsPath, [&] { otherProgramWrites(callsPath, later); }, false);
    otherProgramWrites(callsPath, theirCalls({4000}));
    guard.changeSeen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 20000));
    EXPECT_FALSE(askedAboutAnotherVersion);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told.back().digest, owncallsfilewrites::digest(later));
    testsupport::processQueued();
    EXPECT_EQ(asked, 1);
}

// A close asks whether to save the calls while another program's file settles, and Save's write
// waits for that look; their next write, seen during the question, stops the settling (nothing is
// looked at until the question ends): the write goes on then and finds their file, where it had
// waited for a look that never came and the close with it.
TEST(NothingLostCallsFileLastFaults, GuardAWriteWaitingForASettlingFileGoesOnWhenANewerChangeComes)
{
    QTemporaryDir dir;
    const QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    CallsFileGuard guard;
    guard.setPath(callsPath);
    otherProgramWrites(callsPath, theirCalls({4000}), 600);
    guard.changeSeen();
    ASSERT_TRUE(QTest::qWaitFor([&guard] { return guard.isWaitingToSettle(); }, 20000));
    // The close's question and its wait for the write, as the sound window makes them.
    guard.setAsking(true);
    guard.beginWaitForWrites();
    std::optional<CallsFileGuard::Written> written;
    guard.startWrite(
        callsPath, [](QString*) { return callsfile::encode(threeCalls()); }, {},
        CallsFileGuard::Compare::WithKnown, std::nullopt,
        [&written](const CallsFileGuard::Written& w) { written = w; });
    otherProgramWrites(callsPath, theirCalls({4000, 12000}), 600);
    guard.changeSeen();
    EXPECT_TRUE(QTest::qWaitFor([&written] { return written.has_value(); }, 20000));
    if (written)
        EXPECT_EQ(written->outcome, CallsFileGuard::Written::Outcome::ChangedOnDisk);
    EXPECT_EQ(apptest::readBytes(callsPath), theirCalls({4000, 12000}));
    guard.endWaitForWrites();
    guard.setAsking(false);
    guard.finishWrites();
}
