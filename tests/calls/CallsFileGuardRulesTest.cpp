// The rules by which the guard of a calls file decides whether a user's file is replaced and
// which changes of it a window hears of, tried on the guard itself. Its gates hold its jobs
// where the order matters, and what "another program" does is done while a job waits there.
#include "calls/CallsFile.h"
#include "calls/CallsFileGuard.h"
#include "calls/OwnCallsFileWrites.h"
#include "calls/SettlingFile.h"
#include "sound/AtomicFile.h"
#include "sound/PlistCodec.h"
#include "support/CallsFileGates.h"
#include "support/CallsFileLookGate.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::CallsFileGate;
using testsupport::readBytes;
using Outcome = CallsFileGuard::Written::Outcome;
using Version = CallsFileGuard::Version;

namespace {

// Puts the file's modification time `secondsAgo` in the past: a file changed long ago has
// settled, and is looked at at once.
void ageFile(const QString& path, int secondsAgo = 60)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Another program replaces the file with `bytes`, as an editor saves (a new file renamed in),
// changed long ago.
void otherProgramWrites(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(atomicfile::write(path, bytes));
    ageFile(path);
}

Version onDisk(const QString& path)
{
    Version v = CallsFileGuard::statOf(path);
    v.digest = CallsFileGuard::digestOf(path).value_or(QByteArray());
    return v;
}

CallsFileGuard::Encode bytesOf(const QByteArray& bytes)
{
    return [bytes](QString*) { return bytes; };
}

// The bytes this process has read from files so far.
int64_t bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A file of `bytes` that holds no data blocks (as large as a night's calls file may be).
void makeSparse(const QString& path, qint64 bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(bytes));
    file.close();
    ageFile(path);
}

// night.qzCalls in a folder of its own, and a guard of it that has read `first` from it (or, with
// `read` false, knows nothing of it). What the guard tells of is kept in `told`.
struct Guarded {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    QByteArray first = QByteArrayLiteral("<plist>the calls this window read</plist>");
    std::unique_ptr<CallsFileGuard> guard = std::make_unique<CallsFileGuard>();
    QList<Version> told;

    explicit Guarded(bool withFile = true, bool read = true)
    {
        if (withFile)
            otherProgramWrites(path, first);
        guard->setPath(path);
        if (withFile && read)
            guard->noteTaken(onDisk(path));
        QObject::connect(guard.get(), &CallsFileGuard::changedElsewhere, guard.get(),
            [this](bool, const Version& found) { told << found; });
    }
    ~Guarded()
    {
        if (guard)
            guard->finishWrites();
    }
    CallsFileGuard::Written write(const QByteArray& bytes,
        CallsFileGuard::Compare compare = CallsFileGuard::Compare::WithKnown,
        std::optional<Version> replacing = std::nullopt)
    {
        return guard->write(path, bytesOf(bytes), {}, compare, replacing);
    }
    // The checks under way have ended and what they found was taken.
    bool checksEnded() const
    {
        const bool ended = QTest::qWaitFor([this] { return !guard->isChecking(); }, 20000);
        testsupport::processQueued();
        return ended;
    }
};

const QByteArray kMine = QByteArrayLiteral("<plist>the calls of this window</plist>");
const QByteArray kTheirs = QByteArrayLiteral("<plist>another program's calls, longer</plist>");

} // namespace

TEST(CallsFileGuardRules, AWindowThatReadNothingReplacesOnlyAMissingFile)
{
    const struct {
        const char* name;
        bool fileThere;
        bool ourOtherWindowWroteIt;
        CallsFileGuard::Compare compare;
        bool replacingFound; // the user answered Replace to what was found
        Outcome outcome;
    } cases[] = {
        {"no file", false, false, CallsFileGuard::Compare::WithKnown, false, Outcome::Written},
        {"another program's file", true, false, CallsFileGuard::Compare::WithKnown, false,
            Outcome::ChangedOnDisk},
        {"another window's file", true, true, CallsFileGuard::Compare::WithKnown, false,
            Outcome::ChangedOnDisk},
        {"the user agreed in a file dialog", true, false, CallsFileGuard::Compare::No, false,
            Outcome::Written},
        {"the user answered Replace", true, false, CallsFileGuard::Compare::WithKnown, true,
            Outcome::Written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g(false);
        if (c.fileThere) {
            if (c.ourOtherWindowWroteIt)
                owncallsfilewrites::note(g.path, kTheirs);
            otherProgramWrites(g.path, kTheirs);
        }
        std::optional<Version> replacing;
        if (c.replacingFound) {
            const CallsFileGuard::Written asked = g.write(kMine);
            ASSERT_EQ(asked.outcome, Outcome::ChangedOnDisk);
            replacing = asked.version;
        }
        const CallsFileGuard::Written written = g.write(kMine, c.compare, replacing);
        EXPECT_EQ(written.outcome, c.outcome);
        EXPECT_EQ(readBytes(g.path), c.outcome == Outcome::Written ? kMine : kTheirs);
        if (c.outcome == Outcome::ChangedOnDisk)
            EXPECT_EQ(written.changedHere, c.ourOtherWindowWroteIt);
    }
}

TEST(CallsFileGuardRules, WritesOfOneFileFromTwoWindowsTakeTurns)
{
    // The sound window's guard and a calls window's guard of one file, both having read it.
    Guarded g;
    CallsFileGuard other;
    other.setPath(g.path);
    other.noteTaken(onDisk(g.path));
    const QByteArray theirs = QByteArrayLiteral("<plist>the calls of the other window</plist>");
    std::optional<CallsFileGuard::Written> first;
    std::optional<CallsFileGuard::Written> second;
    {
        // The first write has compared and waits right before its rename (a slow disk).
        CallsFileGate rename(CallsFileGate::At::Rename, g.path);
        CallsFileGate turn(CallsFileGate::At::TurnWait, g.path, false);
        g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
            std::nullopt, [&first](const CallsFileGuard::Written& w) { first = w; });
        ASSERT_TRUE(rename.waitReached());
        other.startWrite(g.path, bytesOf(theirs), {}, CallsFileGuard::Compare::WithKnown,
            std::nullopt, [&second](const CallsFileGuard::Written& w) { second = w; });
        // The second waits for its turn (or, were there none, reaches the rename too).
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return turn.reached() > 0 || rename.reached() > 1; }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 20000));
    EXPECT_EQ(first->outcome, Outcome::Written);
    // The second compared with what the first left: another window's file, asked about.
    EXPECT_EQ(second->outcome, Outcome::ChangedOnDisk);
    EXPECT_TRUE(second->changedHere);
    EXPECT_EQ(readBytes(g.path), kMine);
}

