/*
 * Adjusts the stored "Startsample" values after an edit; a cut removes calls and then reuses the
 * move with a negative count.
 */
#include "tools/core/CallShift.h"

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

void removeCallsInCut(std::vector<CallMeasurements>& calls, int64_t start, int64_t count)
{
    if (count <= 0)
        return;
    const QString key = QStringLiteral("Startsample");
    const double end = double(start) + double(count);
    std::erase_if(calls, [&](const CallMeasurements& call) {
        const auto it = call.callData.find(key);
        return it != call.callData.end() && double(*it) >= double(start) && double(*it) < end;
    });
    // Must follow the removal: with samples 100 to 149 cut, the call at 150 moves to 100, which
    // would count as inside the cut if it moved first.
    moveCallsAfter(calls, int64_t(end), -count);
}

} // namespace callshift
