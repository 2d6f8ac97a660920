#include "calls/CallsFileGuard.h"

#include "calls/CallsFile.h"

#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"
#include "sound/PlistCodec.h"
#include "sound/WorkerThreads.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent>

#include <algorithm>
#include <map>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file changed less than kRecentMs ago may still be being written; it is looked at again after
// kSettleMs, and has settled when its size and time stayed so meanwhile.
constexpr int kSettleMs = 250;
constexpr int kRecentMs = 1000;

int64_t nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

} // namespace

struct CallsFileGuard::Checked {
    enum class Kind { Gone, Known, Unsettled, Found };
    Kind kind = Kind::Gone;
    Version version;
};

namespace {

CallsFileGuard::Version versionOf(const struct stat& info)
{
    CallsFileGuard::Version v;
    v.exists = true;
    v.regular = S_ISREG(info.st_mode);
    v.size = int64_t(info.st_size);
    v.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    v.device = uint64_t(info.st_dev);
    v.inode = uint64_t(info.st_ino);
    v.statusChangedNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return v;
}

QString absolutePath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Whether two spellings name one path (the file need not exist).
bool samePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && absolutePath(a) == absolutePath(b);
}

// The bytes of a file that a digest took, and the file it read them from as it was opened.
struct Digested {
    CallsFileGuard::Version opened;
    QByteArray digest;
};

// A block of a digest: a check no longer needed stops between two.
constexpr size_t kDigestBlockBytes = size_t(1) << 20;

// Digests the file at `path` through one descriptor: looked at first (nothing that opening could
// disturb is opened), opened without waiting and looked at again as opened (the path may have
// become a named pipe meanwhile), then read a block at a time. None when it is no plain file,
// has more than the largest calls file, cannot be read, or `cancelled` was set.
std::optional<Digested> digestThroughDescriptor(
    const QString& path, const std::atomic<bool>* cancelled)
{
    const auto refused = [](const CallsFileGuard::Version& v) {
        return !v.exists || !v.regular || v.size > plistcodec::kMaxStreamedBytes;
    };
    if (refused(CallsFileGuard::statOf(path)))
        return std::nullopt;
    const CallsFileGuard::Gates gates = CallsFileGuard::gates();
    if (gates.beforeOpen)
        gates.beforeOpen(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    Digested digested;
    digested.opened = versionOf(info);
    if (refused(digested.opened))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> block(kDigestBlockBytes);
    bool first = true;
    for (;;) {
        if (cancelled && cancelled->load())
            return std::nullopt;
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(block.data(), qsizetype(got)));
        if (std::exchange(first, false) && gates.duringDigest) {
            static const std::atomic<bool> never {false};
            gates.duringDigest(path, cancelled ? *cancelled : never);
        }
    }
    digested.digest = hash.result();
    return digested;
}

// The writes of one file on disk, from every guard of the program, take turns: one lock for each
// file being written, named by the file it replaces (a link's target; the folder's real name).
class FileTurns {
public:
    static FileTurns& instance()
    {
        static FileTurns turns;
        return turns;
    }
    std::shared_ptr<std::mutex> of(const QString& path)
    {
        const QString name = identity(path);
        std::lock_guard lock(m_mutex);
        std::erase_if(m_turns, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<std::mutex>& slot = m_turns[name];
        std::shared_ptr<std::mutex> turn = slot.lock();
        if (!turn) {
            turn = std::make_shared<std::mutex>();
            slot = turn;
        }
        return turn;
    }

private:
    static QString identity(const QString& path)
    {
        const QFileInfo info(path);
        if (info.isSymLink() && info.exists())
            return info.canonicalFilePath();
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        return folder.isEmpty() ? info.absoluteFilePath()
                                : folder + QLatin1Char('/') + info.fileName();
    }
    std::mutex m_mutex;
    std::map<QString, std::weak_ptr<std::mutex>> m_turns;
};

// Holds the turn of the file at `path` while it lives.
struct FileTurn {
    std::shared_ptr<std::mutex> turn;
    std::unique_lock<std::mutex> held;
    explicit FileTurn(const QString& path)
        : turn(FileTurns::instance().of(path))
        , held(*turn, std::try_to_lock)
    {
        if (held.owns_lock())
            return;
        if (const auto gate = CallsFileGuard::gates().waitsForTurn)
            gate(path);
        held.lock();
    }
};

} // namespace