TEST(CallsFileGuardRules, AWriteWaitsForACheckUnderWay)
{
    Guarded g;
    std::optional<CallsFileGuard::Written> written;
    {
        CallsFileGate check(CallsFileGate::At::Check, g.path);
        g.guard->changeSeen();
        ASSERT_TRUE(check.waitReached());
        g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
            std::nullopt, [&written](const CallsFileGuard::Written& w) { written = w; });
        // Not started on the pool while the check looks.
        EXPECT_EQ(g.guard->pool().activeThreadCount(), 0);
        EXPECT_TRUE(g.guard->isWriting());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 20000));
    EXPECT_EQ(written->outcome, Outcome::Written);
    EXPECT_EQ(readBytes(g.path), kMine);
}

TEST(CallsFileGuardRules, ACheckThatEndsDuringAQuestionIsToldOnlyAfterIt)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    {
        CallsFileGate check(CallsFileGate::At::Check, g.path);
        g.guard->changeSeen();
        ASSERT_TRUE(check.waitReached());
        g.guard->setAsking(true);
    }
    ASSERT_TRUE(g.checksEnded());
    EXPECT_TRUE(g.told.isEmpty());
    g.guard->setAsking(false);
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs));
}

TEST(CallsFileGuardRules, AStaleCheckIsNotInstalled)
{
    // A folder named like the calls file: found at once, no digest to stop.
    Guarded g(false);
    ASSERT_TRUE(QDir().mkdir(g.path));
    {
        CallsFileGate check(CallsFileGate::At::Check, g.path);
        g.guard->changeSeen();
        ASSERT_TRUE(check.waitReached());
        // A newer change: the check held is stale, the newer one answers.
        g.guard->changeSeen();
    }
    ASSERT_TRUE(g.checksEnded());
    EXPECT_EQ(g.told.size(), 1);
}

TEST(CallsFileGuardRules, ACheckWhoseFileChangedAgainIsNotToldOfIt)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    const QByteArray later = QByteArrayLiteral("<plist>another program's later calls</plist>");
    const CallsFileGuard::Gates saved = CallsFileGuard::gates();
    CallsFileGuard::Gates gates = saved;
    std::atomic<bool> changedAgain {false};
    // Right after the check found the file, before the window hears of it, it changes again.
    gates.afterCheck = [&](const QString&) {
        if (!changedAgain.exchange(true))
            otherProgramWrites(g.path, later);
    };
    CallsFileGuard::setGates(gates);
    const auto restore = qScopeGuard([&saved] { CallsFileGuard::setGates(saved); });
    g.guard->changeSeen();
    ASSERT_TRUE(g.checksEnded());
    ASSERT_TRUE(changedAgain);
    EXPECT_TRUE(g.told.isEmpty());
    // The watch tells of the newer change; that is the one told of.
    g.guard->changeSeen();
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(later));
}

TEST(CallsFileGuardRules, AVersionDeclinedIsNotToldAgain)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    g.guard->changeSeen();
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    // The user kept the calls shown; the file is touched later (the same bytes, a new time).
    g.guard->decline(g.told.front());
    ageFile(g.path, 30);
    g.guard->changeSeen();
    ASSERT_TRUE(g.checksEnded());
    EXPECT_EQ(g.told.size(), 1);
    // A save over it still asks.
    EXPECT_EQ(g.write(kMine).outcome, Outcome::ChangedOnDisk);
    EXPECT_EQ(readBytes(g.path), kTheirs);
}

TEST(CallsFileGuardRules, AFileStillBeingWrittenIsLookedAtAgainOnceSettled)
{
    Guarded g;
    // Written a moment ago: it may still be being written.
    ASSERT_TRUE(atomicfile::write(g.path, kTheirs.left(10)));
    g.guard->changeSeen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.guard->isWaitingToSettle(); }, 20000));
    // Written on while the guard waits: the look again sees it move, and waits again.
    const QByteArray whole = kTheirs + kTheirs;
    ASSERT_TRUE(atomicfile::write(g.path, whole));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.told.isEmpty(); }, 20000));
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(whole));
}

TEST(CallsFileGuardRules, AChangeFoundWhileTheWindowsOwnWriteRunsIsToldAfterTheWrite)
{
    Guarded g;
    std::optional<CallsFileGuard::Written> written;
    {
        CallsFileGate compare(CallsFileGate::At::Compare, g.path);
        g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
            std::nullopt, [&written](const CallsFileGuard::Written& w) { written = w; });
        ASSERT_TRUE(compare.waitReached());
        otherProgramWrites(g.path, kTheirs);
        g.guard->changeSeen();
        ASSERT_TRUE(g.checksEnded());
        // Perhaps this window's own bytes: not told while its write may replace the file.
        EXPECT_TRUE(g.told.isEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 20000));
    EXPECT_EQ(written->outcome, Outcome::ChangedOnDisk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.told.isEmpty(); }, 20000));
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs));
}

