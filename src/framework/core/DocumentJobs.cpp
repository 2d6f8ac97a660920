#include "framework/core/DocumentJobs.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

DocumentJobs::DocumentJobs(QObject* parent)
    : QObject(parent)
{
}

DocumentJobs::~DocumentJobs()
{
    cancelAll();
    waitForAll();
}

void DocumentJobs::launch(int kind, std::shared_ptr<CancelFlag> flag, Runner runner)
{
    Slot& slot = m_slots[kind];
    if (slot.flag)
        slot.flag->store(true);
    slot.flag = flag;
    const uint64_t generation = ++slot.generation;
    pruneFinished();

    QPointer<DocumentJobs> self(this);
    m_futures.push_back(
        QtConcurrent::run([self, kind, generation, flag, runner = std::move(runner)]() {
            if (flag->load())
                return;
            std::function<void()> deliver = runner(flag);
            if (flag->load())
                return;
            // The owner waits for every job before it goes away, so `self` is alive while we post;
            // the queued call checks again on the owner's thread, where cancellation happens.
            QMetaObject::invokeMethod(
                self.data(),
                [self, kind, generation, flag, deliver = std::move(deliver)]() {
                    if (!self || flag->load())
                        return;
                    auto it = self->m_slots.find(kind);
                    if (it == self->m_slots.end() || it->second.generation != generation)
                        return;
                    deliver();
                },
                Qt::QueuedConnection);
        }));
}

void DocumentJobs::cancel(int kind)
{
    auto it = m_slots.find(kind);
    if (it != m_slots.end() && it->second.flag)
        it->second.flag->store(true);
}

void DocumentJobs::cancelAll()
{
    for (auto& [kind, slot] : m_slots)
        if (slot.flag)
            slot.flag->store(true);
}

void DocumentJobs::waitForAll()
{
    for (QFuture<void>& future : m_futures)
        future.waitForFinished();
    m_futures.clear();
}

int DocumentJobs::runningCount() const
{
    int n = 0;
    for (const QFuture<void>& future : m_futures)
        if (!future.isFinished())
            ++n;
    return n;
}

uint64_t DocumentJobs::generation(int kind) const
{
    auto it = m_slots.find(kind);
    return it == m_slots.end() ? 0 : it->second.generation;
}

void DocumentJobs::pruneFinished()
{
    std::erase_if(m_futures, [](const QFuture<void>& f) { return f.isFinished(); });
}
