#pragma once
// Keeps calls on their samples when samples are inserted into a sound: every call that starts at
// or after the insertion point moves back by the inserted count, as the document's paste does.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <vector>

namespace callshift {

void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count);

} // namespace callshift
