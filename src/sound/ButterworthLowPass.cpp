/*
 * Builds a steep low-pass from six second-order sections and runs each sample through them in
 * turn, the output of one being the input of the next. The constructor fixes the coefficients;
 * process() holds two delayed values per section for the length of one call.
 */
#include "sound/ButterworthLowPass.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace {
// sin θk of the pole angles 7.5°, 22.5°, … 82.5°.
constexpr std::array<double, 6> kSinTheta = {0.13052619222005157, 0.3826834323650898,
    0.6087614290087207, 0.7933533402912352, 0.9238795325112867, 0.9914448613738104};
} // namespace

ButterworthLowPass::ButterworthLowPass(double fc, double fs)
{
    // The tangent pre-warps the cut-off, so that the bilinear transform puts it at fc exactly.
    const double k = std::tan(std::numbers::pi * fc / fs);
    const double k2 = k * k;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const double s = kSinTheta[i];
        const double d = k2 + 2.0 * s * k + 1.0;
        // c1 and c2 already carry their sign, so process() adds the feedback terms.
        m_sections[i] = {k2 / d, 2.0 * (1.0 - k2) / d, -(k2 - 2.0 * s * k + 1.0) / d};
    }
}

void ButterworthLowPass::process(std::span<const float> in, std::span<float> out) const
{
    assert(in.size() == out.size());
    std::array<double, 6> w1 {};
    std::array<double, 6> w2 {};
    for (size_t n = 0; n < in.size(); ++n) {
        double v = in[n];
        for (size_t k = 0; k < m_sections.size(); ++k) {
            const Section& s = m_sections[k];
            const double w = s.c1 * w1[k] + s.c2 * w2[k] + v;
            v = s.gain * (w + 2.0 * w1[k] + w2[k]);
            w2[k] = w1[k];
            w1[k] = w;
        }
        out[n] = float(v);
    }
}
