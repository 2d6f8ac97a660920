#pragma once
// The sample ranges of a sound's calls ("Startsample" to "Startsample" + "Sizesample"), sorted by
// start, for finding the call under a sample. Calls whose range is not a usable span of samples
// (non-finite, negative or beyond any recording) are left out, so that nothing a calls file holds
// can overflow the arithmetic. A value; any thread.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <optional>
#include <vector>

class CallRangeIndex {
public:
    CallRangeIndex() = default;
    explicit CallRangeIndex(const std::vector<CallMeasurements>& calls);

    // The callType of the call whose range holds `sample`; where ranges overlap, the call with the
    // lowest number wins. No value outside every call (or for a call without a type).
    std::optional<int> callTypeAtSample(int64_t sample) const;

    // The start and length of a call's range in samples; none when the call's values cannot be
    // one (see above).
    static std::optional<std::pair<int64_t, int64_t>> sampleRange(const CallMeasurements& call);

private:
    struct CallRange {
        int64_t start = 0;
        int64_t end = 0; // excluded
        int rank = 0; // position in call-number order: the lower wins where ranges overlap
        std::optional<int> type;
    };
    std::vector<CallRange> m_ranges;
    int64_t m_longestCall = 0;
};