TEST(CallsFileGuardRules, AChangeFoundWhileTheWindowsWriteWaitsForTheCheckIsToldAfterTheWrite)
{
    const struct {
        const char* name;
        bool replacing; // the user agreed to replace what the check finds
    } cases[] = {
        {"a Replace answered: its own bytes are no change", true},
        {"a save that finds the file changed: told after it", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        otherProgramWrites(g.path, kTheirs);
        std::optional<CallsFileGuard::Written> written;
        {
            CallsFileGate check(CallsFileGate::At::Check, g.path);
            g.guard->changeSeen();
            ASSERT_TRUE(check.waitReached());
            g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
                c.replacing ? std::optional(onDisk(g.path)) : std::nullopt,
                [&written](const CallsFileGuard::Written& w) { written = w; });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 20000));
        ASSERT_TRUE(g.checksEnded());
        if (c.replacing) {
            EXPECT_EQ(written->outcome, Outcome::Written);
            EXPECT_EQ(readBytes(g.path), kMine);
            EXPECT_TRUE(g.told.isEmpty()) << "the window's own write was told as a change";
        } else {
            EXPECT_EQ(written->outcome, Outcome::ChangedOnDisk);
            EXPECT_EQ(readBytes(g.path), kTheirs);
            ASSERT_EQ(g.told.size(), 1);
            EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs));
        }
    }
}

TEST(CallsFileGuardRules, TheOutcomeOfAWriteThatFoundTheFileChangedWaitsForTheQuestion)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    g.guard->setAsking(true);
    std::optional<CallsFileGuard::Written> written;
    g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
        std::nullopt, [&written](const CallsFileGuard::Written& w) { written = w; });
    g.guard->pool().waitForDone();
    testsupport::processQueued();
    EXPECT_FALSE(written.has_value());
    g.guard->setAsking(false);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->outcome, Outcome::ChangedOnDisk);
    EXPECT_EQ(readBytes(g.path), kTheirs);
}

TEST(CallsFileGuardRules, AChangeSeenWhileTheUserIsAskedToReplaceIsToldAfterTheQuestion)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    std::optional<CallsFileGuard::Written> written;
    qsizetype toldDuringQuestion = -1;
    g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
        std::nullopt, [&](const CallsFileGuard::Written& w) {
            written = w;
            // The window asks whether to replace the file; its watch sees a change meanwhile.
            g.guard->changeSeen();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !g.guard->isChecking(); }, 20000));
            testsupport::processQueued();
            toldDuringQuestion = g.told.size();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 20000));
    EXPECT_EQ(written->outcome, Outcome::ChangedOnDisk);
    EXPECT_EQ(toldDuringQuestion, 0);
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs));
}

TEST(CallsFileGuardRules, ADigestNeverWaitsOnAPipeSwappedInBeforeItOpens)
{
    Guarded g;
    const CallsFileGuard::Gates saved = CallsFileGuard::gates();
    CallsFileGuard::Gates gates = saved;
    // Looked at as a plain file; a named pipe takes its place before it is opened.
    gates.beforeOpen = [](const QString& path) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    CallsFileGuard::setGates(gates);
    const auto restore = qScopeGuard([&saved] { CallsFileGuard::setGates(saved); });
    auto digest = std::async(std::launch::async, [&g] { return CallsFileGuard::digestOf(g.path); });
    if (digest.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Held in open() or read(): a writer that comes and goes lets it end.
        const int fd = ::open(QFile::encodeName(g.path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        digest.wait();
        FAIL() << "the digest waited on the pipe";
    }
    EXPECT_FALSE(digest.get().has_value());
}

TEST(CallsFileGuardRules, AFileOfTheLargestSizeIsDigestedAndOneByteMoreIsNot)
{
    const struct {
        const char* name;
        qint64 size;
        bool digested;
    } cases[] = {
        {"the largest size", plistcodec::kMaxStreamedBytes, true},
        {"one byte more", plistcodec::kMaxStreamedBytes + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        makeSparse(g.path, c.size);
        CallsFileGate digest(CallsFileGate::At::Digest, g.path);
        CallsFileGate open(CallsFileGate::At::Open, g.path, false);
        g.guard->changeSeen();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return digest.reached() > 0 || !g.guard->isChecking(); }, 20000));
        EXPECT_EQ(digest.reached() > 0, c.digested);
        if (c.digested) {
            // Four GB are not read to the end: the guard goes, and its check stops.
            g.guard.reset();
            continue;
        }
        ASSERT_TRUE(g.checksEnded());
        EXPECT_EQ(open.reached(), 0);
        ASSERT_EQ(g.told.size(), 1);
        EXPECT_EQ(g.told.front().size, c.size);
        EXPECT_TRUE(g.told.front().digest.isEmpty());
    }
}

TEST(CallsFileGuardRules, ACheckNoLongerNeededStopsBetweenBlocks)
{
    const struct {
        const char* name;
        std::function<void(Guarded&)> makeStale;
    } cases[] = {
        {"the guard goes", [](Guarded& g) { g.guard.reset(); }},
        {"another path", [](Guarded& g) { g.guard->setPath(g.dir.filePath("other.qzCalls")); }},
        {"a newer change", [](Guarded& g) { g.guard->changeSeen(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        makeSparse(g.path, plistcodec::kMaxStreamedBytes);
        const int64_t before = bytesReadByProcess();
        ASSERT_GE(before, 0);
        {
            // Held once it has read its first block, until it is no longer needed.
            CallsFileGate digest(CallsFileGate::At::Digest, g.path);
            g.guard->changeSeen();
            ASSERT_TRUE(digest.waitReached(20000));
            c.makeStale(g);
            // A newer check digests anew; it goes with the guard.
            if (g.guard) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return digest.reached() > 1 || !g.guard->isChecking(); }, 20000));
                g.guard.reset();
            }
        }
        // A few blocks at most, not the four GB.
        EXPECT_LT(bytesReadByProcess() - before, int64_t(256) << 20);
    }
}

