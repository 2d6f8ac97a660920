#pragma once
// What every benchmark prepares before its timed loop, so that the loop measures the work and not
// the first-use cost of process-wide caches.

#include "sound/FFTSetupCache.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace benchsupport {

// Makes (and keeps for the caller's scope) the FFT plans of the given sizes: FFTW's planner is
// slow and runs once per size, on first use.
inline std::vector<std::shared_ptr<const fftwf_plan_s>> preparedPlans(
    std::initializer_list<int> sizes)
{
    std::vector<std::shared_ptr<const fftwf_plan_s>> plans;
    for (int size : sizes)
        plans.push_back(FFTSetupCache::realForward(size));
    return plans;
}

// `seconds` of white noise (RMS 0.001) at `rate` Hz with an 80 → 40 kHz sweep of 5 ms and amplitude
// 0.5 every 100 ms from 50 ms on: the recording the call-finder benchmarks search.
inline std::vector<float> sweepTrain(int rate, int seconds, uint32_t seed)
{
    const int64_t count = int64_t(rate) * seconds;
    std::vector<float> samples(static_cast<size_t>(count));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    for (float& v : samples)
        v = noise(rng);
    const int64_t length = rate / 200; // 5 ms
    const double k = (40000.0 - 80000.0) / 0.005;
    for (int64_t onset = rate / 20; onset + length < count; onset += rate / 10) {
        for (int64_t i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            samples[size_t(onset + i)]
                += 0.5f * float(std::sin(2 * std::numbers::pi * (80000.0 * t + 0.5 * k * t * t)));
        }
    }
    return samples;
}

// `sampleCount` samples at 500 kHz of quiet noise with a sweep of 2 ms (80 → 40 kHz) every 10 ms
// from 5 ms on: a call finder finds one call per sweep. A small generator makes the noise: a normal
// one takes seconds for a minute of sound.
inline std::vector<float> sweepEvery10ms(int64_t sampleCount, uint32_t seed)
{
    constexpr int64_t rate = 500000;
    std::vector<float> samples(size_t(sampleCount), 0.0f);
    uint32_t state = seed;
    for (float& v : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = 0.002f * (float(state) / 4294967296.0f - 0.5f);
    }
    const int64_t length = rate / 500;
    const double k = (40000.0 - 80000.0) / 0.002;
    std::vector<float> sweep(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        sweep[size_t(i)]
            = 0.5f * float(std::sin(2 * std::numbers::pi * (80000.0 * t + 0.5 * k * t * t)));
    }
    for (int64_t onset = rate / 200; onset + length < sampleCount; onset += rate / 100)
        for (int64_t i = 0; i < length; ++i)
            samples[size_t(onset + i)] += sweep[size_t(i)];
    return samples;
}

} // namespace benchsupport
