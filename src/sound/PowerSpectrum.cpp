#include "sound/PowerSpectrum.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

int floorPowerOfTwo(int n)
{
    return n < 2 ? 0 : int(std::bit_floor(unsigned(n)));
}

// The level loops are written once over GCC/Clang vector types of W lanes and compiled twice on
// x86-64: 4 lanes for the baseline instruction set, 8 lanes for AVX2 and (the one-pass grey kernel)
// 16 for AVX-512, chosen once at run time.
// Elsewhere (NEON) the 4-lane form serves. The helpers are always inlined, so no vector value
// crosses a call boundary.
#define SONVEXA_INLINE inline __attribute__((always_inline))
// GCC notes that 32-byte vectors would be passed differently without AVX; none is ever passed.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int W>
struct VectorTypes;
template <>
struct VectorTypes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint8_t Bytes __attribute__((vector_size(16))); // the bytes of an I
    typedef uint8_t B __attribute__((vector_size(4)));      // one byte per lane
};
template <>
struct VectorTypes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint8_t Bytes __attribute__((vector_size(32)));
    typedef uint8_t B __attribute__((vector_size(8)));
};
template <>
struct VectorTypes<16> {
    typedef float F __attribute__((vector_size(64)));
    typedef int32_t I __attribute__((vector_size(64)));
    typedef uint8_t Bytes __attribute__((vector_size(64)));
    typedef uint8_t B __attribute__((vector_size(16)));
};

template <int W>
struct Lanes {
    using F = typename VectorTypes<W>::F;
    using I = typename VectorTypes<W>::I;