TEST(CallsFileGuardRules, ATouchedFileIsReplacedButNotOneRenamedInDuringItsDigest)
{
    const struct {
        const char* name;
        bool renamedIn;
        Outcome outcome;
    } cases[] = {
        {"only touched", false, Outcome::Written},
        {"renamed in during the digest", true, Outcome::ChangedOnDisk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        // The same bytes, a new time: the write digests them to know.
        ageFile(g.path, 30);
        std::optional<CallsFileGuard::Written> written;
        {
            CallsFileGate digest(CallsFileGate::At::Digest, g.path);
            g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
                std::nullopt, [&written](const CallsFileGuard::Written& w) { written = w; });
            ASSERT_TRUE(digest.waitReached());
            if (c.renamedIn)
                otherProgramWrites(g.path, kTheirs);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 20000));
        EXPECT_EQ(written->outcome, c.outcome);
        EXPECT_EQ(readBytes(g.path), c.renamedIn ? kTheirs : kMine);
    }
}

namespace {

// Waits until the status-change time of the file at `path` is no longer `before`, doing `change`
// again meanwhile: the clock a file system stamps with moves in ticks of a few ms.
void untilStatusMoves(const QString& path, int64_t before, const std::function<void()>& change)
{
    for (int i = 0; i < 5000 && CallsFileGuard::statOf(path).statusChangedNs == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        change();
    }
    ASSERT_NE(CallsFileGuard::statOf(path).statusChangedNs, before);
}

// Sets the file's access and modification times to those of `v`.
void putTimesBack(const QString& path, const Version& v)
{
    struct timespec times[2];
    times[0].tv_sec = v.modifiedNs / 1000000000;
    times[0].tv_nsec = v.modifiedNs % 1000000000;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Writes `bytes` over the start of the file at `path`, in place (its inode stays).
void rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ASSERT_EQ(::close(fd), 0);
}

} // namespace

TEST(CallsFileGuardRules, AFileChangedInPlaceWithItsSizeAndTimeKeptIsLookedAt)
{
    const struct {
        const char* name;
        bool otherBytes; // rewritten in place, its time put back (a copy that keeps times)
        bool told;
        Outcome outcome;
    } cases[] = {
        {"other bytes, size and time kept", true, true, Outcome::ChangedOnDisk},
        {"the same bytes, other permissions", false, false, Outcome::Written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        const Version read = CallsFileGuard::statOf(g.path);
        QByteArray theirs = g.first;
        theirs.replace("this window read", "another wrote it");
        ASSERT_EQ(theirs.size(), g.first.size());
        const auto change = [&] {
            if (c.otherBytes) {
                rewriteInPlace(g.path, theirs);
                putTimesBack(g.path, read);
            } else {
                ASSERT_EQ(::chmod(QFile::encodeName(g.path).constData(), 0640), 0);
            }
        };
        change();
        untilStatusMoves(g.path, read.statusChangedNs, change);
        const Version now = CallsFileGuard::statOf(g.path);
        ASSERT_EQ(now.size, read.size);
        ASSERT_EQ(now.modifiedNs, read.modifiedNs);
        ASSERT_EQ(now.inode, read.inode);
        g.guard->changeSeen();
        ASSERT_TRUE(g.checksEnded());
        EXPECT_EQ(g.told.size(), c.told ? 1 : 0);
        const CallsFileGuard::Written written = g.write(kMine);
        EXPECT_EQ(written.outcome, c.outcome);
        EXPECT_EQ(readBytes(g.path), c.otherBytes ? theirs : kMine);
    }
}

TEST(CallsFileGuardRules, AnotherFileOfTheSameSizeAndTimesIsAChange)
{
    // The window read a file; another of the same size and times now stands there: another
    // inode, or one on another device (a folder mounted over).
    const struct {
        const char* name;
        uint64_t inodeStep;
        uint64_t deviceStep;
    } cases[] = {
        {"another inode", 1, 0},
        {"another device", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        otherProgramWrites(g.path, kTheirs);
        Version read = CallsFileGuard::statOf(g.path);
        read.inode += c.inodeStep;
        read.device += c.deviceStep;
        read.digest = owncallsfilewrites::digest(g.first);
        g.guard->noteTaken(read);
        g.guard->changeSeen();
        ASSERT_TRUE(g.checksEnded());
        ASSERT_EQ(g.told.size(), 1);
        EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs));
        EXPECT_EQ(g.write(kMine).outcome, Outcome::ChangedOnDisk);
        EXPECT_EQ(readBytes(g.path), kTheirs);
    }
}

