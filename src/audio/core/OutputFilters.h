#pragma once
// The 44.1 kHz output chain behind the heterodyne mixer: a resonance-free low-pass (band width), a
// low shelf that takes out what lies below 10 Hz, and a look-ahead peak limiter that keeps every
// sample within full scale. Each keeps its state between blocks; one thread (the audio thread) uses
// an instance.

#include <cstdint>
#include <deque>
#include <vector>

// A second-order section with memory, designed from the audio-EQ cookbook formulas.
class StreamingBiquad {
public:
    // Low-pass at `cutoffHz`, Q 1/√2 (no resonance peak).
    static StreamingBiquad lowPass(double cutoffHz, double rateHz);
    // Low shelf at `cornerHz` with `gainDb` (shelf slope 1).
    static StreamingBiquad lowShelf(double cornerHz, double gainDb, double rateHz);

    // Changes the coefficients and keeps the memory, so a running filter changes without a click.
    void setCoefficients(const StreamingBiquad& other);
    // Clears the memory: the next sample starts from silence.
    void reset();
    void process(float* samples, int64_t count);

private:
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Look-ahead limiter: pre-gain in dB, the gain falls over `attack` before a peak (the signal is
// delayed by that much) and recovers over `release`; no output sample exceeds 1.0 in magnitude.
class PeakLimiter {
public:
    PeakLimiter(double rateHz, double attackSeconds, double releaseSeconds);

    void setPreGainDb(double db) { m_preGain = dbToGain(db); }
    // Empties the look-ahead and lets the gain recover: the next sample starts from silence.
    void reset();
    void process(float* samples, int64_t count);

    static double dbToGain(double db);

private:
    std::vector<float> m_delay;   // delayed input after pre-gain
    std::vector<double> m_need;   // gain each delayed sample needs
    std::deque<std::pair<int64_t, double>> m_minima; // sliding minimum of m_need over the look-ahead
    int64_t m_index = 0;
    double m_gain = 1.0;
    double m_preGain = 1.0;
    double m_attackCoef;
    double m_releaseCoef;
};
