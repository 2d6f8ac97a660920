#pragma once
// Frees large lists of calls away from the window's thread, on threads of its own: freeing tens of
// thousands of calls takes a while, and on Qt's shared pool it would hold up work the window waits
// for there (an image scaled as it is drawn). One object for the process, made on first use and
// ended when the program ends, once all it was given has been freed; what it is given after that
// is freed on the caller's thread. Any thread.

#include "sound/FreedMemory.h"
#include "sound/WorkerThreads.h"

#include <QThreadPool>

#include <atomic>
#include <memory>
#include <utility>

class CallsDisposal {
public:
    static CallsDisposal& shared();

    // Takes `held` and lets it go on a thread of the disposal: its destructor runs there.
    template <typename T> void dispose(T held)
    {
        // Given after the program's end has ended the disposal, it is freed here and now.
        if (s_ended.load())
            return;
        // Boxed so that the job, whatever copies of it are made, never copies the calls; the job
        // holds the box alone: a holder kept here would be the last when the job ran first, and
        // the calls would be freed on this thread after all.
        // The mark lets the memory be given back to the system once this free has ended.
        m_pool.start([box = std::make_shared<T>(std::move(held)),
                         freeing = freedmemory::Freeing()]() mutable {
            workerthreads::lowerThisThread();
            box.reset();
        });
    }
    // Waits until everything given so far has been freed.
    void waitForDone();
    // How many frees may run at once.
    int threadCount() const { return m_pool.maxThreadCount(); }

    CallsDisposal(const CallsDisposal&) = delete;
    CallsDisposal& operator=(const CallsDisposal&) = delete;

private:
    CallsDisposal();
    ~CallsDisposal();

    QThreadPool m_pool;
    // Set when the disposal has ended with the program's statics; trivially destroyed, so it still
    // answers after that.
    static constinit inline std::atomic<bool> s_ended {false};
};
