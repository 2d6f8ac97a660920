#include "sound/FreedMemory.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <utility>

#include <malloc.h>

namespace freedmemory {

namespace {

// The program's one account of the frees under way; its own lock.
struct Account {
    std::mutex mutex;
    int underWay = 0;
    bool wanted = false;
    std::atomic<uint64_t> ended {0};
};

Account& account()
{
    static Account account;
    return account;
}

void startReturn()
{
    QThreadPool::globalInstance()->start([] {
        malloc_trim(0);
        account().ended.fetch_add(1);
    });
}

} // namespace

Freeing::Freeing()
{
    std::lock_guard lock(account().mutex);
    ++account().underWay;
}

Freeing::Freeing(const Freeing&)
    : Freeing()
{
}

Freeing::~Freeing()
{
    bool last = false;
    {
        std::lock_guard lock(account().mutex);
        last = --account().underWay == 0 && std::exchange(account().wanted, false);
    }
    if (last)
        startReturn();
}

void giveBack()
{
    {
        std::lock_guard lock(account().mutex);
        if (account().underWay > 0) {
            account().wanted = true;
            return;
        }
    }
    startReturn();
}

uint64_t returnsEnded()
{
    return account().ended.load();
}

} // namespace freedmemory
