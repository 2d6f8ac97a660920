/*
 * Runs work on a thread pool and hands results back to the owner's thread as queued calls. launch
 * gives each job its own cancel flag and a generation number from its slot; the worker tests the
 * flag before and after the work, and the queued call tests slot, flag and generation again before
 * it delivers. While jobs are held, launch puts the start in a list instead of calling it. That
 * list, the slots' state and m_running have no lock and belong to the thread that starts and
 * cancels jobs.
 */
#include "framework/core/DocumentJobs.h"

#include "sound/WorkerThreads.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Its threads run below the window's from the start: other parts of the program start work on
// it directly, not through a DocumentJobs.
struct SharedPool {
    QThreadPool pool;
    SharedPool() { workerthreads::lowerThreadsOf(pool); }
};
} // namespace

Q_GLOBAL_STATIC(SharedPool, documentJobsPool)

QThreadPool& DocumentJobs::sharedPool()
{
    return documentJobsPool()->pool;
}

namespace {
struct HeldJob {
    QPointer<DocumentJobs> jobs;
    std::function<void()> start;
};
bool g_holding = false;
std::vector<HeldJob> g_held;
} // namespace

void DocumentJobs::holdNewJobs(bool hold)
{
    g_holding = hold;
    if (!hold)
        startHeldJobsFrom(0);
}

size_t DocumentJobs::heldJobCount()
{
    return g_held.size();
}

void DocumentJobs::startHeldJobsFrom(size_t first)
{
    if (first >= g_held.size())
        return;
    std::vector<HeldJob> starting(std::make_move_iterator(g_held.begin() + ptrdiff_t(first)),
        std::make_move_iterator(g_held.end()));
    g_held.resize(first);
    // start holds a raw pointer to its DocumentJobs, so it may run only while that object still
    // exists.
    for (HeldJob& h : starting)
        if (h.jobs)
            h.start();
}

DocumentJobs::DocumentJobs(QObject* parent, int maxThreads)
    : QObject(parent)
{
    if (maxThreads > 0) {
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(maxThreads);
    }
}

DocumentJobs::~DocumentJobs()
{
    // Cancel first, or the wait would last until the running jobs had done their full work.
    cancelAll();
    waitForAll();
}

void DocumentJobs::launch(const std::shared_ptr<SlotState>& slot, Runner runner)
{
    if (slot->flag)
        slot->flag->store(true);
    // A new flag for each job: setting the old one back to false would revive the overtaken job,
    // which still reads it.
    auto flag = std::make_shared<CancelFlag>(false);
    slot->flag = flag;
    slot->pending = true;
    const uint64_t generation = ++slot->generation;
    pruneFinished();

    QPointer<DocumentJobs> self(this);
    // The job holds the slot's state weakly: a slot that is gone wants nothing delivered.
    std::weak_ptr<SlotState> weakSlot = slot;
    // The owner waits for every job before it goes away, so `self` is alive while the job posts;
    // the queued call checks again on the owner's thread, where cancellation happens.
    auto postIfCurrent = [self, weakSlot, generation, flag](std::function<void()> call, bool last) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakSlot, generation, flag, last, call = std::move(call)]() {
                const auto current = weakSlot.lock();
                if (!self || !current || flag->load() || current->generation != generation)
                    return;
                // Cleared before the call, since a delivery may start the next job on this slot,
                // and clearing afterwards would wipe that job's pending mark.
                if (last)
                    current->pending = false;
                call();
            },
            Qt::QueuedConnection);
    };
    auto job = [flag, postIfCurrent, runner = std::move(runner)]() {
        workerthreads::lowerThisThread();
        if (flag->load())
            return;
        // Holds postIfCurrent by reference, so the work must not keep post after it returns.
        const Post post = [&postIfCurrent](std::function<void()> call) {
            postIfCurrent(std::move(call), false);
        };
        std::function<void()> deliver = runner(*flag, post);
        if (flag->load())
            return;
        postIfCurrent(std::move(deliver), true);
    };
    auto start = [this, flag, job = std::move(job)]() mutable {
        QFuture<void> future
            = QtConcurrent::run(m_pool ? m_pool.get() : &sharedPool(), std::move(job));
        m_running.push_back({std::move(future), flag});
    };
    if (g_holding) {
        g_held.push_back({this, std::move(start)});
        return;
    }
    start();
}

void DocumentJobs::cancelAll()
{
    for (Running& job : m_running)
        job.flag->store(true);
}

void DocumentJobs::waitForAll()
{
    for (Running& job : m_running)
        job.future.waitForFinished();
    m_running.clear();
}

int DocumentJobs::runningCount() const
{
    int n = 0;
    // A cancelled job counts until its worker returns; a held one is not in this list yet.
    for (const Running& job : m_running)
        if (!job.future.isFinished())
            ++n;
    return n;
}

void DocumentJobs::pruneFinished()
{
    std::erase_if(m_running, [](const Running& job) { return job.future.isFinished(); });
}

DocumentJobs::Slot::Slot(DocumentJobs& jobs)
    : m_jobs(&jobs)
    , m_state(std::make_shared<SlotState>())
{
}

DocumentJobs::Slot::~Slot() { cancel(); }

void DocumentJobs::Slot::cancel()
{
    if (m_state->flag)
        m_state->flag->store(true);
    m_state->pending = false;
}

bool DocumentJobs::Slot::isRunning() const
{
    // cancelAll sets only the flags and leaves pending standing, so the flag is tested too.
    return m_state->pending && m_state->flag && !m_state->flag->load();
}
