/*
 * Flattens the curves of all calls into two arrays that grow in step, one entry in each per point.
 * The calls are ordered through pointers, so the caller's vector keeps its order.
 */
#include "app/core/CallMarkers.h"

#include <algorithm>

namespace callmarkers {

Markers build(const std::vector<CallMeasurements>& calls, int samplerate, int timeExpansion)
{
    std::vector<const CallMeasurements*> ordered;
    ordered.reserve(calls.size());
    for (const CallMeasurements& call : calls)
        ordered.push_back(&call);
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const auto* a, const auto* b) { return a->callNumber < b->callNumber; });

    // Multiplied in 64 bits, so that a high rate times the expansion cannot overflow an int. With
    // 500000 and 10, k is 5000.
    const double k = double(int64_t(samplerate) * timeExpansion) / 1000.0;
    Markers markers;
    for (const CallMeasurements* call : ordered) {
        const double start = call->value(CallValue::Startsample);
        markers.samples.push_back(start);
        markers.freqs.push_back(call->value(CallValue::SFreq));
        for (int i = 1;; ++i) {
            const auto time = call->time(i);
            if (!time)
                break;
            markers.samples.push_back(start + double(*time) * k);
            // A point without a frequency gets 0, which keeps both arrays the same length.
            markers.freqs.push_back(call->freq(i).value_or(0.0f));
        }
        markers.samples.push_back(start + double(call->value(CallValue::Sizesample)));
        markers.freqs.push_back(call->value(CallValue::EFreq));
    }
    return markers;
}

} // namespace callmarkers
