#pragma once
// CallsFileGuard: one window's calls file on disk, as every window of the program keeps it. It
// remembers the version of the file the window last read or wrote (size, modification time and
// SHA-256 of the bytes), looks at a change on disk off the window's thread and tells the window
// of one made elsewhere, and writes: each write encodes, compares the file on disk with that
// version right before it replaces it and digests its bytes once, all in its job. A write that
// finds another version on disk writes nothing and says so; the window asks its user. Nothing
// known is "no file there": such a write replaces only a missing file. Writes of one file on
// disk take turns with those of every window of the program, from the comparison through the
// rename.
//
// Checks of a change: size and time first, the digest only where they differ; a file still
// being written (its size or time moving, or changed a moment ago) is looked at again once it
// has settled; a check made stale by a newer change is dropped; while the window asks its user
// about the file (setAsking), changes are kept to be looked at once the question ends; a version
// the user chose not to take (decline) is not told of again. Writes wait for a check under way;
// a check no longer needed (another path, the guard going, a newer change) stops between blocks.
//
// Owned by its document; main thread. The jobs run on pool() (writes, one at a time, and the
// owner's reads) and on a pool of the checks.

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QFile;

class CallsFileGuard : public QObject {
    Q_OBJECT
public:
    // A version of the file as found on disk.
    struct Version {
        bool exists = false;
        bool regular = true; // a plain file, not a folder or a pipe
        int64_t size = 0;
        int64_t modifiedNs = 0;
        QByteArray digest; // empty when not taken
        // Which file it is: another file renamed in is another inode, whatever its size and time.
        uint64_t device = 0;
        uint64_t inode = 0;
        // The status-change time: moves with any change, even one that puts the time back (a
        // copy that keeps the time, a rewrite within the second of a coarse clock).
        int64_t statusChangedNs = 0;
        // The same file, size and times (the bytes may still differ).
        bool sameStat(const Version& other) const
        {
            return exists == other.exists && regular == other.regular && size == other.size
                && modifiedNs == other.modifiedNs && statusChangedNs == other.statusChangedNs
                && device == other.device && inode == other.inode;
        }
    };
    // The size and time of the file at `path` (no digest); any thread.
    static Version statOf(const QString& path);
    // The same for a file open for reading: the size and time of the bytes it reads.
    static Version statOf(const QFile& open);
    // The digest of the bytes at `path`, read a block at a time; none when the file cannot be
    // read, is no plain file (looked at before it is opened and again once open, opened without
    // waiting) or has more than plistcodec::kMaxStreamedBytes. Any thread.
    static std::optional<QByteArray> digestOf(const QString& path);

    // Hooks for tests, run on the job's thread: before a write compares the file on disk with the
    // version its window knows (its bytes are on the disk beside it by then), before it renames
    // them over the file, when it must wait for a write of another window to the same file,
    // before a check looks at a change and once it found one; before a digest opens the file it
    // looked at, and once it has read its first block (with the flag that tells a check it is no
    // longer needed). Empty in the program; any thread.
    struct Gates {
        std::function<void(const QString& path)> beforeCompare;
        std::function<void(const QString& path)> beforeRename;
        std::function<void(const QString& path)> waitsForTurn;
        std::function<void(const QString& path)> beforeCheck;
        std::function<void(const QString& path)> afterCheck;
        std::function<void(const QString& path)> beforeOpen;
        std::function<void(const QString& path, const std::atomic<bool>& cancelled)> duringDigest;
    };
    static Gates gates();
    static void setGates(Gates gates);

    explicit CallsFileGuard(QObject* parent = nullptr);
    // Waits for the jobs under way; their outcomes reach nobody.
    ~CallsFileGuard() override;

    // The file; another path forgets the version known of the last one. Writes asked for the
    // last one still go there, compared with the version known of it, and those waiting for a
    // check start now.
    void setPath(const QString& path);
    const QString& path() const { return m_path; }
    QThreadPool& pool() { return m_pool; }

    // The version the window last read or wrote at path(); none: nothing known, which a write
    // takes for "no file there" (it replaces only a missing file).
    std::optional<Version> known() const;
    // The window took `version` of the file (a read it installed): what later writes compare with.
    void noteTaken(const Version& version);
    // The window did not take `version` (the user kept the calls shown, or it could not be read):
    // it is not told of again, and a write over it still asks.
    void decline(const Version& version);
    const std::optional<Version>& declined() const { return m_declined; }

    // --- Changes on disk -------------------------------------------------------------------------
    // The watch saw the file change: looked at off this thread; changedElsewhere follows when it
    // holds bytes this window neither read, wrote nor declined.
    void changeSeen();
    bool isChecking() const { return m_checksRunning > 0 || m_settleTimer.isActive(); }
    // Whether a change was seen while the file was still being written, and is looked at again
    // once it has settled.
    bool isWaitingToSettle() const { return m_settleTimer.isActive(); }
    // The window asks its user about the file now: changes seen meanwhile are looked at when it
    // ends, and the outcome of a write that found the file changed waits for it too, unless a
    // caller waits for the writes (beginWaitForWrites).
    void setAsking(bool asking);
    bool isAsking() const { return m_asking; }
    // A caller turns the event loop until the writes' outcomes have come (a close that compares
    // the calls with the file): until the matching endWaitForWrites, outcomes are handed over as
    // they come, even while the window asks its user, whose question could not end before that
    // wait does; outcomes held so far follow in a turn of the loop.
    void beginWaitForWrites();
    void endWaitForWrites();

