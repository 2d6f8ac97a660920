#include "calls/SettlingFile.h"

#include "calls/CallsFile.h"
#include "sound/WorkerThreads.h"

#include <QDateTime>

#include <mutex>

namespace {

// Looked at this often while a file is waited for: a stat, nothing more.
constexpr int kPollMs = 250;

// How long ago the file's time lies (ms); negative for a time in the future.
int64_t ageMs(const CallsFileGuard::Version& version)
{
    return QDateTime::currentMSecsSinceEpoch() - version.modifiedNs / 1000000;
}

struct SharedGates {
    std::mutex mutex;
    SettlingFile::Gates gates;
};

SharedGates& sharedGates()
{
    static SharedGates instance;
    return instance;
}

} // namespace

SettlingFile::Gates SettlingFile::gates()
{
    std::lock_guard lock(sharedGates().mutex);
    return sharedGates().gates;
}

void SettlingFile::setGates(Gates gates)
{
    std::lock_guard lock(sharedGates().mutex);
    sharedGates().gates = std::move(gates);
}

SettlingFile::SettlingFile(QObject* parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SettlingFile::poll);
}

SettlingFile::~SettlingFile()
{
    m_lookCancelled->store(true);
    m_pool.waitForDone();
}

bool SettlingFile::isChanging(const QString& path, const CallsFileGuard::Version& read) const
{
    const CallsFileGuard::Version now = CallsFileGuard::statOf(path);
    if (!now.sameStat(read))
        return true;
    // A time in the future (another machine's clock) says nothing: the wait finds out.
    return now.exists && ageMs(now) < m_stillMs;
}

void SettlingFile::waitUntilStill(const QString& path, std::function<void()> still)
{
    dropLook();
    m_path = path;
    m_still = std::move(still);
    m_seen = CallsFileGuard::statOf(path);
    m_unchangedFor.start();
    m_poll.start();
}

void SettlingFile::poll()
{
    const CallsFileGuard::Version now = CallsFileGuard::statOf(m_path);
    if (!now.sameStat(m_seen)) {
        m_seen = now;
        m_unchangedFor.start();
        return;
    }
    // Unchanged since the last look, and either its own time or this wait says long enough.
    if (now.exists && ageMs(now) < m_stillMs && m_unchangedFor.elapsed() < m_stillMs)
        return;
    m_poll.stop();
    if (auto still = std::exchange(m_still, nullptr))
        still();
}

void SettlingFile::lookBeforeTelling(
    const QString& path, std::function<void()> tell, std::function<void()> lookAgain)
{
    dropLook();
    m_poll.stop();
    m_still = nullptr;
    m_path = path;
    // Kept here: the job holds nothing of whoever asked.
    m_tell = std::move(tell);
    m_lookAgain = std::move(lookAgain);
    const uint64_t generation = m_lookGeneration;
    m_looking = true;
    // This object waits for the job before it goes, so the job may name it.
    m_pool.start([this, path, generation, cancelled = m_lookCancelled]() {
        workerthreads::lowerThisThread();
        if (const auto gate = gates().beforeLook)
            gate(path, *cancelled);
        if (cancelled->load())
            return;
        // Its size and time first: a change during the read is then seen as one.
        const CallsFileGuard::Version before = CallsFileGuard::statOf(path);
        // Whether it reads, one entry at a time: none of its calls is kept.
        const std::optional<bool> reads = callsfile::reads(path, cancelled.get());
        if (!reads)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, before, reads = *reads]() { lookEnded(generation, before, reads); },
            Qt::QueuedConnection);
    });
}

void SettlingFile::lookEnded(uint64_t generation, const CallsFileGuard::Version& before, bool reads)
{
    if (generation != m_lookGeneration)
        return;
    m_looking = false;
    auto tell = std::exchange(m_tell, nullptr);
    auto lookAgain = std::exchange(m_lookAgain, nullptr);
    if (!reads && before.exists && isChanging(m_path, before)) {
        waitUntilStill(m_path, std::move(lookAgain));
        return;
    }
    if (tell)
        tell();
}

void SettlingFile::cancel()
{
    dropLook();
    m_poll.stop();
    m_still = nullptr;
}

void SettlingFile::dropLook()
{
    ++m_lookGeneration;
    m_looking = false;
    m_tell = nullptr;
    m_lookAgain = nullptr;
    m_lookCancelled->store(true);
    m_lookCancelled = std::make_shared<std::atomic<bool>>(false);
}
