/*
 * Makes three FFTW plans, each on the first call of its getter, and returns the same handle
 * afterwards. The function-local statics make concurrent first calls wait for one initialisation,
 * while makeOnce guards the planner against other users of the same lock. A failed plan throws and
 * leaves its static unset, so the next call tries again.
 */
#include "tools/core/TransformPlans.h"

#include "sound/FFTSetupCache.h"

#include <mutex>
#include <stdexcept>

namespace transformplans {
namespace {

// FFTW's planner is not thread-safe: every plan is made under the one planner lock.
template <typename Make>
fftwf_plan makeOnce(Make make)
{
    std::lock_guard lock(FFTSetupCache::plannerMutex());
    fftwf_plan plan = make();
    if (!plan)
        throw std::runtime_error("FFTW could not plan a block filter transform");
    return plan;
}

} // namespace

fftwf_plan inverseReal2048()
{
    static const fftwf_plan plan = makeOnce([] {
        // FFTW_MEASURE overwrites the arrays while timing, so scratch buffers are used; 2048 / 2 +
        // 1 = 1025 bins.
        FFTWBuffer<fftwf_complex> in {1025};
        FFTWBuffer<float> out {2048};
        return fftwf_plan_dft_c2r_1d(2048, in.data(), out.data(), FFTW_MEASURE);
    });
    return plan;
}

fftwf_plan dct2_1024()
{
    static const fftwf_plan plan = makeOnce([] {
        FFTWBuffer<float> in {1024};
        FFTWBuffer<float> out {1024};
        return fftwf_plan_r2r_1d(1024, in.data(), out.data(), FFTW_REDFT10, FFTW_MEASURE);
    });
    return plan;
}

fftwf_plan dct3_1024()
{
    static const fftwf_plan plan = makeOnce([] {
        FFTWBuffer<float> in {1024};
        FFTWBuffer<float> out {1024};
        return fftwf_plan_r2r_1d(1024, in.data(), out.data(), FFTW_REDFT01, FFTW_MEASURE);
    });
    return plan;
}

} // namespace transformplans
