#pragma once
// Signal measurements shared by the audio suites.

#include <cmath>
#include <numbers>
#include <vector>

namespace audiotest {

// Level of the component at `frequencyHz` (Goertzel over the whole buffer), dB of the amplitude.
inline double toneLevelDb(const std::vector<float>& samples, double rate, double frequencyHz)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double amplitude = 2.0 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
    return 20.0 * std::log10(amplitude + 1e-12);
}

inline double mean(const std::vector<float>& samples)
{
    double sum = 0;
    for (float x : samples)
        sum += x;
    return samples.empty() ? 0 : sum / double(samples.size());
}

} // namespace audiotest
