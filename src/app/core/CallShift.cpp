#include "app/core/CallShift.h"

namespace callshift {

void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count)
{
    if (count == 0)
        return;
    const QString key = QStringLiteral("Startsample");
    for (CallMeasurements& call : calls) {
        const auto it = call.callData.find(key);
        if (it != call.callData.end() && double(*it) >= double(at))
            *it = float(double(*it) + double(count));
    }
}

} // namespace callshift