CallsFileGuard::Version CallsFileGuard::statOf(const QString& path)
{
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return versionOf(info);
}

CallsFileGuard::Version CallsFileGuard::statOf(const QFile& open)
{
    struct stat info { };
    if (open.handle() < 0 || ::fstat(open.handle(), &info) != 0)
        return {};
    return versionOf(info);
}

std::optional<QByteArray> CallsFileGuard::digestOf(const QString& path)
{
    const std::optional<Digested> digested = digestThroughDescriptor(path, nullptr);
    if (!digested)
        return std::nullopt;
    return digested->digest;
}

namespace {

struct SharedGates {
    std::mutex mutex;
    CallsFileGuard::Gates gates;
};

SharedGates& sharedGates()
{
    static SharedGates instance;
    return instance;
}

} // namespace

CallsFileGuard::Gates CallsFileGuard::gates()
{
    std::lock_guard lock(sharedGates().mutex);
    return sharedGates().gates;
}

void CallsFileGuard::setGates(Gates gates)
{
    std::lock_guard lock(sharedGates().mutex);
    sharedGates().gates = std::move(gates);
}

CallsFileGuard::CallsFileGuard(QObject* parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_checkPool.setMaxThreadCount(1);
    // Encoding, digests and reads of tens of MB run below the window's thread.
    workerthreads::lowerThreadsOf(m_pool);
    workerthreads::lowerThreadsOf(m_checkPool);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        if (auto settled = std::exchange(m_settled, nullptr))
            settled();
    });
}

CallsFileGuard::~CallsFileGuard()
{
    cancelCheck();
    m_checkPool.waitForDone();
    m_pool.waitForDone();
}

void CallsFileGuard::setPath(const QString& path)
{
    if (path == m_path)
        return;
    const bool writesForOld = std::any_of(m_writes.begin(), m_writes.end(),
        [this](const auto& write) { return samePath(write->path, m_path); });
    {
        std::lock_guard lock(m_shared->mutex);
        // The writes asked for the old file compare with what was known of it, not with nothing.
        if (writesForOld)
            m_shared->formerKnown[absolutePath(m_path)] = m_shared->known;
        if (!path.isEmpty())
            m_shared->formerKnown.erase(absolutePath(path));
        m_shared->path = path;
        m_shared->known.reset();
    }
    m_path = path;
    m_declined.reset();
    ++m_checkGeneration; // a check of the old file answers nothing
    cancelCheck();
    m_settleTimer.stop();
    m_lookAgain = false;
    // A write that waited for the settling of the old file goes on now, as a running one does.
    if (!isChecking())
        launchWaitingWrites();
}

std::optional<CallsFileGuard::Version> CallsFileGuard::known() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->known;
}

void CallsFileGuard::setKnown(std::optional<Version> version)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->known = std::move(version);
}

void CallsFileGuard::noteTaken(const Version& version)
{
    setKnown(version);
    m_declined.reset();
}

void CallsFileGuard::decline(const Version& version)
{
    m_declined = version;
    // Nothing taken yet: the window holds no version of the file, and a write asks before it
    // replaces this one.
    if (!known())
        setKnown(Version {});
}

bool CallsFileGuard::isWritingTo(const QString& path) const
{
    return std::any_of(m_writes.begin(), m_writes.end(),
        [&path](const std::shared_ptr<RunningWrite>& write) { return write->path == path; });
}

bool CallsFileGuard::wroteLast(const Version& found) const
{
    return owncallsfilewrites::wroteLast(
        m_path, found.size, found.digest, {found.device, found.inode, found.modifiedNs});
}

// --- Changes on disk -----------------------------------------------------------------------------