TEST(CallsFileGuardRules, AWriteWhoseRenameFailedLeavesTheFileKnownAsItWas)
{
    const struct {
        const char* name;
        bool touched; // else saved again
    } cases[] = {
        {"the next save writes it", false},
        {"a touch of it is no change", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        {
            // The rename fails: its temporary is gone when it comes (a folder where another
            // user owns the file fails it so too).
            const CallsFileGuard::Gates saved = CallsFileGuard::gates();
            CallsFileGuard::Gates gates = saved;
            gates.beforeRename = [&g](const QString&) {
                const QDir folder(g.dir.path());
                for (const QString& name :
                    folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
                    if (name != QLatin1String("night.qzCalls"))
                        QFile::remove(folder.filePath(name));
            };
            CallsFileGuard::setGates(gates);
            const auto restore = qScopeGuard([&saved] { CallsFileGuard::setGates(saved); });
            EXPECT_EQ(g.write(kMine).outcome, Outcome::Failed);
        }
        ASSERT_EQ(readBytes(g.path), g.first);
        if (c.touched) {
            ageFile(g.path, 30);
            g.guard->changeSeen();
            ASSERT_TRUE(g.checksEnded());
            EXPECT_TRUE(g.told.isEmpty());
        } else {
            EXPECT_EQ(g.write(kMine).outcome, Outcome::Written);
            EXPECT_EQ(readBytes(g.path), kMine);
        }
    }
}

TEST(CallsFileGuardRules, ASettlingFileIsLookedAtAgainOnceAndComparedWithTheLookBefore)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    // Its time lies ahead (another machine's clock): only the look before can tell it stood
    // still.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(g.path).constData(), times, 0), 0);
    CallsFileGate checks(CallsFileGate::At::Check, g.path, false);
    g.guard->changeSeen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.told.isEmpty() || checks.reached() > 2; }, 20000));
    EXPECT_EQ(checks.reached(), 2);
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs));
}

TEST(CallsFileGuardRules, AWriteItsCallerWaitsForIsNotHeldForAQuestionBelowIt)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    // The window asks its user about the file; a save waited for starts from that question.
    g.guard->setAsking(true);
    bool questionEndedByWatchdog = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        questionEndedByWatchdog = true;
        g.guard->setAsking(false);
    });
    watchdog.start(20000);
    const CallsFileGuard::Written written = g.write(kMine);
    watchdog.stop();
    EXPECT_FALSE(questionEndedByWatchdog) << "the save waited for the question below it";
    EXPECT_EQ(written.outcome, Outcome::ChangedOnDisk);
    g.guard->setAsking(false);
    EXPECT_EQ(readBytes(g.path), kTheirs);
}

TEST(CallsFileGuardRules, AReplaceAnsweredWhileWritesAreFinishedDuringACheckIsWritten)
{
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    std::optional<CallsFileGuard::Written> asked;
    std::optional<CallsFileGuard::Written> replaced;
    // The save's outcome is handed over only by the wait below: it compares once the check looks.
    CallsFileGate compare(CallsFileGate::At::Compare, g.path);
    // A save finds the file changed; the user answers Replace while a check looks at it.
    g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
        std::nullopt, [&](const CallsFileGuard::Written& w) {
            asked = w;
            if (w.outcome == Outcome::ChangedOnDisk)
                g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
                    w.version, [&replaced](const CallsFileGuard::Written& r) { replaced = r; });
        });
    ASSERT_TRUE(compare.waitReached());
    CallsFileGate check(CallsFileGate::At::Check, g.path);
    g.guard->changeSeen();
    ASSERT_TRUE(check.waitReached());
    compare.release();
    g.guard->pool().waitForDone();
    // The window must have its writes done now (a Save As of the recording, a close).
    g.guard->finishWrites();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->outcome, Outcome::ChangedOnDisk);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->outcome, Outcome::Written);
    EXPECT_EQ(readBytes(g.path), kMine);
    EXPECT_FALSE(g.guard->isWriting());
}

TEST(CallsFileGuardRules, TwoWindowsWritingOneFileAmongChangesAndAnswersLoseNoWrite)
{
    // Random turns of two windows' writes of one file, another program's changes (settled or
    // still moving), checks, Replace answered (while the window's loop turns, as a question's
    // does) and waits for the writes; fixed seeds.
    for (const uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto chance = [&random](int percent) {
            return std::uniform_int_distribution<int>(0, 99)(random) < percent;
        };
        Guarded g;
        CallsFileGuard second;
        second.setPath(g.path);
        second.noteTaken(onDisk(g.path));
        CallsFileGuard* guards[] = {g.guard.get(), &second};
        int started = 0;
        int ended = 0;
        int serial = 0;
        QByteArray otherLast;
        std::map<QByteArray, Version> written; // the bytes reported written, and their version
        std::function<void(CallsFileGuard&, const QByteArray&, std::optional<Version>, int)> write
            = [&](CallsFileGuard& guard, const QByteArray& bytes, std::optional<Version> replacing,
                  int answers) {
                  ++started;
                  guard.startWrite(g.path, bytesOf(bytes), {}, CallsFileGuard::Compare::WithKnown,
                      replacing,
                      [&, owner = &guard, bytes, answers](const CallsFileGuard::Written& w) {
                          ++ended;
                          if (w.outcome == Outcome::Written)
                              written[bytes] = w.version;
                          if (w.outcome != Outcome::ChangedOnDisk)
                              return;
                          if (chance(50))
                              testsupport::processQueued();
                          if (answers > 0 && chance(60))
                              write(*owner, bytes, w.version, answers - 1);
                      });
              };
        for (int step = 0; step < 80; ++step) {
            CallsFileGuard& guard = *guards[random() % 2];
            switch (random() % 6) {
            case 0:
            case 1:
                write(guard,
                    QByteArray("<plist>write ") + QByteArray::number(++serial) + "</plist>",
                    std::nullopt, 2);
                break;
            case 2:
                otherLast = QByteArray("<plist>another program, change ")
                    + QByteArray::number(++serial) + "</plist>";
                ASSERT_TRUE(atomicfile::write(g.path, otherLast));
                if (chance(50))
                    ageFile(g.path);
                break;
            case 3:
                guard.changeSeen();
                break;
            case 4:
                guard.finishWrites();
                break;
            default:
                testsupport::processQueued();
                break;
            }
        }
        // Everything started ends, and every outcome reaches its window.
        const auto quiet = [&] {
            for (int round = 0; round < 50; ++round) {
                for (CallsFileGuard* each : guards)
                    each->finishWrites();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return !guards[0]->isChecking() && !guards[1]->isChecking(); }, 20000));
                testsupport::processQueued();
                if (!guards[0]->isWriting() && !guards[1]->isWriting() && !guards[0]->isChecking()
                    && !guards[1]->isChecking())
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(quiet());
        EXPECT_EQ(ended, started);
        // The file holds the other program's last change or a write reported written, as that
        // report says it stands.
        const QByteArray onFile = readBytes(g.path);
        const auto found = written.find(onFile);
        if (found == written.end()) {
            EXPECT_EQ(onFile, otherLast);
        } else {
            const Version now = CallsFileGuard::statOf(g.path);
            EXPECT_EQ(found->second.inode, now.inode);
            EXPECT_EQ(found->second.size, now.size);
        }
        // A last save, answered with Replace until it is written, is what the file holds.
        const QByteArray last = QByteArrayLiteral("<plist>the last save</plist>");
        std::optional<Version> replacing;
        Outcome outcome = Outcome::Failed;
        for (int tries = 0; tries < 3 && outcome != Outcome::Written; ++tries) {
            const CallsFileGuard::Written w = guards[0]->write(
                g.path, bytesOf(last), {}, CallsFileGuard::Compare::WithKnown, replacing);
            outcome = w.outcome;
            replacing = w.version;
        }
        EXPECT_EQ(outcome, Outcome::Written);
        ASSERT_TRUE(quiet());
        EXPECT_EQ(readBytes(g.path), last);
    }
}

