#pragma once
// The sample edits behind the sound document's copy, paste and cut, on plain values: they take the
// sound and its calls and give the edited copies, so that calls keep to their samples. Nothing here
// touches a document or the clipboard. Any thread.

#include "app/core/CallShift.h"
#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"
#include "tools/core/QZPastedSound.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace soundedits {

using Calls = std::optional<std::vector<CallMeasurements>>;

// An edited sound with its calls moved along.
struct Edit {
    SoundContainer sound;
    Calls calls;
    // A call lay inside the removed range and was dropped.
    bool callRemoved = false;
    // How the edit moved the samples (what carries calls read later from the saved sound's file).
    callshift::SampleMoves moves;
};

// The excerpt that copy puts on the clipboard: `size` samples of `channel` from `start`. None when
// the size is not positive or the range does not lie within the channel.
std::optional<QZPastedSound> copyExcerpt(
    const SoundContainer& sound, int channel, int64_t start, int64_t size);

// The same excerpt's clipboard bytes, encoded straight from the sound's samples.
std::optional<QByteArray> copyExcerptBytes(
    const SoundContainer& sound, int channel, int64_t start, int64_t size);

// The same edits on an edit's own sound and calls: changed in place (the samples too, when the
// sound holds them alone); false, changing nothing, where the copying forms give none.
bool pasteInto(Edit& edit, const QZPastedSound& pasted, int64_t at);
// As pasteInto, for `count` of `samples` read where they lie (an excerpt's bytes on the clipboard).
bool pasteInto(Edit& edit, std::span<const float> samples, int64_t count, int64_t at);
bool cutFrom(Edit& edit, int64_t start, int64_t size);

// Inserts the excerpt's samples (pasteCount of them) at `at`, clamped into the sound; every call
// starting at or after that point moves by the inserted count. None when there is nothing to
// insert or the sound is not mono (its channel blocks would no longer line up).
std::optional<Edit> pasteExcerpt(
    const SoundContainer& sound, const Calls& calls, const QZPastedSound& pasted, int64_t at);

// Removes `size` samples from `start` of every channel, the range clamped into the sound. A call
// whose "Startsample" (truncated) lies in the range is removed; one at or after its end moves back
// by the removed count. None when the clamped range is empty.
std::optional<Edit> cutRange(
    const SoundContainer& sound, const Calls& calls, int64_t start, int64_t size);

} // namespace soundedits
