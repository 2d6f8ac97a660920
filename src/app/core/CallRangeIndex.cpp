#include "app/core/CallRangeIndex.h"

#include <algorithm>
#include <cmath>

namespace {
// Far beyond any recording (2^48 samples are 17 years at 500 kHz), and small enough that sums and
// differences of positions stay inside 64 bits.
constexpr double kLimit = 281474976710656.0;
} // namespace

std::optional<std::pair<int64_t, int64_t>> CallRangeIndex::sampleRange(const CallMeasurements& call)
{
    const double start = call.value(CallValue::Startsample);
    const double size = call.value(CallValue::Sizesample);
    if (!std::isfinite(start) || !std::isfinite(size) || std::abs(start) > kLimit || size < 0
        || size > kLimit)
        return std::nullopt;
    return std::make_pair(int64_t(start), int64_t(size));
}

CallRangeIndex::CallRangeIndex(const std::vector<CallMeasurements>& calls)
{
    std::vector<const CallMeasurements*> byNumber;
    byNumber.reserve(calls.size());
    for (const CallMeasurements& c : calls)
        byNumber.push_back(&c);
    std::stable_sort(byNumber.begin(), byNumber.end(),
        [](const auto* a, const auto* b) { return a->callNumber < b->callNumber; });
    for (size_t rank = 0; rank < byNumber.size(); ++rank) {
        const auto range = sampleRange(*byNumber[rank]);
        if (!range || range->second <= 0)
            continue;
        const auto [start, length] = *range;
        m_ranges.push_back({start, start + length, int(rank), byNumber[rank]->callType});
        m_longestCall = std::max(m_longestCall, length);
    }
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
        [](const CallRange& a, const CallRange& b) { return a.start < b.start; });
}

std::optional<int> CallRangeIndex::callTypeAtSample(int64_t sample) const
{
    // No range reaches past ±2 × kLimit, so clamping changes no answer and keeps the differences
    // below in range.
    sample = std::clamp<int64_t>(sample, -4 * int64_t(kLimit), 4 * int64_t(kLimit));
    // Only calls that start at most the longest call's length before `sample` can hold it.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), sample,
        [](int64_t s, const CallRange& r) { return s < r.start; });
    const CallRange* found = nullptr;
    while (it != m_ranges.begin()) {
        --it;
        if (sample - it->start >= m_longestCall)
            break;
        if (sample < it->end && (!found || it->rank < found->rank))
            found = &*it;
    }
    if (!found)
        return std::nullopt;
    return found->type;
}
