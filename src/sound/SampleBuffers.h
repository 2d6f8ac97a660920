#pragma once
// Large sample buffers: the buffer of a whole recording, made so that touching it for the first
// time stays near memory speed. Plain functions; any thread.

#include <cstdint>
#include <vector>

namespace samplebuffers {

// An empty buffer with room for `count` samples, for a writer that appends them all: nothing is
// written twice. Large buffers are fresh memory from the system, and on some machines (virtual
// ones above all) faulting it in page by page costs far more than reading or filtering the
// samples: the buffer asks for huge pages first.
std::vector<float> withRoomFor(int64_t count);
// `count` zeroed samples, in such a buffer.
std::vector<float> zeroed(int64_t count);

} // namespace samplebuffers
