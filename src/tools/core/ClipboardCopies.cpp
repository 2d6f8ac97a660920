/*
 * Tracks copies whose bytes arrive later, so that other code can wait for them. A PendingCopy
 * shares its CopyState with the record and with those waiting; end marks the state, with or
 * without bytes, and runs its waiters. awaitedNow takes a snapshot of the copies still open, so
 * later ones are not waited for. The record and the waiters have no lock and belong to the main
 * thread.
 */
#include "tools/core/ClipboardCopies.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace clipboardcopies {

struct CopyState {
    QString source;
    bool ended = false;
    std::optional<QByteArray> bytes;
    // What waits for the end: let go once it has run.
    std::vector<std::function<void()>> waiters;
};

namespace {

// The copies asked for and not ended, oldest first. Main thread.
std::vector<std::weak_ptr<CopyState>>& record()
{
    static std::vector<std::weak_ptr<CopyState>> copies;
    return copies;
}

void forgetEnded()
{
    auto& copies = record();
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                     [](const std::weak_ptr<CopyState>& copy) {
                         const auto state = copy.lock();
                         return !state || state->ended;
                     }),
        copies.end());
}

void end(const std::shared_ptr<CopyState>& state, std::optional<QByteArray> bytes)
{
    if (state->ended)
        return;
    state->ended = true;
    state->bytes = std::move(bytes);
    forgetEnded();
    // Moved out before running, since a waiter may start or await copies itself; the states it
    // captured are released with this vector.
    std::vector<std::function<void()>> waiters = std::move(state->waiters);
    state->waiters.clear();
    for (const auto& waiter : waiters)
        waiter();
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs `then` once copies[from …] have all ended.
void waitFor(const std::vector<std::shared_ptr<CopyState>>& copies, size_t from,
    const std::function<void()>& then)
{
    for (size_t i = from; i < copies.size(); ++i) {
        if (copies[i]->ended)
            continue;
        // Waits on one copy at a time: with two open, the callback sits on the first and moves to
        // the second once that ends. The captured list keeps the states alive meanwhile.
        copies[i]->waiters.push_back([copies, i, then]() { waitFor(copies, i + 1, then); });
        return;
    }
    then();
}

} // namespace

PendingCopy::PendingCopy(const QString& source)
    : m_state(std::make_shared<CopyState>())
{
    m_state->source = source;
    forgetEnded();
    record().push_back(m_state);
}

PendingCopy::~PendingCopy()
{
    if (m_state->ended)
        return;
    if (onMainThread()) {
        // Letting go without land counts as an end without bytes, so waiters are not left hanging.
        end(m_state, std::nullopt);
        return;
    }
    // A job's thread let go of the copy: its end reaches the waiters on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state = m_state]() { end(state, std::nullopt); },
        Qt::QueuedConnection);
}

void PendingCopy::land(const QByteArray& bytes)
{
    // Runs the waiters on the calling thread, without the destructor's hop, so it belongs on the
    // main thread.
    end(m_state, bytes);
}

std::shared_ptr<PendingCopy> begin(const QString& source)
{
    return std::make_shared<PendingCopy>(source);
}

void Awaited::whenEnded(std::function<void()> then) const
{
    // With no open copy left, the callback runs before this returns.
    if (then)
        waitFor(m_copies, 0, then);
}

std::optional<QByteArray> Awaited::bytes() const
{
    // Newest first; when a copy ended without bytes, an older one that has some is used.
    for (auto it = m_copies.rbegin(); it != m_copies.rend(); ++it)
        if ((*it)->ended && (*it)->bytes)
            return (*it)->bytes;
    return std::nullopt;
}

QString Awaited::source() const
{
    return m_copies.empty() ? QString() : m_copies.back()->source;
}

Awaited awaitedNow()
{
    forgetEnded();
    Awaited awaited;
    for (const auto& copy : record())
        if (auto state = copy.lock())
            awaited.m_copies.push_back(std::move(state));
    return awaited;
}

int pendingCount()
{
    forgetEnded();
    return int(record().size());
}

} // namespace clipboardcopies
