// The plan cache hands out the plans FFTW's estimate picks: a plan chosen by timing could differ
// between two runs on a busy machine and change the last bits of every spectrum.

#include "sound/FFTSetupCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string describe(const fftwf_plan_s* plan)
{
    char* text = fftwf_sprint_plan(const_cast<fftwf_plan>(plan));
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

std::string estimatedPlan(int size)
{
    std::lock_guard lock(FFTSetupCache::plannerMutex());
    FFTWBuffer<float> in {size_t(size)};
    FFTWBuffer<fftwf_complex> out {size_t(size) / 2 + 1};
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in.data(), out.data(), FFTW_ESTIMATE);
    const std::string s = describe(plan);
    fftwf_destroy_plan(plan);
    return s;
}

} // namespace

TEST(FFTSetupCache, PlansDoNotDependOnTiming)
{
    for (int size : {256, 1024, 8192, 1 << 17}) {
        SCOPED_TRACE(size);
        const auto plan = FFTSetupCache::realForward(size);
        const std::string cached = describe(plan.get());
        EXPECT_FALSE(cached.empty());
        EXPECT_EQ(cached, estimatedPlan(size));
    }
}
