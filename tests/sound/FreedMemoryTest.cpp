// Memory freed in bulk is given back to the system once the frees under way have ended: a return
// asked for while a free is held on another thread waits for that free, however often it is asked
// for, and one asked for with no free under way comes at once.
#include "sound/FreedMemory.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

TEST(FreedMemory, IsGivenBackOnceTheFreesUnderWayHaveEnded)
{
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool go = false;
    };
    auto held = std::make_shared<Held>();
    QThreadPool freeing;
    freeing.start([held, mark = freedmemory::Freeing()] {
        std::unique_lock lock(held->mutex);
        held->changed.wait(lock, [&held] { return held->go; });
    });
    const uint64_t before = freedmemory::returnsEnded();
    freedmemory::giveBack();
    freedmemory::giveBack();
    // A return started now would have ended by now.
    freedmemory::waitForReturns();
    EXPECT_EQ(freedmemory::returnsEnded(), before) << "given back while a free was under way";

    {
        std::lock_guard lock(held->mutex);
        held->go = true;
    }
    held->changed.notify_all();
    freeing.waitForDone();
    freedmemory::waitForReturns();
    EXPECT_EQ(freedmemory::returnsEnded(), before + 1);

    freedmemory::giveBack();
    freedmemory::waitForReturns();
    EXPECT_EQ(freedmemory::returnsEnded(), before + 2);
}
