#pragma once
// What every benchmark prepares before its timed loop, so that the loop measures the work and not
// the first-use cost of process-wide caches.

#include "sound/FFTSetupCache.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace benchsupport {

// Makes (and keeps for the caller's scope) the FFT plans of the given sizes: FFTW's planner is
// slow and runs once per size, on first use.
inline std::vector<std::shared_ptr<const fftwf_plan_s>> preparedPlans(std::initializer_list<int> sizes)
{
    std::vector<std::shared_ptr<const fftwf_plan_s>> plans;
    for (int size : sizes)
        plans.push_back(FFTSetupCache::realForward(size));
    return plans;
}

} // namespace benchsupport
