#include "sound/WorkerThreads.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <latch>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace workerthreads {

void lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    // A job whose future the window's thread waits for may run there, taken from the queue.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return;
    lowered = true;
    // The niceness of this one thread (Linux keeps one per thread); -1 is also a niceness.
    const id_t thread = id_t(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (now == -1 && errno != 0)
        return;
    // A failure leaves the thread as it was: it then merely competes with the window as before.
    setpriority(PRIO_PROCESS, thread, std::min(now + kNicer, 19));
}

void lowerThreadsOf(QThreadPool& pool)
{
    // Kept: a thread that ended after a pause would come back at the niceness of the thread that
    // started the next job, the window's.
    pool.setExpiryTimeout(-1);
    const int threads = std::max(pool.maxThreadCount(), 1);
    // Each job holds its thread until all have one: no thread takes two of them.
    auto started = std::make_shared<std::latch>(threads);
    for (int i = 0; i < threads; ++i)
        pool.start([started] {
            lowerThisThread();
            started->arrive_and_wait();
        });
}

} // namespace workerthreads
