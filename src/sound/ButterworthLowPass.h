#pragma once
// ButterworthLowPass: a twelfth-order Butterworth low-pass as six second-order sections, designed
// by the bilinear transform at cut-off fc of rate fs (Hz). A value type; process() starts from zero
// state on every call.

#include <array>
#include <span>

class ButterworthLowPass {
public:
    ButterworthLowPass(double fc, double fs);

    // Double precision inside, no flush to zero. `in` and `out` have the same length and may be the
    // same memory.
    void process(std::span<const float> in, std::span<float> out) const;

private:
    struct Section {
        double gain;
        double c1;
        double c2;
    };
    std::array<Section, 6> m_sections {};
};
