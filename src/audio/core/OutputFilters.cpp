/*
 * Filters and limits audio blocks in place, sample by sample, carrying the memory over so that a
 * signal may be cut into blocks of any length. The biquad factories return a section with designed
 * coefficients and empty memory, and setCoefficients() moves only the coefficients into a running
 * one. The limiter delays the signal through a ring buffer, so the gain computed from newer
 * samples is already falling when a peak comes out.
 */
#include "audio/core/OutputFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

StreamingBiquad StreamingBiquad::lowPass(double cutoffHz, double rateHz)
{
    StreamingBiquad f;
    // The bounds keep w0 between 0 and π, where the filter is stable; at 44100 Hz the cutoff ends
    // at 19845 Hz.
    const double fc = std::clamp(cutoffHz, 10.0, rateHz * 0.45);
    const double w0 = 2.0 * std::numbers::pi * fc / rateHz;
    const double alpha = std::sin(w0) / (2.0 * std::numbers::sqrt2 / 2.0);
    const double a0 = 1.0 + alpha;
    const double c = std::cos(w0);
    f.m_b0 = (1.0 - c) / 2.0 / a0;
    f.m_b1 = (1.0 - c) / a0;
    f.m_b2 = f.m_b0;
    f.m_a1 = -2.0 * c / a0;
    f.m_a2 = (1.0 - alpha) / a0;
    return f;
}

StreamingBiquad StreamingBiquad::lowShelf(double cornerHz, double gainDb, double rateHz)
{
    StreamingBiquad f;
    // The square root of the shelf gain: −24 dB gives 0.251, whose square 0.063 is the gain at 0
    // Hz.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * cornerHz / rateHz;
    const double c = std::cos(w0);
    // Shelf slope 1: alpha = sin(w0)/2 · √2.
    const double alpha = std::sin(w0) / 2.0 * std::numbers::sqrt2;
    const double sq = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) + (a - 1) * c + sq;
    f.m_b0 = a * ((a + 1) - (a - 1) * c + sq) / a0;
    f.m_b1 = 2 * a * ((a - 1) - (a + 1) * c) / a0;
    f.m_b2 = a * ((a + 1) - (a - 1) * c - sq) / a0;
    f.m_a1 = -2 * ((a - 1) + (a + 1) * c) / a0;
    f.m_a2 = ((a + 1) + (a - 1) * c - sq) / a0;
    return f;
}

void StreamingBiquad::setCoefficients(const StreamingBiquad& other)
{
    m_b0 = other.m_b0;
    m_b1 = other.m_b1;
    m_b2 = other.m_b2;
    m_a1 = other.m_a1;
    m_a2 = other.m_a2;
}

void StreamingBiquad::reset()
{
    m_x1 = m_x2 = m_y1 = m_y2 = 0;
}

void StreamingBiquad::process(float* samples, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        const double x = samples[i];
        double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        if (std::abs(y) < 1e-15)
            y = 0.0; // keeps denormals out of the feedback path
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        samples[i] = float(y);
    }
}

// With 0.01 s at 44100 Hz the delay is 441 samples and the attack constant 88.2, so five time
// constants fit in the look-ahead and the gain comes within 1 % of its target. At least one slot
// is kept, as process() divides by the length.
PeakLimiter::PeakLimiter(double rateHz, double attackSeconds, double releaseSeconds)
    : m_delay(size_t(std::max(1.0, std::round(attackSeconds * rateHz))), 0.0f)
    , m_need(m_delay.size(), 1.0)
    , m_attackCoef(1.0 - std::exp(-1.0 / std::max(1.0, attackSeconds * rateHz / 5.0)))
    , m_releaseCoef(1.0 - std::exp(-1.0 / std::max(1.0, releaseSeconds * rateHz)))
{
}

double PeakLimiter::dbToGain(double db)
{
    if (!std::isfinite(db))
        return 1.0;
    return std::pow(10.0, std::clamp(db, -96.0, 60.0) / 20.0);
}

void PeakLimiter::reset()
{
    std::fill(m_delay.begin(), m_delay.end(), 0.0f);
    std::fill(m_need.begin(), m_need.end(), 1.0);
    // The entries carry old indices, so they must go when m_index restarts at 0.
    m_minima.clear();
    m_index = 0;
    m_gain = 1.0;
}

void PeakLimiter::process(float* samples, int64_t count)
{
    const int64_t length = int64_t(m_delay.size());
    for (int64_t i = 0; i < count; ++i) {
        const float in = float(double(samples[i]) * m_preGain);
        const double magnitude = std::abs(double(in));
        const double need = magnitude > 1.0 ? 1.0 / magnitude : 1.0;
        // Sliding minimum of the gain needed by the samples within the look-ahead window.
        while (!m_minima.empty() && m_minima.back().second >= need)
            m_minima.pop_back();
        // Values rise from front to back, so the front is the minimum, and this entry keeps the
        // deque from being empty below.
        m_minima.emplace_back(m_index, need);
        while (m_minima.front().first <= m_index - length)
            m_minima.pop_front();
        const double target = m_minima.front().second;
        m_gain += (target - m_gain) * (target < m_gain ? m_attackCoef : m_releaseCoef);

        const size_t slot = size_t(m_index % length);
        const float delayed = m_delay[slot];
        // This sample has just left the window of the minimum, so its own need is kept apart.
        const double delayedNeed = m_need[slot];
        m_delay[slot] = in;
        m_need[slot] = need;
        // The smoothed gain may lag a sudden peak; the delayed sample's own need is the bound.
        const double gain = std::min(m_gain, delayedNeed);
        samples[i] = std::clamp(float(double(delayed) * gain), -1.0f, 1.0f);
        ++m_index;
    }
}