TEST(CallsFileGuardRules, ALookBeforeAQuestionStopsOnceNoLongerNeeded)
{
    const struct {
        const char* name;
        std::function<void(std::unique_ptr<SettlingFile>&, const QString&, int&)> makeStale;
    } cases[] = {
        {"a newer look",
            [](std::unique_ptr<SettlingFile>& s, const QString& path, int& toldNewer) {
                s->lookBeforeTelling(path, [&toldNewer] { ++toldNewer; }, {});
            }},
        {"a newer change",
            [](std::unique_ptr<SettlingFile>& s, const QString&, int&) { s->dropLook(); }},
        {"its owner goes",
            [](std::unique_ptr<SettlingFile>& s, const QString&, int&) { s.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        testsupport::writeBytes(
            path, callsfile::encode(callsfixtures::distinctCalls(callsfixtures::numbersUpTo(3))));
        auto settling = std::make_unique<SettlingFile>();
        int told = 0;
        int toldNewer = 0;
        testsupport::CallsFileLookGate gate(path);
        settling->lookBeforeTelling(path, [&told] { ++told; }, {});
        ASSERT_TRUE(gate.waitReached());
        c.makeStale(settling, path, toldNewer);
        // The owner going waits for the look: it has left the gate by then.
        if (!settling)
            EXPECT_TRUE(gate.left());
        ASSERT_TRUE(gate.waitLeft());
        EXPECT_TRUE(gate.stopped());
        if (settling)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !settling->isLooking(); }, 20000));
        testsupport::processQueued();
        EXPECT_EQ(told, 0);
        EXPECT_EQ(toldNewer, std::string(c.name) == "a newer look" ? 1 : 0);
    }
}

TEST(CallsFileGuardRules, TheWindowsOwnWriteIsKnownAsItStandsAfterItsRename)
{
    // The rename moves the file's status time; known with it, the watch's look at the window's own
    // write finds it known by size and times and reads none of its bytes.
    Guarded g;
    ASSERT_EQ(g.write(kMine).outcome, Outcome::Written);
    CallsFileGate opened(CallsFileGate::At::Open, g.path, false);
    g.guard->changeSeen();
    ASSERT_TRUE(g.checksEnded());
    EXPECT_FALSE(g.guard->isWaitingToSettle());
    EXPECT_EQ(opened.reached(), 0) << "the window's own file was digested again";
    EXPECT_TRUE(g.told.isEmpty());
}

