#pragma once
// Keeps calls on their samples when samples are inserted into or removed from a sound: a call
// moves by whole samples, and its start in ms ("Start") moves by the same time, so that every value
// that places the call still names its own sound. The curve points ("Time<n>") count from the
// call's start and follow it.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <vector>

namespace callshift {

// Milliseconds of real time per sample of a sound of `samplerate` Hz slowed down `timeExpansion`
// times; 0 when the rate gives no time (a call's "Start" then stays).
double msPerSample(int64_t samplerate, int64_t timeExpansion);

// Moves one call by `delta` samples (negative: towards the start): "Startsample", and "Start" by
// delta × msPerSample. A value the call does not hold stays absent.
void moveCall(CallMeasurements& call, double delta, double msPerSample);

// Samples were inserted: every call that starts at or after `at` moves on by `count` samples.
void moveCallsAfter(
    std::vector<CallMeasurements>& calls, int64_t at, int64_t count, double msPerSample);

} // namespace callshift
