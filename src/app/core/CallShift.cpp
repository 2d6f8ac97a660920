/*
 * Records edits of a sound's samples as a list of steps and replays them on calls. The list is
 * built by inserted, removed and rescaled, joined by append and cut by after; carry then runs the
 * calls through it. The order of the steps matters, as the positions in each one count in the
 * sound that the steps before it left. Inserts and removals both shift calls through moveCall.
 */
#include "app/core/CallShift.h"

#include "app/core/SamplerateChange.h"
#include "sound/Checked.h"

#include <algorithm>

namespace callshift {

void moveCall(CallMeasurements& call, double delta)
{
    if (delta == 0)
        return;
    if (const auto start = call.get(CallValue::Startsample))
        call.set(CallValue::Startsample, float(double(*start) + delta));
}

void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count)
{
    if (count == 0)
        return;
    for (CallMeasurements& call : calls) {
        const auto start = call.get(CallValue::Startsample);
        if (start && double(*start) >= double(at))
            moveCall(call, double(count));
    }
}

void SampleMoves::inserted(int64_t at, int64_t count)
{
    // An empty insert leaves no step, so steps() does not count it.
    if (count == 0)
        return;
    Step step;
    step.kind = Step::Kind::Insert;
    step.at = at;
    step.count = count;
    m_steps.push_back(std::move(step));
}

void SampleMoves::removed(std::vector<std::pair<int64_t, int64_t>> ranges)
{
    // Empty or reversed ranges hold no samples and would spoil the sums below; when no range is
    // left, no step is recorded.
    std::erase_if(ranges, [](const auto& r) { return r.second <= r.first; });
    if (ranges.empty())
        return;
    std::sort(ranges.begin(), ranges.end());
    Step step;
    step.kind = Step::Kind::Remove;
    step.removedBefore.reserve(ranges.size());
    // For the ranges [10, 20) and [50, 80), removedBefore becomes 0 and 10, and count becomes 40.
    int64_t before = 0;
    for (const auto& [first, last] : ranges) {
        step.removedBefore.push_back(before);
        before += last - first;
    }
    step.count = before;
    step.ranges = std::move(ranges);
    m_steps.push_back(std::move(step));
}

void SampleMoves::rescaled(double scale, int64_t samplesAfter)
{
    Step step;
    step.kind = Step::Kind::Rescale;
    step.scale = scale;
    // Here count is the whole length after the conversion, not a difference, so samplesAfter
    // replaces its running total with it.
    step.count = samplesAfter;
    m_steps.push_back(std::move(step));
}

int64_t SampleMoves::samplesAfter(int64_t samplesBefore) const
{
    int64_t samples = samplesBefore;
    for (const Step& step : m_steps) {
        switch (step.kind) {
        case Step::Kind::Insert:
            samples += step.count;
            break;
        case Step::Kind::Remove:
            samples -= step.count;
            break;
        case Step::Kind::Rescale:
            samples = step.count;
            break;
        }
    }
    return samples;
}

void SampleMoves::append(const SampleMoves& later)
{
    m_steps.insert(m_steps.end(), later.m_steps.begin(), later.m_steps.end());
}

SampleMoves SampleMoves::after(size_t steps) const
{
    SampleMoves later;
    // With as many steps as there are or more, the result is empty.
    if (steps < m_steps.size())
        later.m_steps.assign(m_steps.begin() + std::ptrdiff_t(steps), m_steps.end());
    return later;
}

SampleMoves::Carried SampleMoves::carry(std::vector<CallMeasurements> calls) const
{
    Carried carried;
    for (const Step& step : m_steps) {
        switch (step.kind) {
        case Step::Kind::Insert:
            moveCallsAfter(calls, step.at, step.count);
            break;
        case Step::Kind::Rescale:
            if (step.scale != 1.0)
                sampleratechange::rescaleCalls(calls, step.scale);
            break;
        case Step::Kind::Remove: {
            std::vector<CallMeasurements> kept;
            kept.reserve(calls.size());
            for (CallMeasurements& call : calls) {
                const auto start = call.get(CallValue::Startsample);
                // A call without a start has no place to judge, so it is kept unmoved.
                if (!start) {
                    kept.push_back(std::move(call));
                    continue;
                }
                // The same whole sample a cut judges the document's own calls by.
                const int64_t s = sonvexa::checkedInt<int64_t>(double(*start));
                // The first range that ends after the call's start.
                const auto it = std::upper_bound(step.ranges.begin(), step.ranges.end(), s,
                    [](int64_t v, const std::pair<int64_t, int64_t>& r) { return v < r.second; });
                if (it != step.ranges.end() && it->first <= s) {
                    // A call cut out takes no further steps: its start stays as it was just before
                    // this removal.
                    carried.cutOut.push_back(std::move(call));
                    continue;
                }
                // With [10, 20) and [50, 80) removed, a start at 60 was cut out above. One at 30
                // finds the second range and moves back by 10 to 20; one at 90 finds no range and
                // moves back by all 40, to 50.
                const size_t k = size_t(it - step.ranges.begin());
                const int64_t before = k < step.ranges.size() ? step.removedBefore[k] : step.count;
                moveCall(call, -double(before));
                kept.push_back(std::move(call));
            }
            calls = std::move(kept);
            break;
        }
        }
    }
    carried.calls = std::move(calls);
    return carried;
}

} // namespace callshift
