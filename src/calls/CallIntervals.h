#pragma once
// The interval from one call to the next ("IPI", ms) as the call finder derives it: 0 for the first
// call of a list, otherwise its "Start" minus the "Start" of the call before it in the list. A call
// holds it from the search; deleting, pasting or reordering calls changes it for the call after, so
// writers make it true of the calls as they write them. Plain functions; any thread.

#include "calls/CallMeasurements.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace callintervals {

// The "IPI" of the call at `index` of `calls` (32-bit float arithmetic, as the finder's); none when
// its "Start" or the previous call's is missing or `index` is outside the list.
std::optional<float> interval(const std::vector<CallMeasurements>& calls, size_t index);

// `calls` with every "IPI" they hold made true of their order (dropped where interval() gives
// none); calls without one get none. No value when every "IPI" held is true already, so that an
// unchanged list is not copied.
std::optional<std::vector<CallMeasurements>> withTrueIntervals(
    const std::vector<CallMeasurements>& calls);

} // namespace callintervals
