#include "app/core/CallRangeIndex.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>
#include <queue>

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
    struct CallRange {
        int64_t start = 0;
        int64_t end = 0; // excluded
        int rank = 0; // position in call-number order: the lower wins where ranges overlap
        std::optional<int> type;
    };
    std::vector<const CallMeasurements*> byNumber;
    byNumber.reserve(calls.size());
    for (const CallMeasurements& c : calls)
        byNumber.push_back(&c);
    std::stable_sort(byNumber.begin(), byNumber.end(),
        [](const auto* a, const auto* b) { return a->callNumber < b->callNumber; });
    std::vector<CallRange> ranges;
    std::vector<int64_t> bounds;
    ranges.reserve(byNumber.size());
    bounds.reserve(2 * byNumber.size());
    for (size_t rank = 0; rank < byNumber.size(); ++rank) {
        const auto range = sampleRange(*byNumber[rank]);
        if (!range || range->second <= 0)
            continue;
        const auto [start, length] = *range;
        ranges.push_back({start, start + length, int(rank), byNumber[rank]->callType});
        bounds.push_back(start);
        bounds.push_back(start + length);
    }
    std::sort(ranges.begin(), ranges.end(),
        [](const CallRange& a, const CallRange& b) { return a.start < b.start; });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    // One sweep over the places where a call starts or ends: the calls begun so far wait in a heap
    // by rank, and those that ended are dropped when they reach its top. Each call enters and
    // leaves once, so a file of many long, overlapping calls costs no more than one of short ones.
    const auto higherRank
        = [&ranges](size_t a, size_t b) { return ranges[a].rank > ranges[b].rank; };
    std::priority_queue<size_t, std::vector<size_t>, decltype(higherRank)> open(higherRank);
    size_t next = 0;
    for (const int64_t at : bounds) {
        while (next < ranges.size() && ranges[next].start <= at)
            open.push(next++);
        while (!open.empty() && ranges[open.top()].end <= at)
            open.pop();
        const std::optional<int> type = open.empty() ? std::nullopt : ranges[open.top()].type;
        if (m_spans.empty() ? type.has_value() : m_spans.back().type != type)
            m_spans.push_back({at, type});
    }
}

std::optional<int> CallRangeIndex::callTypeAtSample(int64_t sample) const
{
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), sample,
        [](int64_t s, const Span& span) { return s < span.start; });
    if (it == m_spans.begin())
        return std::nullopt;
    return std::prev(it)->type;
}

std::vector<int> CallRangeIndex::callTypesAtSamples(std::span<const double> samples) const
{
    std::vector<int> types;
    types.reserve(samples.size());
    // `next`: the first span that starts after the sample.
    size_t next = 0;
    int64_t last = 0;
    for (const double position : samples) {
        const auto sample = sonvexa::checkedInt<int64_t>(position);
        if (sample < last)
            next = size_t(std::upper_bound(m_spans.begin(), m_spans.end(), sample,
                              [](int64_t s, const Span& span) { return s < span.start; })
                - m_spans.begin());
        while (next < m_spans.size() && m_spans[next].start <= sample)
            ++next;
        last = sample;
        types.push_back(next == 0 ? 0 : m_spans[next - 1].type.value_or(0));
    }
    return types;
}
