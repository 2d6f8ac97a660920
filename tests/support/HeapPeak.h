#pragma once
// The most memory a piece of work holds at once. Under AddressSanitizer the heap's own hooks count
// the bytes asked for and given back (its quarantine and shadow would swell the resident size);
// elsewhere the work runs in a child process whose peak resident size is read from the kernel.
// Main thread; the work must not need other threads of the process (a child has none).

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONVEXA_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SONVEXA_HEAP_HOOKS 1
#endif

#ifdef SONVEXA_HEAP_HOOKS
#include <sanitizer/allocator_interface.h>
#else
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace heappeak {

#ifdef SONVEXA_HEAP_HOOKS
namespace detail {
inline std::atomic<bool> counting {false};
inline std::atomic<int64_t> live {0};
inline std::atomic<int64_t> peak {0};

inline void onMalloc(const volatile void*, size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const int64_t now = live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) { }
}

inline void onFree(const volatile void* p)
{
    if (!counting.load(std::memory_order_relaxed) || !p)
        return;
    // Blocks from before the count began are given back too: the live count may go below 0.
    live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
        std::memory_order_relaxed);
}
} // namespace detail

// Bytes of the heap held at once by `work` beyond what was held when it began.
inline int64_t rise(const std::function<void()>& work)
{
    static const bool installed
        = __sanitizer_install_malloc_and_free_hooks(&detail::onMalloc, &detail::onFree) != 0;
    if (!installed)
        return -1;
    detail::live = 0;
    detail::peak = 0;
    detail::counting = true;
    work();
    detail::counting = false;
    return detail::peak.load();
}
#else
namespace detail {
inline int64_t statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return 0;
}
} // namespace detail

// Bytes of resident memory held at once by `work` beyond the resident size when it began; -1 when
// it cannot be measured.
inline int64_t rise(const std::function<void()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Resets the peak to the size now.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const int64_t before = detail::statusBytes("VmRSS");
        work();
        const int64_t grown = detail::statusBytes("VmHWM") - before;
        [[maybe_unused]] const auto n = write(fds[1], &grown, sizeof grown);
        _exit(0);
    }
    close(fds[1]);
    int64_t grown = -1;
    if (child < 0 || read(fds[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return grown;
}
#endif

} // namespace heappeak
