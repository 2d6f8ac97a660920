#include "app/core/SharedCalls.h"

#include "sound/FreedMemory.h"

#include <QThreadPool>

#include <atomic>
#include <utility>

namespace sharedcalls {

SharedCalls make(std::optional<std::vector<CallMeasurements>> calls)
{
    return std::make_shared<std::optional<std::vector<CallMeasurements>>>(std::move(calls));
}

const std::vector<CallMeasurements>& list(const SharedCalls& calls)
{
    static const std::vector<CallMeasurements> none;
    return calls && *calls ? **calls : none;
}

std::optional<std::vector<CallMeasurements>> take(SharedCalls calls)
{
    if (!calls)
        return std::nullopt;
    // Every version is made by make() as a changeable object: with no other holder left, nobody
    // can see it change.
    if (calls.use_count() == 1) {
        // The last other holder may have let go on another thread: its reads happen before
        // the move.
        std::atomic_thread_fence(std::memory_order_acquire);
        return std::move(const_cast<std::optional<std::vector<CallMeasurements>>&>(*calls));
    }
    return *calls;
}

void release(SharedCalls calls)
{
    if (!calls || calls.use_count() > 1 || !*calls || (*calls)->size() < 1000)
        return;
    QThreadPool::globalInstance()->start(
        [held = std::move(calls), freeing = freedmemory::Freeing()]() mutable { held.reset(); });
}

} // namespace sharedcalls
