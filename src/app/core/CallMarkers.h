#pragma once
// The marker points of all call curves that the overviews draw: for each call, in ascending call
// number, its start ("Startsample", "SFreq"), every curve point ("Startsample" + Time<i> × k,
// Freq<i>) with k = samplerate × timeExpansion / 1000, and its end ("Startsample" + "Sizesample",
// "EFreq"). Samples and frequencies (kHz) are parallel arrays; positions are doubles, so that
// they stay exact far past the 2^24 samples a float holds.

#include "calls/CallMeasurements.h"

#include <vector>

namespace callmarkers {

struct Markers {
    std::vector<double> samples;
    std::vector<float> freqs;
};

Markers build(const std::vector<CallMeasurements>& calls, int samplerate, int timeExpansion);

} // namespace callmarkers