    static SONVEXA_INLINE F load(const float* p)
    {
        F v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static SONVEXA_INLINE void store(float* p, F v) { std::memcpy(p, &v, sizeof v); }
    static SONVEXA_INLINE F splat(float x) { return F{} + x; }
    static SONVEXA_INLINE I asInt(F v)
    {
        I i;
        std::memcpy(&i, &v, sizeof i);
        return i;
    }
    static SONVEXA_INLINE F asFloat(I i)
    {
        F v;
        std::memcpy(&v, &i, sizeof v);
        return v;
    }
    // a in the lanes whose mask is all ones, b elsewhere.
    static SONVEXA_INLINE F where(I mask, F a, F b) { return asFloat((asInt(a) & mask) | (asInt(b) & ~mask)); }
    static SONVEXA_INLINE F real(F a, F b)
    {
        if constexpr (W == 16)
            return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        else if constexpr (W == 8)
            return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        else
            return __builtin_shufflevector(a, b, 0, 2, 4, 6);
    }
    static SONVEXA_INLINE F imaginary(F a, F b)
    {
        if constexpr (W == 16)
            return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        else if constexpr (W == 8)
            return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        else
            return __builtin_shufflevector(a, b, 1, 3, 5, 7);
    }

    // 20·log10(p) for positive finite normal p, to a few units in the last place of float: the
    // exponent and a mantissa in [√½, √2) through ln m = 2·atanh((m − 1)/(m + 1)) as an odd series.
    static SONVEXA_INLINE F decibels(F p)
    {
        const I bits = asInt(p);
        I exponent = ((bits >> 23) & 0xff) - 127;
        F m = asFloat((bits & 0x007fffff) | 0x3f800000);
        const I big = m > splat(1.41421356f);
        m = where(big, m * 0.5f, m);
        exponent -= big; // big is −1 where halved
        const F t = (m - 1.0f) / (m + 1.0f);
        const F t2 = t * t;
        F series = splat(1.0f / 11.0f);
        series = series * t2 + 1.0f / 9.0f;
        series = series * t2 + 1.0f / 7.0f;
        series = series * t2 + 1.0f / 5.0f;
        series = series * t2 + 1.0f / 3.0f;
        series = series * t2 + 1.0f;
        const F lnM = 2.0f * t * series;
        const F e = __builtin_convertvector(exponent, F);
        constexpr float ln2 = 0.693147180559945309f;
        constexpr float dbPerNeper = 8.68588963806503655f; // 20 / ln 10
        return (e * ln2 + lnM) * dbPerNeper;
    }

    // p = (re·scale)² + (im·scale)² + floor of the W bins at `interleaved`; lanes whose p is NaN
    // or infinite are marked in `notFinite`.
    static SONVEXA_INLINE F power(const float* interleaved, float scale, float floor, I& notFinite)
    {
        const F a = load(interleaved);
        const F b = load(interleaved + W);
        const F re = real(a, b) * scale;
        const F im = imaginary(a, b) * scale;
        const F p = re * re + im * im + floor;
        notFinite |= ~(p <= splat(std::numeric_limits<float>::max())); // NaN compares false too
        return p;
    }

    static SONVEXA_INLINE bool anyLane(I mask)
    {
        bool any = false;
        for (int lane = 0; lane < W; ++lane)
            any |= mask[lane] != 0;
        return any;
    }

    // Returns whether any power was NaN or infinite.
    static SONVEXA_INLINE bool powerLevels(const float* interleaved, int count, float scale, float floor,
                                           float* levels)
    {
        I notFinite{};
        for (int k = 0; k < count; k += W) {
            const F p = power(interleaved + 2 * k, scale, floor, notFinite);
            const F db = decibels(p);
            if (count - k >= W) {
                store(levels + k, db);
            } else {
                float tail[W];
                store(tail, db);
                std::memcpy(levels + k, tail, sizeof(float) * size_t(count - k));
            }
        }
        return anyLane(notFinite);
    }

    static SONVEXA_INLINE void multiply(const float* a, const float* b, int count, float* out)
    {
        int i = 0;
        for (; i + W <= count; i += W)
            store(out + i, load(a + i) * load(b + i));
        for (; i < count; ++i)
            out[i] = a[i] * b[i];
    }

    // The grey steps with their constants splatted once: `out` is bytes, which may alias the
    // transform, so the loops would otherwise reload them for every vector.
    struct Grey {
        F subtract, multiply, subtractAfter, subtractAfter2;
        explicit Grey(const spectrumkernels::LevelTransform& t)
            : subtract(splat(t.subtract))
            , multiply(splat(t.multiply))
            , subtractAfter(splat(t.subtractAfter))
            , subtractAfter2(splat(t.subtractAfter2))
        {
        }
        // The grey levels of W dB values, each −v truncated toward zero and limited to 0 … 255.
        SONVEXA_INLINE I of(F db) const
        {
            const F v = ((db - subtract) * multiply - subtractAfter) - subtractAfter2;
            F a = -v;
            a = where(a > splat(0.0f), a, splat(0.0f)); // NaN fails the test and becomes 0 (black)
            a = where(a < splat(255.0f), a, splat(255.0f));
            return __builtin_convertvector(a, I);
        }
    };

    // The first `count` of W levels 0 … 255 (all W when count ≥ W) as bytes: the low byte of each
    // lane.
    static SONVEXA_INLINE void storeBytes(uint8_t* out, I whole, int count)
    {
        using Bytes = typename VectorTypes<W>::Bytes;
        using B = typename VectorTypes<W>::B;
        Bytes all;
        std::memcpy(&all, &whole, sizeof all);
        B bytes;
        if constexpr (W == 16)
            bytes = __builtin_shufflevector(all, all, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60);
        else if constexpr (W == 8)
            bytes = __builtin_shufflevector(all, all, 0, 4, 8, 12, 16, 20, 24, 28);
        else
            bytes = __builtin_shufflevector(all, all, 0, 4, 8, 12);
        if (count >= W)
            std::memcpy(out, &bytes, W);
        else
            std::memcpy(out, &bytes, size_t(count));
    }

    static SONVEXA_INLINE void greyLevels(const float* db, int count, const spectrumkernels::LevelTransform& t,
                                          uint8_t* out)
    {
        const Grey grey(t);
        int k = 0;
        for (; k + W <= count; k += W)
            storeBytes(out + k, grey.of(load(db + k)), W);
        for (; k < count; ++k)
            out[k] = spectrumkernels::greyLevel(db[k], t);
    }

    // powerLevels and greyLevels in one pass, without storing the levels. Returns whether any
    // power was NaN or infinite (the caller then takes the two-pass way, which mends those bins).
    static SONVEXA_INLINE bool greyPowerLevels(const float* interleaved, int count, float scale, float floor,
                                               const spectrumkernels::LevelTransform& t, uint8_t* out)
    {
#if defined(__clang__)
        // Clang checks the register barrier below outside the vector target; no contraction
        // across the level does the same there.
#pragma clang fp contract(off)
#endif
        const Grey grey(t);
        I notFinite{};
        for (int k = 0; k < count; k += W) {
            F db = decibels(power(interleaved + 2 * k, scale, floor, notFinite));
            // The level is rounded to float before the grey steps, as when it is stored between
            // two passes: no fused multiply-add may reach across.
#if !defined(__clang__)
            if constexpr (W == 16)
                asm("" : "+v"(db));
            else
                asm("" : "+x"(db));
#endif
            storeBytes(out + k, grey.of(db), count - k);
        }
        return anyLane(notFinite);
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define SONVEXA_AVX2 1
__attribute__((target("avx2,fma"))) bool powerLevelsAvx2(const float* in, int count, float scale, float floor,
                                                         float* levels)
{
    return Lanes<8>::powerLevels(in, count, scale, floor, levels);
}
__attribute__((target("avx2,fma"))) void multiplyAvx2(const float* a, const float* b, int count, float* out)
{
    Lanes<8>::multiply(a, b, count, out);
}
__attribute__((target("avx2,fma"))) void greyLevelsAvx2(const float* db, int count,
                                                        const spectrumkernels::LevelTransform& t, uint8_t* out)
{
    Lanes<8>::greyLevels(db, count, t, out);
}
__attribute__((target("avx2,fma"))) bool greyPowerLevelsAvx2(const float* in, int count, float scale, float floor,
                                                             const spectrumkernels::LevelTransform& t, uint8_t* out)
{
    return Lanes<8>::greyPowerLevels(in, count, scale, floor, t, out);
}
#define SONVEXA_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma")))
SONVEXA_AVX512_TARGET bool greyPowerLevelsAvx512(const float* in, int count, float scale, float floor,
                                                 const spectrumkernels::LevelTransform& t, uint8_t* out)
{
    return Lanes<16>::greyPowerLevels(in, count, scale, floor, t, out);
}
std::atomic<bool> hasAvx2{__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")};
bool cpuHasAvx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
// The renderers' one-pass kernel also runs 16 lanes wide where it can: the same operations in
// the same order, so the same bytes.
std::atomic<bool> hasAvx512{cpuHasAvx512()};
#else
#define SONVEXA_AVX2 0
#endif

} // namespace

namespace spectrumkernels {

void powerLevels(const float* interleaved, int count, float scale, float floor, float* levels)
{
    bool anyNotFinite;
#if SONVEXA_AVX2
    if (hasAvx2)
        anyNotFinite = powerLevelsAvx2(interleaved, count, scale, floor, levels);
    else
#endif
        anyNotFinite = Lanes<4>::powerLevels(interleaved, count, scale, floor, levels);
    if (anyNotFinite) {
        // A NaN or infinite sample: recompute those bins exactly so they stay NaN or +inf.
        for (int k = 0; k < count; ++k) {
            const float re = interleaved[2 * k] * scale;
            const float im = interleaved[2 * k + 1] * scale;
            const float p = re * re + im * im + floor;
            if (!(p <= std::numeric_limits<float>::max()))
                levels[k] = 20.0f * std::log10(p);
        }
    }
}

void multiply(const float* a, const float* b, int count, float* out)
{
#if SONVEXA_AVX2
    if (hasAvx2)
        return multiplyAvx2(a, b, count, out);
#endif
    Lanes<4>::multiply(a, b, count, out);
}

void greyLevels(const float* db, int count, const LevelTransform& t, uint8_t* out)
{
#if SONVEXA_AVX2
    if (hasAvx2)
        return greyLevelsAvx2(db, count, t, out);
#endif
    Lanes<4>::greyLevels(db, count, t, out);
}

void greyPowerLevels(const float* interleaved, int count, float scale, float floor, const LevelTransform& t,
                     uint8_t* out)
{
    bool anyNotFinite;
#if SONVEXA_AVX2
    if (hasAvx512)
        anyNotFinite = greyPowerLevelsAvx512(interleaved, count, scale, floor, t, out);
    else if (hasAvx2)
        anyNotFinite = greyPowerLevelsAvx2(interleaved, count, scale, floor, t, out);
    else
#endif
        anyNotFinite = Lanes<4>::greyPowerLevels(interleaved, count, scale, floor, t, out);
    if (anyNotFinite) {
        std::vector<float> levels(static_cast<size_t>(count));
        powerLevels(interleaved, count, scale, floor, levels.data());
        greyLevels(levels.data(), count, t, out);
    }
}

void useBaselineKernels(bool baseline)
{
#if SONVEXA_AVX2
    hasAvx2 = !baseline && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    hasAvx512 = !baseline && cpuHasAvx512();
#else
    (void)baseline;
#endif
}

} // namespace spectrumkernels

PowerSpectrum::PowerSpectrum(int frameSize)
    : m_size(floorPowerOfTwo(frameSize))
    , m_plan(FFTSetupCache::realForward(m_size))
    , m_input(size_t(m_size))
    , m_output(size_t(m_size) / 2 + 16)
{
}

void PowerSpectrum::loadWindowed(const float* samples, const float* window)
{
    spectrumkernels::multiply(samples, window, m_size, m_input.data());
}

void PowerSpectrum::transformOnly()
{
    fftwf_execute_dft_r2c(const_cast<fftwf_plan>(m_plan.get()), m_input.data(), m_output.data());
}

void PowerSpectrum::computeGrey(const spectrumkernels::LevelTransform& t, uint8_t* grey)
{
    transformOnly();
    spectrumkernels::greyPowerLevels(&m_output.data()[0][0], bins(), 1.0f / float(m_size), powerFloor, t, grey);
}

void PowerSpectrum::compute(float* levels)
{
    transformOnly();
    // FFTW's bin 0 has no imaginary component (the Nyquist term lives in bin N/2, which is not shown),
    // so bin 0 is the DC term alone.
    spectrumkernels::powerLevels(&m_output.data()[0][0], bins(), 1.0f / float(m_size), powerFloor, levels);
}
