#pragma once
// Keeps calls on their samples when samples are inserted into or removed from a sound: a call
// moves by whole samples ("Startsample"), which is what places it on the sound. Its start in ms
// ("Start") is its time in the recording as it was made and, with its number, names the call: it
// stays. The curve points ("Time<n>") count from the call's start and follow it.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <vector>

namespace callshift {

// Moves one call by `delta` samples (negative: towards the start). A call without "Startsample"
// stays as it is.
void moveCall(CallMeasurements& call, double delta);

// Samples were inserted: every call that starts at or after `at` moves on by `count` samples.
void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count);

} // namespace callshift