void CallsFileGuard::changeSeen()
{
    if (m_path.isEmpty())
        return;
    const uint64_t generation = ++m_checkGeneration;
    cancelCheck();
    m_settleTimer.stop();
    emit lookingAgain();
    if (m_asking) {
        m_lookAgain = true;
        // Nothing is looked at until the question ends: a write that waited for the settling
        // stopped here goes on now, or a close that waits for it would wait for ever.
        if (!isChecking())
            launchWaitingWrites();
        return;
    }
    startCheck(generation, std::nullopt);
}

void CallsFileGuard::setAsking(bool asking)
{
    m_asking = asking;
    if (asking)
        return;
    // The outcomes held first: a write that found the file changed asks now.
    deliverHeldOutcomes();
    if (!m_asking && std::exchange(m_lookAgain, false))
        changeSeen();
}

void CallsFileGuard::deliverHeldOutcomes()
{
    while (!m_heldOutcomes.empty() && (!m_asking || m_writesWaitedFor > 0)) {
        auto outcome = std::move(m_heldOutcomes.front());
        m_heldOutcomes.pop_front();
        outcome();
    }
}

void CallsFileGuard::beginWaitForWrites()
{
    ++m_writesWaitedFor;
    // In a turn of the caller's loop, not inside this call: the outcome may ask the user.
    if (!m_heldOutcomes.empty())
        QMetaObject::invokeMethod(
            this, [this] { deliverHeldOutcomes(); }, Qt::QueuedConnection);
}

void CallsFileGuard::endWaitForWrites()
{
    m_writesWaitedFor = std::max(0, m_writesWaitedFor - 1);
}

void CallsFileGuard::cancelCheck()
{
    m_checkCancelled->store(true);
    m_checkCancelled = std::make_shared<std::atomic<bool>>(false);
}

void CallsFileGuard::startCheck(uint64_t generation, std::optional<Version> previous)
{
    ++m_checksRunning;
    QFuture<Checked> future = QtConcurrent::run(
        &m_checkPool, [path = m_path, shared = m_shared, previous, cancelled = m_checkCancelled]() {
            if (const auto gate = gates().beforeCheck)
                gate(path);
            std::optional<Version> known;
            {
                std::lock_guard lock(shared->mutex);
                known = shared->known;
            }
            Checked checked;
            Version found = statOf(path);
            if (!found.exists)
                return checked; // removed: the calls in memory stay, a save writes them again
            checked.version = found;
            if (known && known->sameStat(found)) {
                checked.kind = Checked::Kind::Known;
                return checked;
            }
            // Another program may still be writing: looked at again once size and time stay.
            const bool moving = previous
                ? !previous->sameStat(found)
                : nowNs() - found.modifiedNs < int64_t(kRecentMs) * 1000000;
            if (found.regular && moving) {
                checked.kind = Checked::Kind::Unsettled;
                return checked;
            }
            if (found.regular && found.size <= plistcodec::kMaxStreamedBytes) {
                const std::optional<Digested> digested
                    = digestThroughDescriptor(path, cancelled.get());
                if (cancelled->load())
                    return checked; // no longer needed: nobody takes its answer
                // The bytes digested are those of the file looked at, unchanged since.
                const Version after = statOf(path);
                if (!digested || !digested->opened.sameStat(after) || !after.sameStat(found)) {
                    checked.kind = Checked::Kind::Unsettled;
                    checked.version = after;
                    return checked;
                }
                checked.version.digest = digested->digest;
            }
            checked.kind = Checked::Kind::Found;
            if (const auto gate = gates().afterCheck)
                gate(path);
            return checked;
        });
    auto* watcher = new QFutureWatcher<Checked>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation]() {
        watcher->deleteLater();
        takeCheck(generation, watcher->result());
    });
    watcher->setFuture(future);
}

