#pragma once
// Holds the jobs of a calls file's guard at one of its gates, for one file, until the test lets
// them go: a check of a change before it looks at the file, a write right before it compares
// the file on disk with what its window knows or right before it renames its bytes over it, a
// digest before it opens the file or once it has read its first block (there it also goes on
// once its check is no longer needed), a write that waits for another window's write of the
// file. What another program does meanwhile is then done while the job waits, never raced
// against it. A gate made not to hold only counts. The gates are put back as they were when it
// goes.

#include "calls/CallsFileGuard.h"

#include <QFileInfo>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

class CallsFileGate {
public:
    enum class At { Check, Compare, Rename, TurnWait, Open, Digest };
    CallsFileGate(At at, const QString& path, bool holds = true)
        : m_saved(CallsFileGuard::gates())
    {
        m_state->open = !holds;
        auto hold
            = [state = m_state, path = QFileInfo(path).absoluteFilePath()](const QString& at) {
                  if (QFileInfo(at).absoluteFilePath() != path)
                      return;
                  std::unique_lock lock(state->mutex);
                  ++state->reached;
                  state->changed.notify_all();
                  state->changed.wait(lock, [&state] { return state->open; });
              };
        CallsFileGuard::Gates gates = m_saved;
        switch (at) {
        case At::Check:
            gates.beforeCheck = hold;
            break;
        case At::Compare:
            gates.beforeCompare = hold;
            break;
        case At::Rename:
            gates.beforeRename = hold;
            break;
        case At::TurnWait:
            gates.waitsForTurn = hold;
            break;
        case At::Open:
            gates.beforeOpen = hold;
            break;
        case At::Digest:
            gates.duringDigest = [state = m_state, path = QFileInfo(path).absoluteFilePath()](
                                     const QString& at, const std::atomic<bool>& cancelled) {
                if (QFileInfo(at).absoluteFilePath() != path)
                    return;
                std::unique_lock lock(state->mutex);
                ++state->reached;
                state->changed.notify_all();
                // The flag is no condition variable: looked at every few ms; a minute at most.
                for (int i = 0; i < 30000 && !state->open && !cancelled.load(); ++i)
                    state->changed.wait_for(lock, std::chrono::milliseconds(2));
            };
            break;
        }
        CallsFileGuard::setGates(std::move(gates));
    }
    ~CallsFileGate()
    {
        release();
        CallsFileGuard::setGates(m_saved);
    }
    CallsFileGate(const CallsFileGate&) = delete;
    CallsFileGate& operator=(const CallsFileGate&) = delete;

    // Whether a job waits at the gate now or went through it since it was made.
    int reached() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->reached;
    }
    // Turns the event loop until a job has reached the gate; false after `ms`.
    bool waitReached(int ms = 10000) const
    {
        return QTest::qWaitFor([this] { return reached() > 0; }, ms);
    }
    // Lets every job through, now and from now on.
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
        int reached = 0;
        bool open = false;
    };
    CallsFileGuard::Gates m_saved;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Holds a calls file's own thread (its reads and writes) until released, so that the work asked
// of it waits behind.
class HeldPool {
public:
    explicit HeldPool(QThreadPool& pool)
    {
        pool.start([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&state] { return state->open; });
        });
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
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
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testsupport