TEST(CallsFileGuardRules, TheWindowsOwnBytesWrittenAgainByAnotherProgramAreTheirChange)
{
    // The window writes its calls; another program then writes its own calls, which the window
    // reads, and then writes the window's bytes back: the window did not write that version.
    const struct {
        const char* name;
        bool inPlace; // written into the same file, else a new file renamed in
    } cases[] = {{"rewritten in place", true}, {"renamed in", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        QList<bool> toldAsOwn;
        QObject::connect(g.guard.get(), &CallsFileGuard::changedElsewhere, g.guard.get(),
            [&toldAsOwn](bool changedHere, const Version&) { toldAsOwn << changedHere; });
        ASSERT_EQ(g.write(kMine).outcome, Outcome::Written);
        const auto theyWrite = [&](const QByteArray& bytes) {
            if (c.inPlace) {
                QFile file(g.path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(bytes), bytes.size());
                file.close();
                ageFile(g.path, 60 - int(toldAsOwn.size())); // a new time each time
            } else {
                otherProgramWrites(g.path, bytes);
            }
            g.guard->changeSeen();
            ASSERT_TRUE(g.checksEnded());
        };
        theyWrite(kTheirs);
        ASSERT_EQ(toldAsOwn, QList<bool> {false});
        g.guard->noteTaken(onDisk(g.path));
        theyWrite(kMine);
        EXPECT_EQ(toldAsOwn, (QList<bool> {false, false}));
    }
}

TEST(CallsFileGuardRules, TheLookAgainAtASettlingFileWaitsWhileItStillMoves)
{
    // Another program writes the file in pieces, a piece each time the guard looks: only its last
    // state, once it stood still between two looks, is told of.
    Guarded g;
    const QByteArray pieces[] = {kTheirs.left(12), kTheirs.left(30), kTheirs};
    ASSERT_TRUE(atomicfile::write(g.path, pieces[0]));
    // Its time lies ahead: the first look takes it for a file still being written.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(g.path).constData(), times, 0), 0);
    const CallsFileGuard::Gates saved = CallsFileGuard::gates();
    CallsFileGuard::Gates gates = saved;
    std::atomic<int> looks {0};
    gates.beforeCheck = [&](const QString&) {
        const int look = ++looks;
        if (look == 2 || look == 3)
            EXPECT_TRUE(atomicfile::write(g.path, pieces[look - 1]));
    };
    CallsFileGuard::setGates(gates);
    const auto restore = qScopeGuard([&saved] { CallsFileGuard::setGates(saved); });
    g.guard->changeSeen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.told.isEmpty() || looks > 4; }, 20000));
    ASSERT_TRUE(g.checksEnded());
    ASSERT_EQ(g.told.size(), 1);
    EXPECT_EQ(g.told.front().digest, owncallsfilewrites::digest(kTheirs))
        << "a piece was told of while the file still moved";
    EXPECT_EQ(looks, 4);
}

TEST(CallsFileGuardRules, AWriteAskedForBeforeThePathChangedComparesWithWhatWasKnownOfItsFile)
{
    // Save As gives the guard another file while a save of the calls still waits for its turn:
    // it goes on into the file it was asked for, compared with the version known of that file.
    const QByteArray second = QByteArrayLiteral("<plist>the calls of a second save</plist>");
    enum class Waits { ForASettlingFile, BehindAnEarlierWrite };
    const struct {
        const char* name;
        Waits waits;
        bool theyRewrote; // else touched: the same bytes, a new time
        Outcome outcome;
        QByteArray onDisk;
    } cases[] = {
        {"a settling file only touched", Waits::ForASettlingFile, false, Outcome::Written, kMine},
        {"a settling file another program rewrote", Waits::ForASettlingFile, true,
            Outcome::ChangedOnDisk, kTheirs},
        {"behind an earlier write of this window", Waits::BehindAnEarlierWrite, false,
            Outcome::Written, second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outlives the guard, whose end hands over the writes still under way.
        std::vector<CallsFileGuard::Written> written;
        Guarded g;
        const auto keep = [&written](const CallsFileGuard::Written& w) { written.push_back(w); };
        std::optional<CallsFileGate> compare;
        if (c.waits == Waits::ForASettlingFile) {
            if (c.theyRewrote)
                ASSERT_TRUE(atomicfile::write(g.path, kTheirs));
            // Changed with a time ahead: the guard waits for it to settle, and the save with it.
            struct timespec times[2];
            ::clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec += 3600;
            times[1] = times[0];
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(g.path).constData(), times, 0), 0);
            g.guard->changeSeen();
            ASSERT_TRUE(QTest::qWaitFor([&] { return g.guard->isWaitingToSettle(); }, 20000));
            g.guard->startWrite(
                g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown, std::nullopt, keep);
        } else {
            compare.emplace(CallsFileGate::At::Compare, g.path);
            g.guard->startWrite(
                g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown, std::nullopt, keep);
            ASSERT_TRUE(compare->waitReached());
            g.guard->startWrite(g.path, bytesOf(second), {}, CallsFileGuard::Compare::WithKnown,
                std::nullopt, keep);
        }
        const QString savedAs = g.dir.filePath(QStringLiteral("saved.qzCalls"));
        g.guard->setPath(savedAs);
        if (compare)
            compare->release();
        const size_t writes = c.waits == Waits::BehindAnEarlierWrite ? 2 : 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.size() == writes; }, 20000))
            << "a write asked for the old file never ended";
        EXPECT_EQ(written.back().outcome, c.outcome);
        if (c.outcome == Outcome::ChangedOnDisk)
            EXPECT_EQ(written.back().version.digest, owncallsfilewrites::digest(kTheirs));
        EXPECT_EQ(readBytes(g.path), c.onDisk);
        EXPECT_FALSE(QFileInfo::exists(savedAs));
        EXPECT_FALSE(g.guard->known().has_value()) << "the new file's version came from the old";
    }
}

TEST(CallsFileGuardRules, AWaitForTheWritesIsNotHeldForTheQuestionBelowIt)
{
    // The window holds the file for a question (a close's), and then waits for a save of the
    // calls that finds the file changed: that outcome comes in the wait, whether it came before
    // the wait began or during it.
    for (const bool beforeTheWait : {true, false}) {
        SCOPED_TRACE(beforeTheWait ? "held before the wait" : "found during the wait");
        std::optional<CallsFileGuard::Written> written;
        Guarded g;
        otherProgramWrites(g.path, kTheirs);
        g.guard->setAsking(true);
        std::optional<CallsFileGate> compare;
        if (!beforeTheWait)
            compare.emplace(CallsFileGate::At::Compare, g.path);
        g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
            std::nullopt, [&written](const CallsFileGuard::Written& w) { written = w; });
        if (beforeTheWait) {
            g.guard->pool().waitForDone();
            testsupport::processQueued();
            ASSERT_FALSE(written.has_value()) << "not held for the question";
        }
        g.guard->beginWaitForWrites();
        if (compare)
            compare->release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 20000))
            << "the wait and the question wait for each other";
        g.guard->endWaitForWrites();
        EXPECT_TRUE(g.guard->isAsking());
        g.guard->setAsking(false);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->outcome, Outcome::ChangedOnDisk);
        EXPECT_EQ(readBytes(g.path), kTheirs);
    }
}

