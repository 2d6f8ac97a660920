#include "sound/FreedMemory.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <utility>

#include <malloc.h>

// Under AddressSanitizer the heap is the sanitizer's: the C library's trim would walk an arena
// that was never set up.
#if defined(__SANITIZE_ADDRESS__)
#define SONVEXA_HEAP_IS_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONVEXA_HEAP_IS_SANITIZERS 1
#endif
#endif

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

// A thread of its own: a return of a gigabyte takes a while, and Qt's shared pool serves work the
// window's thread waits for (an image scaled as it is drawn).
QThreadPool& returns()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

void startReturn()
{
    returns().start([] {
#ifndef SONVEXA_HEAP_IS_SANITIZERS
        malloc_trim(0);
#endif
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

void waitForReturns()
{
    returns().waitForDone();
}

} // namespace freedmemory
