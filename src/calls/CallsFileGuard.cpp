#include "calls/CallsFileGuard.h"

#include "calls/CallsFile.h"

#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"
#include "sound/PlistCodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent>

#include <algorithm>

#include <sys/stat.h>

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
    return v;
}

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
    // A pipe or a folder would hold the reader, or give no bytes to compare; a file past what any
    // reader takes is no calls file this program could have read or written.
    const Version found = statOf(path);
    if (!found.exists || !found.regular || found.size > plistcodec::kMaxStreamedBytes)
        return std::nullopt;
    // Opened without waiting: a file swapped for a named pipe since the look above is refused.
    QFile file(path);
    if (!callsfile::openForReading(file))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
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
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        if (auto settled = std::exchange(m_settled, nullptr))
            settled();
    });
}

CallsFileGuard::~CallsFileGuard()
{
    m_checkPool.waitForDone();
    m_pool.waitForDone();
}

void CallsFileGuard::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->path = path;
    }
    setKnown(std::nullopt);
    m_declined.reset();
    ++m_checkGeneration; // a check of the old file answers nothing
    m_settleTimer.stop();
    m_lookAgain = false;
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

bool CallsFileGuard::wroteLast(const Version& found) const
{
    return owncallsfilewrites::wroteLast(m_path, found.size, found.digest);
}

// --- Changes on disk -----------------------------------------------------------------------------

void CallsFileGuard::changeSeen()
{
    if (m_path.isEmpty())
        return;
    const uint64_t generation = ++m_checkGeneration;
    m_settleTimer.stop();
    if (m_asking) {
        m_lookAgain = true;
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
    while (!m_heldOutcomes.empty() && !m_asking) {
        auto outcome = std::move(m_heldOutcomes.front());
        m_heldOutcomes.pop_front();
        outcome();
    }
    if (!m_asking && std::exchange(m_lookAgain, false))
        changeSeen();
}

void CallsFileGuard::startCheck(uint64_t generation, std::optional<Version> previous)
{
    ++m_checksRunning;
    QFuture<Checked> future
        = QtConcurrent::run(&m_checkPool, [path = m_path, shared = m_shared, previous]() {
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
                  const std::optional<QByteArray> digest = digestOf(path);
                  const Version after = statOf(path);
                  if (!digest || !after.sameStat(found)) {
                      checked.kind = Checked::Kind::Unsettled;
                      checked.version = after;
                      return checked;
                  }
                  checked.version.digest = *digest;
              }
              checked.kind = Checked::Kind::Found;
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
            // A save of this window may be replacing it right now: looked at once it has ended.
            if (std::any_of(m_writes.begin(), m_writes.end(),
                    [](const auto& write) { return !write->launch; })) {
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
            // The user is asked about the file now: a question about replacing it follows.
            if (write->future.result().outcome == Written::Outcome::ChangedOnDisk && m_asking
                && !write->waited)
                m_heldOutcomes.push_back([this, write] { deliver(write); });
            else
                deliver(write);
        });
        watcher->setFuture(write->future);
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
    if (write->done)
        write->done(written);
    emit writeEnded();
    if (m_writes.empty() && std::exchange(m_lookAfterWrites, false))
        changeSeen();
}

void CallsFileGuard::finishWrites()
{
    launchWaitingWrites();
    while (!m_writes.empty()) {
        const std::shared_ptr<RunningWrite> write = m_writes.front();
        write->future.waitForFinished();
        deliver(write);
    }
}

void CallsFileGuard::launchWaitingWrites()
{
    // Copied: a launch may come back here.
    const std::vector<std::shared_ptr<RunningWrite>> writes = m_writes;
    for (const std::shared_ptr<RunningWrite>& write : writes)
        if (auto launch = std::exchange(write->launch, nullptr))
            launch();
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
            std::optional<Version> expected = replacing;
            if (!expected && compare == Compare::WithKnown) {
                std::lock_guard lock(shared->mutex);
                if (shared->path == path)
                    expected = shared->known;
            }
            const QByteArray bytes = encode(&written.reason);
            if (bytes.isEmpty())
                return written;
            // Digested once: what the program notes as its own, and what the window knows.
            const QByteArray digest = owncallsfilewrites::digest(bytes);
            bool changed = false;
            const auto mayReplace = [&](int64_t size, int64_t modifiedNs) {
                if (const auto gate = gates().beforeCompare)
                    gate(path);
                if (expected) {
                    Version found = statOf(path);
                    bool same = !found.exists || (expected->exists && expected->sameStat(found));
                    if (!same && found.exists && found.regular) {
                        found.digest = digestOf(path).value_or(QByteArray());
                        same = expected->exists && !found.digest.isEmpty()
                            && found.digest == expected->digest;
                    }
                    if (!same) {
                        written.version = found;
                        written.changedHere = found.regular
                            && owncallsfilewrites::wroteLast(path, found.size, found.digest);
                        changed = true;
                        return false;
                    }
                }
                // Noted before the rename, so that a window that hears of it finds it noted.
                owncallsfilewrites::note(path, bytes.size(), digest);
                written.version = Version {true, true, size, modifiedNs, digest};
                std::lock_guard lock(shared->mutex);
                if (shared->path == path)
                    shared->known = written.version;
                return true;
            };
            if (!atomicfile::write(path, bytes, &written.reason, mayReplace)) {
                if (changed)
                    written.outcome = Written::Outcome::ChangedOnDisk;
                return written;
            }
            written.outcome = Written::Outcome::Written;
            if (after)
                written.afterError = after();
            return written;
        });
}

CallsFileGuard::Written CallsFileGuard::write(const QString& path, Encode encode, After after,
    Compare compare, std::optional<Version> replacing)
{
    std::optional<Written> outcome;
    QEventLoop loop;
    startWrite(path, std::move(encode), std::move(after), compare, replacing,
        [&outcome, &loop](const Written& written) {
            outcome = written;
            loop.quit();
        });
    m_writes.back()->waited = true;
    QPointer<CallsFileGuard> self(this);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!outcome)
        loop.exec();
    return outcome.value_or(Written {});
}