    // --- Writes ----------------------------------------------------------------------------------
    struct Written {
        enum class Outcome { Written, Failed, ChangedOnDisk };
        Outcome outcome = Outcome::Failed;
        QString reason; // why it failed
        QString afterError; // what `after` reported
        Version version; // written: the file now; changed: what was found there
        bool changedHere = false; // changed: by another window of this program
    };
    // What a write compares the file on disk with: the version known when its turn comes (the
    // one an earlier write left, when there was one), or nothing (another file, whose
    // replacement the user agreed to).
    enum class Compare { WithKnown, No };
    // Gives the bytes to write (empty: none, `reason` says why); runs in the job.
    using Encode = std::function<QByteArray(QString* reason)>;
    // Runs in the job after a write succeeded (a table beside the file); gives a message or none.
    using After = std::function<QString()>;
    using Done = std::function<void(const Written& written)>;
    // Writes `path` in a job: encodes, writes the bytes beside it, compares what lies at `path`
    // with the version `compare` names (nothing known: no file) and with `replacing` (what the
    // user agreed to replace), and replaces it only when it is one of them (file, size and time,
    // else the digest, after which the path is looked at again) or it is gone. The comparison
    // and the rename take their turn with the writes of every window to that file. `done` gets the
    // outcome on this thread (not after this object went); a written file at path() becomes the
    // known version first. Starts after a check under way has ended.
    void startWrite(const QString& path, Encode encode, After after, Compare compare,
        std::optional<Version> replacing, Done done);
    // The same, waiting for the outcome while the event loop turns (the window keeps drawing).
    // `done`, when given, runs as the outcome is handed over, while this wait is still under way:
    // a wait started in a turn of this loop (a close comparing the calls) then hears of it before
    // this one has returned.
    Written write(const QString& path, Encode encode, After after, Compare compare,
        std::optional<Version> replacing, Done done = {});
    bool isWriting() const { return !m_writes.empty(); }
    // Whether a write of `path` runs or waits (for a check, or for its turn): the file there will
    // hold its bytes unless it finds the file changed.
    bool isWritingTo(const QString& path) const;
    // Waits for every write started (a write waiting for a check starts now, and so does one
    // that an outcome handed over starts, a Replace answered) and hands over their outcomes;
    // blocks this thread.
    void finishWrites();
    // Runs `then` on this thread once the writes started so far have ended and their outcomes
    // were handed over (at once when none runs); not after this object or `context` went.
    void whenWritesEnd(QObject* context, std::function<void()> then);
    // Whether `found` holds bytes this program wrote last at path().
    bool wroteLast(const Version& found) const;
    // Runs `job` on pool() once every write asked for so far has replaced the file or found it
    // changed, a write still waiting for a check included (a read then finds what they left).
    void startBehindWrites(std::function<void()> job);

signals:
    // The file holds bytes that this window did not read, write or decline: `found`.
    void changedElsewhere(bool changedHere, const CallsFileGuard::Version& found);
    // A write ended (after its `done`).
    void writeEnded();
    // No check is under way any more.
    void checkEnded();
    // A change was seen and is looked at anew: a look at an older one is no longer needed.
    void lookingAgain();

private:
    struct Checked;
    void startCheck(uint64_t generation, std::optional<Version> previous);
    void takeCheck(uint64_t generation, const Checked& checked);
    struct RunningWrite {
        QString path;
        Done done;
        std::function<void()> launch; // empty once launched
        // Jobs asked for after it while it waited to be launched: started right behind it.
        std::vector<std::function<void()>> behind;
        QFuture<Written> future;
        bool waited = false; // its caller waits: its outcome waits for no question
        bool delivered = false;
    };
    void launchWaitingWrites();
    // Starts `job` on the pool behind the writes launched so far.
    void startBehindLaunchedWrites(std::function<void()> job);
    QFuture<Written> launchWrite(const QString& path, Encode encode, After after, Compare compare,
        std::optional<Version> replacing);
    void setKnown(std::optional<Version> version);
    void deliver(const std::shared_ptr<RunningWrite>& write);
    // Hands over the outcomes held while nobody asks or somebody waits for them.
    void deliverHeldOutcomes();
    // The check under way is no longer needed: it stops at its next block.
    void cancelCheck();

    QString m_path;
    // The path and known version as the write jobs see them: a write leaves its version there
    // for the write after it, before this thread hears of it.
    struct Shared {
        std::mutex mutex;
        QString path;
        std::optional<Version> known;
        // The version known of files the guard kept before, by absolute path, when writes asked
        // for them had not ended: those writes, and a Replace of such a file answered later,
        // compare with it and leave theirs there.
        std::map<QString, std::optional<Version>> formerKnown;
        // The writes' turns, in the order they were launched (launched on this thread).
        uint64_t tickets = 0;
        uint64_t nextTurn = 0;
        std::condition_variable turnChanged;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::optional<Version> m_declined;
    uint64_t m_checkGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_checkCancelled
        = std::make_shared<std::atomic<bool>>(false);
    int m_checksRunning = 0;
    bool m_asking = false;
    // Callers waiting for the writes' outcomes (beginWaitForWrites): none are held meanwhile.
    int m_writesWaitedFor = 0;
    bool m_lookAgain = false;
    // A change found while this window wrote: looked at again once its writes have ended.
    bool m_lookAfterWrites = false;
    QTimer m_settleTimer;
    std::function<void()> m_settled;
    // Writes started or waiting for a check, oldest first, until their outcome is handed over.
    std::vector<std::shared_ptr<RunningWrite>> m_writes;
    // Outcomes of writes that found the file changed while the user was asked about it, until
    // the question ends or a caller waits for them.
    std::deque<std::function<void()>> m_heldOutcomes;
    // Declared last: destroyed first, they wait for their jobs while the fields above are there.
    QThreadPool m_checkPool;
    QThreadPool m_pool;
};