void CallsFileGuard::takeCheck(uint64_t generation, const Checked& checked)
{
    --m_checksRunning;
    // A newer change came meanwhile: its own check answers.
    if (generation == m_checkGeneration) {
        switch (checked.kind) {
        case Checked::Kind::Gone:
        case Checked::Kind::Known:
            break;
        case Checked::Kind::Unsettled:
            m_settled = [this, generation, previous = checked.version]() {
                if (generation == m_checkGeneration)
                    startCheck(generation, previous);
            };
            m_settleTimer.start();
            break;
        case Checked::Kind::Found: {
            const Version& found = checked.version;
            // Changed again since it was looked at (a save of this window, perhaps): that change
            // is the one to look at, and the watch tells of it.
            if (!statOf(m_path).sameStat(found))
                break;
            // A save of this window may be replacing it right now, or be about to once this
            // check has ended (a Replace answered meanwhile waits for it): looked at once it has
            // ended, so that the window never takes its own write for another program's.
            if (std::any_of(m_writes.begin(), m_writes.end(), [this](const auto& write) {
                    return !write->launch || samePath(write->path, m_path);
                })) {
                m_lookAfterWrites = true;
                break;
            }
            const std::optional<Version> known = this->known();
            if (known && !found.digest.isEmpty() && found.digest == known->digest) {
                setKnown(found); // the same bytes, touched: their new time is known
                break;
            }
            if (m_declined && found.regular && found.digest == m_declined->digest)
                break;
            if (m_asking) {
                m_lookAgain = true;
                break;
            }
            emit changedElsewhere(found.regular && wroteLast(found), found);
            break;
        }
        }
    }
    if (!isChecking()) {
        launchWaitingWrites();
        emit checkEnded();
    }
}

// --- Writes --------------------------------------------------------------------------------------

void CallsFileGuard::startWrite(const QString& path, Encode encode, After after, Compare compare,
    std::optional<Version> replacing, Done done)
{
    auto write = std::make_shared<RunningWrite>();
    write->path = path;
    write->done = std::move(done);
    write->launch = [this, write, encode = std::move(encode), after = std::move(after), compare,
                        replacing]() mutable {
        write->future
            = launchWrite(write->path, std::move(encode), std::move(after), compare, replacing);
        auto* watcher = new QFutureWatcher<Written>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, write]() {
            watcher->deleteLater();
            if (write->delivered)
                return;
            // The user is asked about the file now: a question about replacing it follows,
            // unless somebody waits for this outcome, whose wait the question could not outlast.
            if (write->future.result().outcome == Written::Outcome::ChangedOnDisk && m_asking
                && !write->waited && m_writesWaitedFor == 0)
                m_heldOutcomes.push_back([this, write] { deliver(write); });
            else
                deliver(write);
        });
        watcher->setFuture(write->future);
        for (std::function<void()>& job : std::exchange(write->behind, {}))
            startBehindLaunchedWrites(std::move(job));
    };
    m_writes.push_back(write);
    if (!isChecking())
        launchWaitingWrites();
}

void CallsFileGuard::deliver(const std::shared_ptr<RunningWrite>& write)
{
    if (write->delivered)
        return;
    write->delivered = true;
    std::erase(m_writes, write);
    const Written written = write->future.result();
    // The jobs have told the writes after this one already; a later write may have ended too.
    if (written.outcome == Written::Outcome::Written && write->path == m_path)
        m_declined.reset();
    // A write that found the file changed is followed by a question whether to replace it: a
    // change seen meanwhile (the file this write did not replace) waits for that question.
    const bool holdChecks = written.outcome == Written::Outcome::ChangedOnDisk && !m_asking;
    if (holdChecks)
        m_asking = true;
    QPointer<CallsFileGuard> self(this);
    if (write->done)
        write->done(written);
    if (!self)
        return;
    // The version known of a file the guard no longer keeps stays known: a Replace still to be
    // answered about that file (its question comes after this write) writes over this window's
    // own write there, as it would over the file of the guard's path.
    if (holdChecks)
        setAsking(false);
    emit writeEnded();
    if (m_writes.empty() && std::exchange(m_lookAfterWrites, false))
        changeSeen();
}

