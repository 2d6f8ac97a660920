/*
 * Works on optional values, so a missing start or size means no selection.
 */
#include "app/core/ViewRules.h"

#include "sound/Checked.h"

namespace viewrules {

bool isSelection(std::optional<int64_t> start, std::optional<int64_t> size)
{
    return start.has_value() && size.has_value() && *size > 0;
}

bool showsLiveSpectrum(bool liveSpectrumOn, std::optional<int64_t> start,
    std::optional<int64_t> size, int64_t samplerate)
{
    if (!liveSpectrumOn || !isSelection(start, size))
        return false;
    // The limit is inclusive: at 500000 samples per second, 100000 samples still show and 100001
    // do not.
    return *size <= sonvexa::checkedInt<int64_t>(0.2 * double(samplerate));
}

} // namespace viewrules
