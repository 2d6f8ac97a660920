/*
 * Designs a second-order low- or high-pass filter and runs it over a block of samples. Both
 * designs share one angle and one damping term and differ only in the feed-forward coefficients;
 * process() then applies whichever set the object holds.
 */
#include "sound/Biquad.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace {

struct Design {
    double cosW0;
    double alpha;
};

Design design(double fc, double fs, double q)
{
    const double w0 = 2.0 * std::numbers::pi * fc / fs;
    return {std::cos(w0), std::sin(w0) / (2.0 * q)};
}

} // namespace

Biquad Biquad::lowPass(double fc, double fs, double q)
{
    const auto [c, alpha] = design(fc, fs, q);
    const double n = 1.0 + alpha;
    // The feed-forward terms and 1 + a1 + a2 both add up to 2(1 - c) / n, so a constant signal
    // passes with gain 1.
    return {
        (1.0 - c) / 2.0 / n, (1.0 - c) / n, (1.0 - c) / 2.0 / n, -2.0 * c / n, (1.0 - alpha) / n};
}

Biquad Biquad::highPass(double fc, double fs, double q)
{
    const auto [c, alpha] = design(fc, fs, q);
    const double n = 1.0 + alpha;
    // Here b0 + b1 + b2 is 0, which removes a constant offset entirely.
    return {
        (1.0 + c) / 2.0 / n, -(1.0 + c) / n, (1.0 + c) / 2.0 / n, -2.0 * c / n, (1.0 - alpha) / n};
}

bool Biquad::isFinite() const
{
    return std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && std::isfinite(a1)
        && std::isfinite(a2);
}

void Biquad::process(std::span<const float> in, std::span<float> out) const
{
    assert(in.size() == out.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < in.size(); ++n) {
        // The input is read before the output is stored, which is what allows both spans to share
        // memory.
        const double x = in[n];
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // Flushing tiny outputs keeps the recursion out of denormals during silence.
        if (std::fabs(y) < 1e-6)
            y = 0.0;
        out[n] = float(y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}
