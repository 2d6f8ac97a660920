#pragma once
// The threads of the calls' disposal held for a test's length: each frees a holder that waits there
// until the test lets it go, so that calls handed to the disposal meanwhile are still there to be
// seen, and whatever is freed there waits.

#include "calls/CallsDisposal.h"

#include <QTest>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

// Holds every thread of the calls' disposal: each frees a holder that waits there until the test
// lets it go, so that calls handed to the disposal meanwhile are still there to be seen.
class HeldDisposal {
public:
    HeldDisposal()
    {
        const int threads = CallsDisposal::shared().threadCount();
        // A holder the test's own thread let go of last (its hand-over raced the job) holds no
        // thread: another is handed over until every thread is held.
        for (int handed = 0; handed < 4 * threads && holding() < threads; ++handed) {
            const int before = holding();
            CallsDisposal::shared().dispose(std::make_unique<Holder>(m_gate));
            (void)QTest::qWaitFor([&] { return holding() > before; }, 2000);
        }
    }
    ~HeldDisposal() { release(); }
    HeldDisposal(const HeldDisposal&) = delete;
    HeldDisposal& operator=(const HeldDisposal&) = delete;

    int holding() const
    {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->holding;
    }
    void release()
    {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->changed.notify_all();
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool open = false;
        QThread* testThread = QThread::currentThread();
    };
    struct Holder {
        explicit Holder(std::shared_ptr<Gate> g)
            : gate(std::move(g))
        {
        }
        ~Holder()
        {
            if (QThread::currentThread() == gate->testThread)
                return;
            std::unique_lock lock(gate->mutex);
            ++gate->holding;
            gate->changed.wait(lock, [this] { return gate->open; });
        }
        std::shared_ptr<Gate> gate;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

} // namespace testsupport