void CallsFileGuard::finishWrites()
{
    while (!m_writes.empty()) {
        // Also a write that an outcome handed over started (a Replace answered while a check
        // runs): it would otherwise wait for the check, and this wait for it.
        launchWaitingWrites();
        const std::shared_ptr<RunningWrite> write = m_writes.front();
        write->future.waitForFinished();
        deliver(write);
    }
}

void CallsFileGuard::whenWritesEnd(QObject* context, std::function<void()> then)
{
    std::vector<std::weak_ptr<RunningWrite>> waited(m_writes.begin(), m_writes.end());
    const auto ended = [waited] {
        return std::all_of(waited.begin(), waited.end(), [](const auto& weak) {
            const std::shared_ptr<RunningWrite> write = weak.lock();
            return !write || write->delivered;
        });
    };
    if (ended()) {
        then();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &CallsFileGuard::writeEnded, context ? context : this,
        [connection, ended, then = std::move(then)]() {
            if (!ended())
                return;
            disconnect(*connection);
            then();
        });
}

void CallsFileGuard::launchWaitingWrites()
{
    // Copied: a launch may come back here.
    const std::vector<std::shared_ptr<RunningWrite>> writes = m_writes;
    for (const std::shared_ptr<RunningWrite>& write : writes)
        if (auto launch = std::exchange(write->launch, nullptr))
            launch();
}

void CallsFileGuard::startBehindWrites(std::function<void()> job)
{
    // A write asked for before that waits for a check has no place on the pool yet: the job goes
    // right behind it once it has one, ahead of any write asked for after the job.
    const auto waiting = std::find_if(
        m_writes.rbegin(), m_writes.rend(), [](const auto& write) { return bool(write->launch); });
    if (waiting != m_writes.rend()) {
        (*waiting)->behind.push_back(std::move(job));
        return;
    }
    startBehindLaunchedWrites(std::move(job));
}

void CallsFileGuard::startBehindLaunchedWrites(std::function<void()> job)
{
    m_pool.start([shared = m_shared, ticket = m_shared->tickets, job = std::move(job)]() {
        // Also behind a write that a waiting caller runs on its own thread.
        {
            std::unique_lock turn(shared->mutex);
            shared->turnChanged.wait(turn, [&] { return shared->nextTurn >= ticket; });
        }
        job();
    });
}

