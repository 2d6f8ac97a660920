// The rules by which the guard of a calls file decides whether a user's file is replaced and
// which changes of it a window hears of, tried on the guard itself. Its gates hold its jobs
// where the order matters, and what "another program" does is done while a job waits there.
#include "calls/CallsFileGuard.h"
#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"
#include "sound/PlistCodec.h"
#include "support/CallsFileGates.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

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
