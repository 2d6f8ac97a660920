#include "app/core/CutIntervals.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>

namespace cutintervals {

int64_t margin(int64_t samplerate)
{
    return samplerate < 1000 ? 0 : 8 * (samplerate / 1000);
}

Plan plan(int64_t sampleCount, int64_t samplerate, const std::vector<CallRange>& calls)
{
    Plan result;
    const int64_t count = std::max<int64_t>(sampleCount, 0);
    const int64_t m = margin(samplerate);
    // Only calls with samples inside the sound keep something; the others keep nothing and would
    // otherwise have the whole sound removed around them.
    std::vector<size_t> order;
    for (size_t i = 0; i < calls.size(); ++i) {
        const double start = calls[i].startSample;
        const double end = start + calls[i].sizeSample;
        if (std::isfinite(end) && start < double(count) && end > 0)
            order.push_back(i);
    }
    // Calls found by the finder are in time order already; manually added ones may not be.
    std::stable_sort(order.begin(), order.end(), [&calls](size_t a, size_t b) {
        return sonvexa::checkedInt<int64_t>(calls[a].startSample)
            < sonvexa::checkedInt<int64_t>(calls[b].startSample);
    });

    const size_t n = order.size();
    result.records.assign(n + 1, 0);
    if (n > 0) {
        int64_t b = count;
        for (size_t k = n; k-- > 0;) {
            const CallRange& call = calls[order[k]];
            // Both ends stay inside what is still uncut, so no range ever leaves the sound.
            const int64_t e = std::clamp<int64_t>(
                sonvexa::checkedInt<int64_t>(call.startSample + call.sizeSample + double(m)), 0, b);
            if (b - e > 0) {
                result.removed.emplace_back(e, b);
                result.records[k + 1] = b - e;
            }
            b = std::clamp<int64_t>(
                sonvexa::checkedInt<int64_t>(call.startSample - double(m)), 0, e);
        }
        if (b > 0) {
            result.removed.emplace_back(0, b);
            result.records[0] = b;
        }
        std::reverse(result.removed.begin(), result.removed.end());
    }

    // A call moves left by what was removed before its start: the head and the gaps after the
    // calls before it. The ranges ascend, so a sum of their lengths up to each one answers every
    // call with a search (tens of thousands of calls make as many ranges).
    std::vector<int64_t> ends;
    std::vector<int64_t> removedBefore {0};
    ends.reserve(result.removed.size());
    removedBefore.reserve(result.removed.size() + 1);
    for (const auto& [first, last] : result.removed) {
        ends.push_back(last);
        removedBefore.push_back(removedBefore.back() + (last - first));
    }
    result.shifts.assign(calls.size(), 0);
    for (size_t i = 0; i < calls.size(); ++i) {
        const int64_t start = sonvexa::checkedInt<int64_t>(calls[i].startSample);
        const auto endedBefore = std::upper_bound(ends.begin(), ends.end(), start) - ends.begin();
        result.shifts[i] = removedBefore[size_t(endedBefore)];
    }
    result.newSampleCount = count - removedBefore.back();
    return result;
}

bool apply(SoundContainer& sound, const Plan& plan)
{
    const int64_t count = sound.sampleCount();
    const int channels = sound.channelCount();
    const SoundContainer::SamplesPtr& data = sound.soundData();
    if (!data || channels < 1 || count < 0
        || uint64_t(data->size()) < uint64_t(count) * uint64_t(channels))
        return false;
    int64_t previous = 0;
    for (const auto& [first, last] : plan.removed) {
        if (first < previous || last < first || last > count)
            return false;
        previous = last;
    }
    if (plan.removed.empty())
        return true;

    // The kept ranges between the removed ones, copied once per channel block.
    std::vector<std::pair<int64_t, int64_t>> kept;
    int64_t from = 0;
    for (const auto& [first, last] : plan.removed) {
        if (first > from)
            kept.emplace_back(from, first);
        from = last;
    }
    if (from < count)
        kept.emplace_back(from, count);
    int64_t newCount = 0;
    for (const auto& [first, last] : kept)
        newCount += last - first;

    const SoundContainer::Samples& samples = *data;
    SoundContainer::Samples result;
    result.reserve(
        size_t(newCount) * size_t(channels) + (samples.size() - size_t(count) * size_t(channels)));
    for (int c = 0; c < channels; ++c) {
        const auto block = samples.begin() + ptrdiff_t(c) * count;
        for (const auto& [first, last] : kept)
            result.insert(result.end(), block + first, block + last);
    }
    // Entries beyond the channel blocks are not addressed but stay, as a single cut keeps them.
    result.insert(result.end(), samples.begin() + ptrdiff_t(channels) * count, samples.end());
    sound.setSoundData(std::move(result));
    audioHeader header = sound.header();
    header.sampleCount = newCount;
    sound.setHeader(header);
    return true;
}

} // namespace cutintervals