TEST(CallsFileGuardRules, AWaitForTheWritesGivenUpIsNotCalledBack)
{
    Guarded g;
    CallsFileGate compare(CallsFileGate::At::Compare, g.path);
    g.guard->startWrite(
        g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown, std::nullopt, {});
    ASSERT_TRUE(compare.waitReached());
    int calledBack = 0;
    int calledBackAfterTheOther = 0;
    {
        // The waiter's loop ended another way (the program quits) and its frame is gone.
        QObject waiter;
        g.guard->whenWritesEnd(&waiter, [&calledBack] { ++calledBack; });
    }
    QObject stays;
    g.guard->whenWritesEnd(&stays, [&calledBackAfterTheOther] { ++calledBackAfterTheOther; });
    compare.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calledBackAfterTheOther > 0; }, 20000));
    testsupport::processQueued();
    EXPECT_EQ(calledBack, 0);
    EXPECT_EQ(calledBackAfterTheOther, 1);
}

TEST(CallsFileGuardRules, AReplaceAnsweredAfterTheWindowsOwnReplaceWritesOverIt)
{
    // Two writes of this window found another program's file and asked; the first Replace wrote.
    // The second Replace, about the same file of theirs, finds this window's own write there.
    const QByteArray first = QByteArrayLiteral("<plist>the first Replace</plist>");
    const QByteArray second = QByteArrayLiteral("<plist>the second Replace, longer</plist>");
    const QByteArray theirsAgain = QByteArrayLiteral("<plist>another program, once more</plist>");
    const struct {
        const char* name;
        bool theyWroteAgain; // after the first Replace
        bool savedAsMeanwhile; // the guard had another file by the time the first Replace ended
        Outcome outcome;
        QByteArray onDisk;
    } cases[] = {
        {"nothing between", false, false, Outcome::Written, second},
        {"another program wrote again", true, false, Outcome::ChangedOnDisk, theirsAgain},
        {"the sound saved under another name meanwhile", false, true, Outcome::Written, second},
        {"saved under another name, another program wrote again", true, true,
            Outcome::ChangedOnDisk, theirsAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded g;
        otherProgramWrites(g.path, kTheirs);
        const CallsFileGuard::Written asked = g.write(kMine);
        ASSERT_EQ(asked.outcome, Outcome::ChangedOnDisk);
        if (c.savedAsMeanwhile) {
            // The first Replace waits to compare while the window's sound gets another name;
            // the second is answered once the first has ended.
            CallsFileGate compare(CallsFileGate::At::Compare, g.path);
            std::optional<CallsFileGuard::Written> firstWritten;
            g.guard->startWrite(g.path, bytesOf(first), {}, CallsFileGuard::Compare::WithKnown,
                asked.version,
                [&firstWritten](const CallsFileGuard::Written& w) { firstWritten = w; });
            ASSERT_TRUE(compare.waitReached());
            g.guard->setPath(g.dir.filePath(QStringLiteral("saved.qzCalls")));
            compare.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return firstWritten.has_value(); }, 20000));
            testsupport::processQueued();
            ASSERT_EQ(firstWritten->outcome, Outcome::Written);
        } else {
            ASSERT_EQ(g.write(first, CallsFileGuard::Compare::WithKnown, asked.version).outcome,
                Outcome::Written);
        }
        if (c.theyWroteAgain)
            otherProgramWrites(g.path, theirsAgain);
        const CallsFileGuard::Written written
            = g.write(second, CallsFileGuard::Compare::WithKnown, asked.version);
        EXPECT_EQ(written.outcome, c.outcome);
        EXPECT_FALSE(written.changedHere) << "the window's own write told as another window's";
        EXPECT_EQ(readBytes(g.path), c.onDisk);
    }
}

TEST(CallsFileGuardRules, AJobBehindTheWritesRunsAfterAWriteThatWaitsForACheck)
{
    // Another program's file is being looked at; a write waits for the look, and a read is asked
    // for after it. The read runs once the write has compared the file with the version this
    // window had read (and found theirs, which it leaves for the question).
    Guarded g;
    otherProgramWrites(g.path, kTheirs);
    CallsFileGate compared(CallsFileGate::At::Compare, g.path, false);
    std::optional<CallsFileGuard::Written> written;
    auto comparedBeforeRead = std::make_shared<std::atomic<int>>(-1);
    {
        CallsFileGate check(CallsFileGate::At::Check, g.path);
        g.guard->changeSeen();
        ASSERT_TRUE(check.waitReached());
        g.guard->startWrite(g.path, bytesOf(kMine), {}, CallsFileGuard::Compare::WithKnown,
            std::nullopt, [&written](const CallsFileGuard::Written& w) { written = w; });
        g.guard->startBehindWrites(
            [&compared, comparedBeforeRead] { comparedBeforeRead->store(compared.reached()); });
        // Every job on the guard's pool so far has run.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        g.guard->pool().start([ran] { ran->store(true); });
        ASSERT_TRUE(QTest::qWaitFor([&ran] { return ran->load(); }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return written.has_value() && comparedBeforeRead->load() >= 0; }, 20000));
    EXPECT_EQ(comparedBeforeRead->load(), 1) << "the read ran before the write compared the file";
    EXPECT_EQ(written->outcome, Outcome::ChangedOnDisk);
    EXPECT_EQ(readBytes(g.path), kTheirs);
}
