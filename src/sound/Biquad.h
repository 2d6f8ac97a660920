#pragma once
// Biquad: one normalised second-order section (a0 = 1) and its low- and high-pass designs. A value
// type; process() keeps no state between calls, so any thread may use its own copy.

#include <span>

struct Biquad {
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;

    // w0 = 2π × fc / fs, α = sin(w0) / (2q); every coefficient divided by 1 + α. fc and fs in Hz.
    static Biquad lowPass(double fc, double fs, double q);
    static Biquad highPass(double fc, double fs, double q);

    bool isFinite() const;

    // Direct form I in double precision from zero state over `in` into `out` (same length; the two
    // may be the same memory). An output below 1e-6 in magnitude becomes exactly 0, in `out` and in
    // the feedback alike.
    void process(std::span<const float> in, std::span<float> out) const;
};
