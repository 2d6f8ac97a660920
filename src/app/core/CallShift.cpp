#include "app/core/CallShift.h"

namespace callshift {

void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count)
{
    if (count == 0)
        return;
    for (CallMeasurements& call : calls) {
        const auto start = call.get(CallValue::Startsample);
        if (start && double(*start) >= double(at))
            call.set(CallValue::Startsample, float(double(*start) + double(count)));
    }
}

} // namespace callshift
