#pragma once
// The rules the sound document's view commands share: what counts as a selection (playback and the
// live spectrum use it) and when the floating live spectrum is shown. Plain functions, any thread.

#include <cstdint>
#include <optional>

namespace viewrules {

// A selection is a start that is present and a size above 0; a selection from sample 0 is one.
bool isSelection(std::optional<int64_t> start, std::optional<int64_t> size);

// The live spectrum shows for a selection of at most 0.2 s of the file's samples (the integer part
// of 0.2 × `samplerate`), and only while the live-spectrum setting is on.
bool showsLiveSpectrum(bool liveSpectrumOn, std::optional<int64_t> start,
    std::optional<int64_t> size, int64_t samplerate);

} // namespace viewrules
