/*
 * Reserves the whole buffer in one allocation and, on Linux, asks for huge pages before anything
 * is written, so that the zero fill is the first touch of the new pages.
 */
#include "sound/SampleBuffers.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace samplebuffers {

std::vector<float> withRoomFor(int64_t count)
{
    std::vector<float> samples;
    samples.reserve(size_t(count));
#ifdef __linux__
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<uintptr_t>(samples.data());
    const uintptr_t end = begin + size_t(count) * sizeof(float);
    // Only whole huge pages inside the buffer are advised: from 3 MiB to 9 MiB the start rounds up
    // to 4 MiB and the 5 MiB left are cut to 4 MiB.
    const uintptr_t alignedBegin = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (end > alignedBegin + kHugePage)
        madvise(reinterpret_cast<void*>(alignedBegin), (end - alignedBegin) & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return samples;
}

std::vector<float> zeroed(int64_t count)
{
    std::vector<float> samples = withRoomFor(count);
    samples.resize(size_t(count), 0.0f);
    return samples;
}

} // namespace samplebuffers
