#include "sound/FFTSetupCache.h"

#include <map>
#include <stdexcept>

std::mutex& FFTSetupCache::plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

// Caller holds the planner mutex. Plans are estimated, never measured: a measured plan is picked by
// timing, so on a busy machine two runs could pick different algorithms whose results differ in the
// last bits, and the same sound would give sonagrams (and classifier images) a grey level apart.
fftwf_plan makePlan(int size)
{
    FFTWBuffer<float> in{size_t(size)};
    FFTWBuffer<fftwf_complex> out{size_t(size) / 2 + 1};
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in.data(), out.data(), FFTW_ESTIMATE);
    if (!plan)
        throw std::runtime_error("FFTW could not plan a real FFT of " + std::to_string(size) + " points");
    return plan;
}

} // namespace

std::shared_ptr<const fftwf_plan_s> FFTSetupCache::realForward(int size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("real FFT size must be a power of two of at least 2");

    // A replaced large plan is released after the lock: its deleter takes the lock itself.
    std::shared_ptr<const fftwf_plan_s> replaced;
    std::lock_guard lock(plannerMutex());
    if (size > largestCachedSize) {
        // The last large plan stays while it is asked for again (a spectrum window updating the
        // same long selection); another size replaces it. Never destroyed at exit.
        static auto* lastLarge = new std::shared_ptr<const fftwf_plan_s>();
        static int lastLargeSize = 0;
        if (*lastLarge && lastLargeSize == size)
            return *lastLarge;
        replaced = std::move(*lastLarge);
        *lastLarge = std::shared_ptr<const fftwf_plan_s>(makePlan(size), [](const fftwf_plan_s* plan) {
            std::lock_guard destroyLock(plannerMutex());
            fftwf_destroy_plan(const_cast<fftwf_plan>(plan));
        });
        lastLargeSize = size;
        return *lastLarge;
    }
    // Cached plans are never destroyed: a handle may be in use on any thread until exit.
    static std::map<int, std::shared_ptr<const fftwf_plan_s>> cache;
    auto& entry = cache[size];
    if (!entry)
        entry = std::shared_ptr<const fftwf_plan_s>(makePlan(size), [](const fftwf_plan_s*) {});
    return entry;
}
