#include "browser/core/BatchRunner.h"

#include <QDebug>
#include <QThread>

#include <chrono>
#include <future>
#include <mutex>
#include <set>

struct BatchRunner::RunState {
    std::atomic<bool> cancel {false};
    std::mutex mutex;
    std::set<QString> raisedAlerts;
};

BatchRunner::BatchRunner(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<BatchSummary>();
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

BatchRunner::~BatchRunner()
{
    if (m_state)
        m_state->cancel.store(true);
    m_pool.waitForDone();
}

void BatchRunner::setMaxThreadCount(int count)
{
    m_pool.setMaxThreadCount(std::max(1, count));
}

bool BatchRunner::start(const QStringList& paths, Task task)
{
    if (m_running)
        return false;
    m_state = std::make_shared<RunState>();
    const uint64_t generation = ++m_generation;
    m_summary = BatchSummary();
    m_summary.selected = int(paths.size());
    m_remaining = int(paths.size());
    m_running = true;
    if (paths.isEmpty()) {
        m_running = false;
        QMetaObject::invokeMethod(
            this, [this, summary = m_summary]() { emit finished(summary); }, Qt::QueuedConnection);
        return true;
    }

    auto sharedTask = std::make_shared<Task>(std::move(task));
    for (const QString& path : paths) {
        std::shared_ptr<RunState> state = m_state;
        m_pool.start([this, path, generation, state, sharedTask]() {
            // Raised on this worker: the first raise of a key waits for the main thread's alert.
            const AlertOnce alert = [this, state](const QString& key, const QString& message,
                                        const QString& informative) {
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->raisedAlerts.insert(key).second)
                        return;
                }
                auto shown = std::make_shared<std::promise<void>>();
                std::future<void> dismissed = shown->get_future();
                QMetaObject::invokeMethod(
                    this,
                    [this, shown, message, informative]() {
                        present(message, informative);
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
            else
                outcome = (*sharedTask)(path, state->cancel, alert);
            QMetaObject::invokeMethod(
                this, [this, generation, outcome]() { taskDone(generation, outcome); },
                Qt::QueuedConnection);
        });
    }
    return true;
}

void BatchRunner::cancel()
{
    if (m_state)
        m_state->cancel.store(true);
}

void BatchRunner::taskDone(uint64_t generation, const RecordingOutcome& outcome)
{
    if (generation != m_generation || !m_running)
        return;
    if (outcome.beep)
        emit beepRequested();
    if (outcome.loaded && !outcome.cancelled) {
        m_summary.totalCalls += outcome.calls;
        m_summary.filesWithCalls += outcome.calls > 0 ? 1 : 0;
        m_summary.failures += outcome.failed ? 1 : 0;
        emit progressStepped(++m_summary.steps);
    }
    if (--m_remaining > 0)
        return;
    m_running = false;
    m_summary.cancelled = m_state && m_state->cancel.load();
    emit finished(m_summary);
}

void BatchRunner::present(const QString& message, const QString& informativeText)
{
    if (m_presenter)
        m_presenter(message, informativeText);
    else
        qWarning().noquote() << message << informativeText;
}