QFuture<CallsFileGuard::Written> CallsFileGuard::launchWrite(const QString& path, Encode encode,
    After after, Compare compare, std::optional<Version> replacing)
{
    return QtConcurrent::run(&m_pool,
        [path, encode = std::move(encode), after = std::move(after), compare, replacing,
            shared = m_shared, ticket = m_shared->tickets++]() {
            // One write at a time, in the order asked, even when a waiting caller runs the job
            // itself (as a wait for a job that has not started may).
            std::unique_lock turn(shared->mutex);
            shared->turnChanged.wait(turn, [&] { return shared->nextTurn == ticket; });
            turn.unlock();
            const auto next = qScopeGuard([&shared] {
                {
                    std::lock_guard lock(shared->mutex);
                    ++shared->nextTurn;
                }
                shared->turnChanged.notify_all();
            });
            Written written;
            // The versions the file on disk may be for this write to replace it: the one this
            // window read or wrote last, as the write before this one left it (nothing read or
            // written here is "no file there": only a missing file is replaced without a
            // question), and for a Replace the one the user agreed to replace. A Replace that
            // comes after this window's own write over that version (the Replace of an earlier
            // question) so replaces that write, which is no other window's change.
            std::vector<Version> expected;
            if (replacing)
                expected.push_back(*replacing);
            if (compare == Compare::WithKnown) {
                std::optional<Version> known;
                {
                    std::lock_guard lock(shared->mutex);
                    if (samePath(shared->path, path))
                        known = shared->known;
                    else if (const auto former = shared->formerKnown.find(absolutePath(path));
                             former != shared->formerKnown.end())
                        known = former->second; // asked for before the guard had another file
                }
                expected.push_back(known.value_or(Version {}));
            }
            const QByteArray bytes = encode(&written.reason);
            if (bytes.isEmpty())
                return written;
            // Digested once: what the program notes as its own, and what the window knows.
            const QByteArray digest = owncallsfilewrites::digest(bytes);
            bool changed = false;
            // Held from the comparison through the rename: the writes of one file by every
            // window of the program take turns, so that each compares with what the last left.
            std::optional<FileTurn> fileTurn;
            const auto mayReplace = [&](int64_t size, int64_t modifiedNs, uint64_t device,
                                        uint64_t inode) {
                fileTurn.emplace(path);
                if (const auto gate = gates().beforeCompare)
                    gate(path);
                if (!expected.empty()) {
                    Version found = statOf(path);
                    bool same = !found.exists
                        || std::any_of(expected.begin(), expected.end(),
                            [&found](const Version& v) { return v.exists && v.sameStat(found); });
                    if (!same && found.exists && found.regular) {
                        // The same bytes with a new time (a touch) are the same version, when
                        // the path still names the file digested once the digest is done: a
                        // file renamed in meanwhile is another.
                        const std::optional<Digested> digested
                            = digestThroughDescriptor(path, nullptr);
                        const Version again = statOf(path);
                        const bool stayed = digested && digested->opened.sameStat(again);
                        found = again;
                        found.digest = stayed ? digested->digest : QByteArray();
                        same = stayed
                            && std::any_of(
                                expected.begin(), expected.end(), [&found](const Version& v) {
                                    return v.exists && found.digest == v.digest;
                                });
                    }
                    if (!same) {
                        written.version = found;
                        written.changedHere = found.regular
                            && owncallsfilewrites::wroteLast(path, found.size, found.digest,
                                {found.device, found.inode, found.modifiedNs});
                        changed = true;
                        return false;
                    }
                }
                // Noted before the rename, so that a window that hears of it finds it noted.
                owncallsfilewrites::note(
                    path, bytes.size(), digest, {device, inode, modifiedNs});
                written.version = Version {true, true, size, modifiedNs, digest, device, inode};
                if (const auto gate = gates().beforeRename)
                    gate(path);
                return true;
            };
            const bool replaced = atomicfile::write(path, bytes, &written.reason, mayReplace);
            if (!replaced) {
                fileTurn.reset();
                if (changed)
                    written.outcome = Written::Outcome::ChangedOnDisk;
                return written;
            }
            // Known only once the rename took place: a rename that failed leaves the file as it
            // was. The rename moved the status-change time; the file as it stands now is the
            // version known while it is still the one renamed in (otherwise the next look
            // digests it).
            const Version now = statOf(path);
            Version& taken = written.version;
            if (now.exists && now.device == taken.device && now.inode == taken.inode
                && now.size == taken.size && now.modifiedNs == taken.modifiedNs)
                taken.statusChangedNs = now.statusChangedNs;
            {
                std::lock_guard lock(shared->mutex);
                if (samePath(shared->path, path))
                    shared->known = written.version;
                else if (const auto former = shared->formerKnown.find(absolutePath(path));
                         former != shared->formerKnown.end())
                    former->second = written.version;
            }
            fileTurn.reset();
            written.outcome = Written::Outcome::Written;
            if (after)
                written.afterError = after();
            return written;
        });
}

CallsFileGuard::Written CallsFileGuard::write(const QString& path, Encode encode, After after,
    Compare compare, std::optional<Version> replacing, Done done)
{
    // Shared with the write's end, which may come after this loop ended another way (the
    // program quits): it then reaches nobody.
    auto outcome = std::make_shared<std::optional<Written>>();
    auto waiting = std::make_shared<bool>(true);
    QEventLoop loop;
    startWrite(path, std::move(encode), std::move(after), compare, replacing,
        [outcome, waiting, done = std::move(done), loop = QPointer<QEventLoop>(&loop)](
            const Written& written) {
            *outcome = written;
            if (*waiting && done)
                done(written);
            if (loop)
                loop->quit();
        });
    m_writes.back()->waited = true;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!*outcome)
        loop.exec();
    *waiting = false;
    return outcome->value_or(Written {});
}
