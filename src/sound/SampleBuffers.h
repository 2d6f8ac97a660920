#pragma once
// Large sample buffers: a zeroed buffer of a whole recording, made so that touching it for the
// first time stays near memory speed. Plain functions; any thread.

#include <cstdint>
#include <vector>

namespace samplebuffers {

// `count` zeroed samples. Large buffers are fresh memory from the system, and on some machines
// (virtual ones above all) faulting it in page by page costs far more than reading or filtering
// the samples: the buffer asks for huge pages first.
std::vector<float> zeroed(int64_t count);

} // namespace samplebuffers
