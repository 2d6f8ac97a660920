#pragma once
// Holds the first look at one calls file before a question about it (SettlingFile's look) right
// before it reads the file, until the look is no longer needed (its flag is set) or the test lets
// it go; later looks pass, and so does the first with `holds` false. `whenReached` runs once on
// the look's thread as the first arrives (what another program does during the look). A look held
// longer than a minute goes on and is counted as such, so that a look never stopped fails the test
// rather than hanging it. The gate is put back as it was when it goes.

#include "calls/SettlingFile.h"

#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace testsupport {

class CallsFileLookGate {
public:
    explicit CallsFileLookGate(
        const QString& path, std::function<void()> whenReached = {}, bool holds = true)
        : m_saved(SettlingFile::gates())
    {
        m_state->whenReached = std::move(whenReached);
        m_state->open = !holds;
        SettlingFile::Gates gates = m_saved;
        gates.beforeLook = [state = m_state, path = QFileInfo(path).absoluteFilePath()](
                               const QString& at, const std::atomic<bool>& cancelled) {
            if (QFileInfo(at).absoluteFilePath() != path)
                return;
            std::unique_lock lock(state->mutex);
            if (++state->reached > 1)
                return;
            if (auto reached = std::exchange(state->whenReached, nullptr)) {
                lock.unlock();
                reached();
                lock.lock();
            }
            state->changed.notify_all();
            // The flag is no condition variable: looked at every few ms; a minute at most.
            for (int i = 0; i < 30000 && !state->open && !cancelled.load(); ++i)
                state->changed.wait_for(lock, std::chrono::milliseconds(2));
            if (cancelled.load())
                ++state->stopped;
            else if (!state->open)
                ++state->heldTooLong;
            state->left = true;
            state->changed.notify_all();
        };
        SettlingFile::setGates(std::move(gates));
    }
    ~CallsFileLookGate()
    {
        release();
        SettlingFile::setGates(m_saved);
    }
    CallsFileLookGate(const CallsFileLookGate&) = delete;
    CallsFileLookGate& operator=(const CallsFileLookGate&) = delete;

    int reached() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->reached;
    }
    // Whether the look held was stopped (its flag set) by the time it left the gate.
    bool stopped() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->stopped > 0;
    }
    bool left() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->left;
    }
    // Turns the event loop until a look has reached the gate; false after `ms`.
    bool waitReached(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return reached() > 0; }, ms);
    }
    // Turns the event loop until the look held has left the gate; false after `ms`.
    bool waitLeft(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return left(); }, ms);
    }
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> whenReached;
        int reached = 0;
        int stopped = 0;
        int heldTooLong = 0;
        bool open = false;
        bool left = false;
    };
    SettlingFile::Gates m_saved;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testsupport
