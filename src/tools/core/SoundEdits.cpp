/*
 * Copies, inserts and removes ranges of samples while keeping the calls' start positions in step.
 * The forms that return an Edit make one from the given sound and calls and run the in-place form
 * on it, so both follow the same rules. The in-place forms change the sound first, and only once
 * that has succeeded do they record the move and adjust the calls.
 */
#include "tools/core/SoundEdits.h"

#include "sound/Checked.h"
#include "app/core/CallShift.h"

#include <algorithm>
#include <limits>

namespace soundedits {

std::optional<QZPastedSound> copyExcerpt(
    const SoundContainer& sound, int channel, int64_t start, int64_t size)
{
    const std::span<const float> samples = sound.channel(channel);
    // Comparing with what remains after start avoids the sum start + size, which could overflow.
    // In a channel of 100 samples, start 90 and size 20 fail because 20 exceeds 10.
    if (size <= 0 || start < 0 || start > int64_t(samples.size())
        || size > int64_t(samples.size()) - start)
        return std::nullopt;
    QZPastedSound pasted;
    pasted.startSample = start;
    pasted.sizeSamples = size;
    const auto first = samples.begin() + ptrdiff_t(start);
    pasted.soundData = std::vector<float>(first, first + ptrdiff_t(size));
    return pasted;
}

std::optional<QByteArray> copyExcerptBytes(
    const SoundContainer& sound, int channel, int64_t start, int64_t size)
{
    const std::span<const float> samples = sound.channel(channel);
    if (size <= 0 || start < 0 || start > int64_t(samples.size())
        || size > int64_t(samples.size()) - start)
        return std::nullopt;
    return QZPastedSound::encode(start, samples.subspan(size_t(start), size_t(size)));
}

std::optional<Edit> pasteExcerpt(
    const SoundContainer& sound, const Calls& calls, const QZPastedSound& pasted, int64_t at)
{
    Edit edit {sound, calls, false, {}};
    if (!pasteInto(edit, pasted, at))
        return std::nullopt;
    return edit;
}

bool pasteInto(Edit& edit, const QZPastedSound& pasted, int64_t at)
{
    if (!pasted.soundData)
        return false;
    return pasteInto(edit, *pasted.soundData, pasted.pasteCount(), at);
}

bool pasteInto(Edit& edit, std::span<const float> samples, int64_t count, int64_t at)
{
    // The caller's count may exceed the span, and insert must not be asked for more than is there.
    count = std::min<int64_t>(count, int64_t(samples.size()));
    if (count <= 0 || edit.sound.channelCount() != 1)
        return false;
    // An insert mark left beyond the end by an earlier cut inserts at the end.
    const int64_t mark
        = std::clamp<int64_t>(at, 0, std::max<int64_t>(edit.sound.sampleCount(), 0));
    if (!edit.sound.insert(samples, count, mark))
        return false;
    // Records the clamped mark, so the moves describe where the samples really went.
    edit.moves.inserted(mark, count);
    // After 500 samples go in at 1000, a call at 1200 starts at 1700 and one at 900 stays.
    if (edit.calls)
        callshift::moveCallsAfter(*edit.calls, mark, count);
    return true;
}

std::optional<Edit> cutRange(
    const SoundContainer& sound, const Calls& calls, int64_t start, int64_t size)
{
    Edit edit {sound, calls, false, {}};
    if (!cutFrom(edit, start, size))
        return std::nullopt;
    return edit;
}

bool cutFrom(Edit& edit, int64_t start, int64_t size)
{
    if (size <= 0)
        return false;
    // A selection left partly outside by an earlier edit cuts only what lies inside.
    const int64_t total = std::max<int64_t>(edit.sound.sampleCount(), 0);
    // The end saturates at the largest value because the sum could overflow; the clamp below then
    // brings it back to the sound's end.
    const int64_t end = start > std::numeric_limits<int64_t>::max() - size
        ? std::numeric_limits<int64_t>::max()
        : start + size;
    // In a sound of 1000 samples, start −50 and size 200 give the range 0 to 150, so 150 samples
    // are cut.
    const int64_t from = std::clamp<int64_t>(start, 0, total);
    const int64_t to = std::clamp<int64_t>(end, 0, total);
    const int64_t n = to - from;
    if (n <= 0)
        return false;
    if (!edit.sound.cut(from, n))
        return false;
    edit.moves.removed(from, n);
    if (!edit.calls)
        return true;
    std::vector<CallMeasurements> kept;
    kept.reserve(edit.calls->size());
    for (CallMeasurements& call : *edit.calls) {
        // A call without a start sample cannot be placed, so it is kept unmoved.
        if (const auto start = call.get(CallValue::Startsample)) {
            // With 100 to 300 cut, a call at 299.9 truncates to 299 and is dropped, while one at
            // 300 moves to 100.
            const int64_t s = sonvexa::checkedInt<int64_t>(double(*start));
            if (s >= from && s < to) {
                edit.callRemoved = true;
                continue;
            }
            // A call starting right at the end of the cut moves too: its samples now begin at
            // the cut's start.
            if (s >= to)
                callshift::moveCall(call, -double(n));
        }
        kept.push_back(std::move(call));
    }
    edit.calls = std::move(kept);
    return true;
}

} // namespace soundedits
