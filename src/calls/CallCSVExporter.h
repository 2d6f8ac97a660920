#pragma once
// CallCSVExporter: the derived parameters of calls (`identData`): the smoothed 1-kHz frequency
// histogram with its mode, the flattest part of the curve, the slope and frequency of the last
// millisecond, and the call type. A new exporter per use; any thread, one at a time.

#include "calls/CallMeasurements.h"

#include <array>
#include <span>

class CallCSVExporter {
public:
    // The smoothed class histogram of the call last processed; index c is c … c + 1 kHz, index 0
    // also collects everything outside 0 … 150 kHz.
    std::array<double, 152> klassen_avg {};

    // For every call in order: sets its callType and replaces its identData (a call without curve
    // points keeps its identData). Every caller passes false for `extended`.
    void computeParameters(std::span<CallMeasurements> calls, bool extended);

    struct FrequencyClasses {
        float NMod = 0;
        int FMod = 0;
    };
    FrequencyClasses computeFrequencyClasses(const CallMeasurements::Values& callData);

    struct MinimumSlope {
        float Rmin = 0, FRmin = 0, tRmin = 0;
    };
    static MinimumSlope computeMinimumSlope(const CallMeasurements::Values& callData);

    // The value of rank floor((count − 1) / 2) in ascending order; reorders `values` in place.
    static float selectRank(std::span<float> values, int count);

    // The curve c[0] = SFreq, c[1 … n] = "Freq<i>", c[n + 1] = EFreq, with n found by counting
    // down from ceil(Size × 10); empty when no point exists.
    static std::vector<float> curveValues(const CallMeasurements::Values& callData);
};
