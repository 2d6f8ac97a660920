#pragma once
// PowerSpectrum: the dB spectrum of one frame, the level scale of every spectrum and sonagram.
//
// level_k = 20 · log10(|D_k / N|² + 1.5849e-13) for k = 0 … N/2 − 1, where D_k is the plain DFT of
// the N-point frame. The doubled 20·log10 of a power and the floor of −256 dB are the system's
// scale: a full-scale sine on a bin reads −12.04 dB, stored images and trained models rely on it.
//
// One object is a work space for frames of one size; use it on one thread at a time (make one per
// job). The FFT plan comes from FFTSetupCache and may be shared.

#include <fftw3.h>

#include "sound/FFTSetupCache.h"

#include <cstdint>
#include <memory>

namespace spectrumkernels {
struct LevelTransform;
}

class PowerSpectrum {
public:
    static constexpr float powerFloor = 1.5849e-13f;

    // Frames of N = 2^floor(log2 frameSize) points; frameSize must be 2 or more.
    explicit PowerSpectrum(int frameSize);

    int size() const { return m_size; }
    int bins() const { return m_size / 2; }

    // The frame to transform: size() floats, aligned for FFTW. Callers fill it, then compute().
    float* input() { return m_input.data(); }
    // input[i] = samples[i] · window[i] for i < size().
    void loadWindowed(const float* samples, const float* window);

    // The dB levels of input() into `levels` (bins() values). The input is left unchanged.
    void compute(float* levels);

    // The grey levels of input()'s dB levels through `t` into `grey` (bins() bytes): the same
    // bytes as compute() followed by spectrumkernels::greyLevels.
    void computeGrey(const spectrumkernels::LevelTransform& t, uint8_t* grey);

    // The bare transform of input(), without the levels (for measuring the FFT alone).
    void transformOnly();

private:
    int m_size;
    std::shared_ptr<const fftwf_plan_s> m_plan;
    FFTWBuffer<float> m_input;
    FFTWBuffer<fftwf_complex> m_output; // padded to whole blocks of the level kernels
};

namespace spectrumkernels {
// levels[k] = 20·log10(p_k) with p_k = (re_k·scale)² + (im_k·scale)² + floor, over `count` bins of
// interleaved complex input (which must be readable up to a multiple of 8 bins).
void powerLevels(const float* interleaved, int count, float scale, float floor, float* levels);
// out[i] = a[i] · b[i].
void multiply(const float* a, const float* b, int count, float* out);

// The steps from a dB value to a grey level, v = ((dB − subtract) · multiply − subtractAfter)
// − subtractAfter2, each in single precision in this order (neutral values change nothing).
struct LevelTransform {
    float subtract = 0.0f;
    float multiply = 1.0f;
    float subtractAfter = 0.0f;
    float subtractAfter2 = 0.0f;
};

// The grey level of one value: −v truncated toward zero and limited to 0 … 255; NaN gives 0.
inline uint8_t greyLevel(float db, const LevelTransform& t)
{
    const float v = ((db - t.subtract) * t.multiply - t.subtractAfter) - t.subtractAfter2;
    float a = -v;
    a = a > 0.0f ? a : 0.0f; // NaN fails the test and becomes 0 (black), before the upper limit
    a = a < 255.0f ? a : 255.0f;
    return uint8_t(a);
}

// out[k] = greyLevel(db[k], t) for k < count.
void greyLevels(const float* db, int count, const LevelTransform& t, uint8_t* out);
// powerLevels followed by greyLevels, in one pass: the same bytes, without storing the levels. The
// input must be readable up to a multiple of 16 bins.
void greyPowerLevels(const float* interleaved, int count, float scale, float floor, const LevelTransform& t,
                     uint8_t* out);

// The kernels run 8 lanes wide where the processor has AVX2 (greyPowerLevels 16 where it has
// AVX-512), else 4; true forces the 4-lane form (tests and benchmarks compare them).
void useBaselineKernels(bool baseline);
} // namespace spectrumkernels
