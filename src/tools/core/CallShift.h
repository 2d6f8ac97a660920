#pragma once
// Keeps calls on their samples when samples are inserted into a sound: every call that starts at
// or after the insertion point moves back by the inserted count, as the document's paste does.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <vector>

namespace callshift {

void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count);
// After samples start … start + count − 1 were cut out: the calls starting inside them are
// removed, and those starting at or after the cut's end move forward by `count`.
void removeCallsInCut(std::vector<CallMeasurements>& calls, int64_t start, int64_t count);

} // namespace callshift
