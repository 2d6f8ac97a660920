#include "calls/CallsDisposal.h"
#include "calls/CallTableModel.h"
#include "sound/FreedMemory.h"

#include "support/BusySharedPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::vector<CallMeasurements> plainCalls(int count)
{
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i)
        calls.emplace_back(CallMeasurements::Values {{QStringLiteral("Size"), float(i)}}, i + 1,
            QString(), 0.0f, 0.0f, std::nullopt);
    return calls;
}

} // namespace

// The calls a model lets go are freed even while Qt's shared pool is busy: a copy of a call's
// values that shared them with the freed call is then their only holder.
TEST(CallsFreedOffTheSharedPool, RowsRemovedAndTheModelsOwnList)
{
    testsupport::BusySharedPool busy;

    CallTableModel model;
    model.setCalls(plainCalls(1200));
    const CallMeasurements::Values removed = model.calls()[10].callData;
    const CallMeasurements::Values kept = model.calls()[1150].callData;
    QList<int> rows;
    for (int r = 0; r < 1100; ++r)
        rows << r;
    model.removeRows(rows);
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(removed.isDetached());
    EXPECT_FALSE(kept.isDetached());

    auto gone = std::make_unique<CallTableModel>();
    gone->setCalls(plainCalls(1200));
    const CallMeasurements::Values last = gone->calls()[0].callData;
    gone.reset();
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(last.isDetached());
}

namespace {

// Counts the frees of it that ran on the thread that handed it over.
struct FreedWhere {
    std::shared_ptr<std::atomic<int>> onTheCallersThread;
    std::thread::id caller = std::this_thread::get_id();
    explicit FreedWhere(std::shared_ptr<std::atomic<int>> count)
        : onTheCallersThread(std::move(count))
    {
    }
    FreedWhere(FreedWhere&&) = default;
    ~FreedWhere()
    {
        // A moved-from one holds nothing.
        if (onTheCallersThread && std::this_thread::get_id() == caller)
            ++*onTheCallersThread;
    }
};

} // namespace

// Every free handed over runs on a thread of the disposal, also one that a disposal thread takes
// at once and ends before the hand-over has returned: the caller keeps no holder of it that could
// turn out to be the last.
TEST(CallsFreedOffTheCallersThread, EveryFreeRunsOnAThreadOfTheDisposal)
{
    auto onTheCallersThread = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 20000; ++i)
        CallsDisposal::shared().dispose(FreedWhere(onTheCallersThread));
    CallsDisposal::shared().waitForDone();
    EXPECT_EQ(onTheCallersThread->load(), 0);
}

namespace {

// A free that ends only once the program's end has passed a given point.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};
Gate* g_endGate = nullptr;

void openEndGate()
{
    {
        std::lock_guard lock(g_endGate->mutex);
        g_endGate->open = true;
    }
    g_endGate->changed.notify_all();
}

struct HeldFree {
    std::shared_ptr<int> marker = std::make_shared<int>(0);
    ~HeldFree()
    {
        if (!marker)
            return; // moved from
        std::unique_lock lock(g_endGate->mutex);
        g_endGate->changed.wait(lock, [] { return g_endGate->open; });
    }
    HeldFree() = default;
    HeldFree(HeldFree&&) = default;
};

// The program's end, in a process of its own, as a quit finds it: a free handed to the disposal
// still runs, the memory of an earlier free was given back before and a return is wanted after
// this one. The free ends only after the statics made after the earlier return have ended.
[[noreturn]] void endWhileAFreeRuns()
{
    CallsDisposal::shared().dispose(std::vector<int>(100));
    CallsDisposal::shared().waitForDone();
    // Registered before the return below: run at the end after what that return makes has gone.
    g_endGate = new Gate;
    std::atexit(openEndGate);
    freedmemory::giveBack();
    freedmemory::waitForReturns();
    CallsDisposal::shared().dispose(HeldFree());
    freedmemory::giveBack();
    std::fprintf(stderr, "ending\n");
    std::exit(0);
}

} // namespace

// The last free of many calls ends while the program's statics end, after the earlier return of
// freed memory: the program still ends cleanly, without a return started on a thread already gone.
TEST(FreesAtTheProgramsEnd, TheLastFreeEndsAfterAnEarlierReturn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileAFreeRuns(), ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("ending"),
            ::testing::Not(::testing::HasSubstr("QThread"))));
}
