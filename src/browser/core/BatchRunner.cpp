#include "browser/core/BatchRunner.h"

#include "browser/core/BatchAdmission.h"
#include "sound/AtomicFile.h"
#include "sound/WorkerThreads.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <algorithm>
#include <deque>
#include <optional>
#include <future>
#include <mutex>
#include <set>

struct BatchRunner::RunState {
    // Guarded: the workers post back to it, and the queued calls check that it is still there.
    QPointer<BatchRunner> runner;
    QThreadPool* pool = nullptr;
    uint64_t generation = 0;
    Task task;
    MemoryEstimate estimate;
    std::atomic<bool> cancel {false};
    // The run's saves read each folder once for stale temporaries, not once per file they write.
    atomicfile::TemporarySweep temporaries;

    std::mutex alertMutex;
    std::set<QString> raisedAlerts;

    // The recordings not started yet, in list order, and what is in flight; guarded by queueMutex.
    struct Pending {
        int index;
        QString path;
    };
    std::mutex queueMutex;
    std::deque<Pending> queue;
    BatchAdmission admission {0, 1};
    // The estimate of the recording at the head of the queue, once made.
    std::optional<int64_t> headBytes;
};

BatchRunner::BatchRunner(QObject* parent)
    : QObject(parent)
    , m_threads(std::max(1, QThread::idealThreadCount()))
    , m_budget(BatchAdmission::defaultBudget())
    , m_estimate(&BatchAdmission::estimatedBytes)
{
    qRegisterMetaType<BatchSummary>();
    m_pool.setMaxThreadCount(m_threads);
}

BatchRunner::~BatchRunner()
{
    if (m_state)
        m_state->cancel.store(true);
    m_pool.waitForDone();
}

void BatchRunner::setMaxThreadCount(int count)
{
    m_threads = std::max(1, count);
    m_pool.setMaxThreadCount(m_threads);
}

bool BatchRunner::start(const QStringList& paths, Task task)
{
    if (m_running)
        return false;
    const uint64_t generation = ++m_generation;
    m_summary = BatchSummary();
    m_summary.selected = int(paths.size());
    m_paths = paths;
    m_reports.clear();
    m_remaining = int(paths.size());
    m_running = true;
    if (paths.isEmpty()) {
        m_running = false;
        QMetaObject::invokeMethod(
            this, [this, summary = m_summary]() { emit finished(summary); }, Qt::QueuedConnection);
        return true;
    }

    m_state = std::make_shared<RunState>();
    m_state->runner = this;
    m_state->pool = &m_pool;
    m_state->generation = generation;
    m_state->task = std::move(task);
    m_state->estimate = m_estimate;
    m_state->admission = BatchAdmission(m_budget, m_threads);
    for (int i = 0; i < paths.size(); ++i)
        m_state->queue.push_back({i, paths[i]});
    pump(m_state);
    return true;
}

// Starts the recordings at the head of the queue that the admission lets in. Called on the main
// thread when a run starts and on a worker each time a recording has finished.
void BatchRunner::pump(const std::shared_ptr<RunState>& state)
{
    std::lock_guard lock(state->queueMutex);
    while (!state->queue.empty()) {
        // A cancelled run only drains the queue: those tasks return at once and need no memory.
        if (!state->headBytes)
            state->headBytes = state->cancel.load() ? 0 : state->estimate(state->queue.front().path);
        const int64_t bytes = *state->headBytes;
        if (!state->admission.tryAdmit(bytes))
            return;
        const RunState::Pending next = state->queue.front();
        state->queue.pop_front();
        state->headBytes.reset();
        state->pool->start([state, next, bytes]() {
            workerthreads::lowerThisThread();
            const QPointer<BatchRunner> runner = state->runner;
            // Raised on this worker: the first raise of a key waits for the main thread's alert.
            const AlertOnce alert = [state, runner](const QString& key, const QString& message,
                                        const QString& informative) {
                {
                    std::lock_guard alertLock(state->alertMutex);
                    if (!state->raisedAlerts.insert(key).second)
                        return;
                }
                auto shown = std::make_shared<std::promise<void>>();
                std::future<void> dismissed = shown->get_future();
                QMetaObject::invokeMethod(
                    runner.data(),
                    [runner, shown, message, informative]() {
                        if (runner)
                            runner->present(message, informative);
                        shown->set_value();
                    },
                    Qt::QueuedConnection);
                // Polled, so that a cancelled run or a closing window never leaves a worker waiting.
                while (dismissed.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                    if (state->cancel.load())
                        return;
                }
            };
            RecordingOutcome outcome;
            if (state->cancel.load())
                outcome.cancelled = true;
            else {
                const atomicfile::SweepInUse sweep(state->temporaries);
                outcome = state->task(next.path, state->cancel, alert);
            }
            {
                std::lock_guard lock(state->queueMutex);
                state->admission.release(bytes);
            }
            const uint64_t generation = state->generation;
            QMetaObject::invokeMethod(
                runner.data(),
                [runner, generation, index = next.index, outcome]() {
                    if (runner)
                        runner->taskDone(generation, index, outcome);
                },
                Qt::QueuedConnection);
            pump(state);
        });
    }
}

void BatchRunner::cancel()
{
    if (m_state)
        m_state->cancel.store(true);
}

void BatchRunner::taskDone(uint64_t generation, int index, const RecordingOutcome& outcome)
{
    if (generation != m_generation || !m_running)
        return;
    if (outcome.beep)
        emit beepRequested();
    if (!outcome.cancelled) {
        if (outcome.loaded) {
            if (!outcome.failed) {
                m_summary.totalCalls += outcome.calls;
                m_summary.filesWithCalls += outcome.calls > 0 ? 1 : 0;
            }
            m_summary.failures += outcome.failed ? 1 : 0;
            emit progressStepped(++m_summary.steps);
        } else {
            ++m_summary.unreadable;
        }
        if (!outcome.problem.isEmpty() || !outcome.notes.isEmpty() || !outcome.trashed.empty()
            || outcome.thresholdBelowNoiseDb > 0)
            m_reports.emplace_back(index, outcome);
    }
    if (--m_remaining > 0)
        return;
    m_running = false;
    m_summary.cancelled = m_state && m_state->cancel.load();
    std::sort(m_reports.begin(), m_reports.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [i, reported] : m_reports)
        m_summary.reports.push_back({QFileInfo(m_paths.value(i)).fileName(), std::move(reported)});
    m_reports.clear();
    emit finished(m_summary);
}

void BatchRunner::present(const QString& message, const QString& informativeText)
{
    if (m_presenter)
        m_presenter(message, informativeText);
    else
        qWarning().noquote() << message << informativeText;
}
