#include "app/core/CallShift.h"

#include <cmath>

namespace callshift {

double msPerSample(int64_t samplerate, int64_t timeExpansion)
{
    const double rate = double(samplerate) * double(timeExpansion);
    return rate > 0 && std::isfinite(rate) ? 1000.0 / rate : 0.0;
}

void moveCall(CallMeasurements& call, double delta, double msPerSample)
{
    if (delta == 0)
        return;
    if (const auto start = call.get(CallValue::Startsample))
        call.set(CallValue::Startsample, float(double(*start) + delta));
    // "Start" is what the call table, the measurement table and the intervals between calls read:
    // left behind, it would name a time where the call's sound no longer is.
    if (const auto ms = call.get(CallValue::Start); ms && msPerSample > 0)
        call.set(CallValue::Start, float(double(*ms) + delta * msPerSample));
}

void moveCallsAfter(
    std::vector<CallMeasurements>& calls, int64_t at, int64_t count, double msPerSample)
{
    if (count == 0)
        return;
    for (CallMeasurements& call : calls) {
        const auto start = call.get(CallValue::Startsample);
        if (start && double(*start) >= double(at))
            moveCall(call, double(count), msPerSample);
    }
}

} // namespace callshift
