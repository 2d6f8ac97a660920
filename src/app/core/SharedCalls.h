#pragma once
// One version of a sound's calls that never changes once made: the calls model, the jobs that
// encode, compare or write them and the copies a document keeps (the calls of the saved sound)
// share it instead of copying tens of thousands of calls on the window's thread. None (no calls
// at all) and an empty list are both versions; a null pointer is never handed out by the model.

#include "calls/CallMeasurements.h"

#include <memory>
#include <optional>
#include <vector>

using SharedCalls = std::shared_ptr<const std::optional<std::vector<CallMeasurements>>>;

namespace sharedcalls {

// A new version holding `calls`.
SharedCalls make(std::optional<std::vector<CallMeasurements>> calls);
// The calls of `calls` as a list: an empty one for none or a null pointer.
const std::vector<CallMeasurements>& list(const SharedCalls& calls);
// The calls of `calls` to change: moved out when nothing else holds them, else copied.
std::optional<std::vector<CallMeasurements>> take(SharedCalls calls);
// Drops this holder of `calls`; when it is the last one, the calls are freed on the thread pool,
// as freeing tens of thousands of calls takes a while. Any thread.
void release(SharedCalls calls);

} // namespace sharedcalls
