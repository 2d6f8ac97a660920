#pragma once
// The sample ranges of a sound's calls ("Startsample" to "Startsample" + "Sizesample"), folded
// into the spans of samples over which the call under a sample stays the same, for finding the
// call under a sample in logarithmic time however the calls overlap. Calls whose range is not a
// usable span of samples (non-finite, negative or beyond any recording) are left out, so that
// nothing a calls file holds can overflow the arithmetic. A value; any thread.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CallRangeIndex {
public:
    CallRangeIndex() = default;
    // O(n log n) in the number of calls, whatever their lengths and overlaps.
    explicit CallRangeIndex(const std::vector<CallMeasurements>& calls);

    // The callType of the call whose range holds `sample`; where ranges overlap, the call with the
    // lowest number wins. No value outside every call (or for a call without a type).
    std::optional<int> callTypeAtSample(int64_t sample) const;
    // callTypeAtSample of each of `samples` (0 where there is none): one walk over the spans while
    // the samples ascend, a search where one lies before the last.
    std::vector<int> callTypesAtSamples(std::span<const double> samples) const;

    // The start and length of a call's range in samples; none when the call's values cannot be
    // one (see above).
    static std::optional<std::pair<int64_t, int64_t>> sampleRange(const CallMeasurements& call);

private:
    // From `start` up to the next span's start, every sample has the answer `type`; before the
    // first span there is none.
    struct Span {
        int64_t start = 0;
        std::optional<int> type;
    };
    std::vector<Span> m_spans;
};
