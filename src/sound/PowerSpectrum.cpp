#include "sound/PowerSpectrum.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

int floorPowerOfTwo(int n)
{
    return n < 2 ? 0 : int(std::bit_floor(unsigned(n)));
}

// Four-lane vectors: one SSE or NEON register, so the level loop runs vectorised at any
// optimisation level on both machines we build for.
using v4f = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));

inline v4f load4(const float* p)
{
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, v4f v) { std::memcpy(p, &v, sizeof v); }

inline v4f splat(float x) { return v4f{x, x, x, x}; }

// 20·log10(p) for positive finite normal p, to a few units in the last place of float: the
// exponent and a mantissa in [√½, √2) through ln m = 2·atanh((m − 1)/(m + 1)) as an odd series.
inline v4f decibels(v4f p)
{
    v4i bits;
    std::memcpy(&bits, &p, sizeof bits);
    v4i exponent = ((bits >> 23) & 0xff) - 127;
    v4f m;
    const v4i mantissaBits = (bits & 0x007fffff) | 0x3f800000;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const v4i big = m > splat(1.41421356f); // all ones where m > √2
    const v4f halved = m * 0.5f;
    v4i whole, half;
    std::memcpy(&whole, &m, sizeof whole);
    std::memcpy(&half, &halved, sizeof half);
    const v4i blended = (whole & ~big) | (half & big);
    std::memcpy(&m, &blended, sizeof m);
    exponent -= big; // big is −1 where halved
    const v4f t = (m - 1.0f) / (m + 1.0f);
    const v4f t2 = t * t;
    v4f series = splat(1.0f / 11.0f);
    series = series * t2 + 1.0f / 9.0f;
    series = series * t2 + 1.0f / 7.0f;
    series = series * t2 + 1.0f / 5.0f;
    series = series * t2 + 1.0f / 3.0f;
    series = series * t2 + 1.0f;
    const v4f lnM = 2.0f * t * series;
    const v4f e = __builtin_convertvector(exponent, v4f);
    constexpr float ln2 = 0.693147180559945309f;
    constexpr float dbPerNeper = 8.68588963806503655f; // 20 / ln 10
    return (e * ln2 + lnM) * dbPerNeper;
}

} // namespace

namespace spectrumkernels {

void powerLevels(const float* interleaved, int count, float scale, float floor, float* levels)
{
    v4i notFinite{0, 0, 0, 0};
    const v4f maxFinite = splat(std::numeric_limits<float>::max());
    for (int k = 0; k < count; k += 4) {
        const v4f a = load4(interleaved + 2 * k);
        const v4f b = load4(interleaved + 2 * k + 4);
        const v4f re = __builtin_shufflevector(a, b, 0, 2, 4, 6) * scale;
        const v4f im = __builtin_shufflevector(a, b, 1, 3, 5, 7) * scale;
        const v4f p = re * re + im * im + floor;
        notFinite |= ~(p <= maxFinite); // NaN compares false too
        const v4f db = decibels(p);
        if (count - k >= 4) {
            store4(levels + k, db);
        } else {
            float tail[4];
            store4(tail, db);
            std::memcpy(levels + k, tail, sizeof(float) * size_t(count - k));
        }
    }
    if (notFinite[0] | notFinite[1] | notFinite[2] | notFinite[3]) {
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
    int i = 0;
    for (; i + 4 <= count; i += 4)
        store4(out + i, load4(a + i) * load4(b + i));
    for (; i < count; ++i)
        out[i] = a[i] * b[i];
}

} // namespace spectrumkernels

PowerSpectrum::PowerSpectrum(int frameSize)
    : m_size(floorPowerOfTwo(frameSize))
    , m_plan(FFTSetupCache::realForward(m_size))
    , m_input(size_t(m_size))
    , m_output(size_t(m_size) / 2 + 4)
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

void PowerSpectrum::compute(float* levels)
{
    transformOnly();
    // FFTW's bin 0 has no imaginary part (the Nyquist term lives in bin N/2, which is not shown),
    // so bin 0 is the DC term alone.
    spectrumkernels::powerLevels(&m_output.data()[0][0], bins(), 1.0f / float(m_size), powerFloor, levels);
}
