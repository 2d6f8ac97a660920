#include "app/core/CallShift.h"

namespace callshift {

void moveCall(CallMeasurements& call, double delta)
{
    if (delta == 0)
        return;
    if (const auto start = call.get(CallValue::Startsample))
        call.set(CallValue::Startsample, float(double(*start) + delta));
}

void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count)
{
    if (count == 0)
        return;
    for (CallMeasurements& call : calls) {
        const auto start = call.get(CallValue::Startsample);
        if (start && double(*start) >= double(at))
            moveCall(call, double(count));
    }
}

} // namespace callshift
