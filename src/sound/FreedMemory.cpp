#include "sound/FreedMemory.h"
#include "sound/WorkerThreads.h"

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

// Set once the account has ended, as the program's statics end: a return asked for after that
// is not made (the process is going), and the account is not touched again. Trivially destroyed,
// so it still answers while the statics end.
constinit std::atomic<bool> g_ended {false};

// The program's one account of the frees under way, its own lock, and the thread of its returns:
// a return of a gigabyte takes a while, and Qt's shared pool serves work the window's thread waits
// for (an image scaled as it is drawn).
struct Account {
    std::mutex mutex;
    int underWay = 0;
    bool wanted = false;
    std::atomic<uint64_t> ended {0};
    QThreadPool returns;

    Account() { returns.setMaxThreadCount(1); }
    ~Account()
    {
        returns.waitForDone();
        g_ended.store(true);
    }
};

Account& account()
{
    static Account account;
    return account;
}

void startReturn()
{
    if (g_ended.load())
        return;
    account().returns.start([] {
        workerthreads::lowerThisThread();
#ifndef SONVEXA_HEAP_IS_SANITIZERS
        malloc_trim(0);
#endif
        account().ended.fetch_add(1);
    });
}

} // namespace

void makeAccount()
{
    account();
}

Freeing::Freeing()
{
    if (g_ended.load())
        return;
    std::lock_guard lock(account().mutex);
    ++account().underWay;
}

Freeing::Freeing(const Freeing&)
    : Freeing()
{
}

Freeing::~Freeing()
{
    if (g_ended.load())
        return;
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
    if (g_ended.load())
        return;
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
    return g_ended.load() ? 0 : account().ended.load();
}

void waitForReturns()
{
    if (!g_ended.load())
        account().returns.waitForDone();
}

} // namespace freedmemory
