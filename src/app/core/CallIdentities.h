#pragma once
// Which call of a sound's calls is which across a change of them: each call carries an identity
// (CallMeasurements::identity) that the edits moving it carry along, and calls that come without
// one (a search, a read of the calls file) take the identity of the call that lay at their place.
// Any thread.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <vector>

namespace callidentities {

// An identity no call of this program has had (never 0). Any thread.
uint64_t newIdentity();

// Gives each call of `calls` its identity from `held`, the calls held now (each with an identity
// of its own, none 0): the identity it carries when a held call has it and no call before it
// carries it too; else, when some call carries an identity no held call has, the identity of a
// held call at its place (start and size in samples) that no call took before it, the first such
// held call by position; else a new one. One sort of the calls by place, then one pass.
void identify(std::vector<CallMeasurements>& calls, const std::vector<CallMeasurements>& held);

} // namespace callidentities
