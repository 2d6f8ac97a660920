// Call design files from anywhere: the reader either refuses them or gives a design whose numbers
// are all finite, whose time base is above 0 and whose pop-up choices lie inside the pop-ups; a
// design it gives writes and reads back as the same arrays.
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "tools/core/CallDesignFile.h"

#include <cmath>
#include <cstdlib>

namespace {

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    constexpr int envelopes = 6, timeBases = 4;
    const auto design = calldesignfile::read(fuzzsupport::bytes(data, size), envelopes, timeBases);
    if (!design)
        return 0;
    const auto& s = design->settings;
    if (!(s.timeBase > 0) || !std::isfinite(s.timeBase) || !std::isfinite(s.amplitude)
        || s.envelopeIndex < 0 || s.envelopeIndex >= envelopes || s.timeBaseIndex < 0
        || s.timeBaseIndex >= timeBases || !finite(design->start))
        std::abort();
    if (design->complete != bool(design->end))
        std::abort();
    if (!design->complete)
        return 0;
    for (const callMarker& m : design->points) {
        const size_t handles = m.type == MarkerType::cubic ? 2
            : m.type == MarkerType::quadratic              ? 1
                                                           : 0;
        if (!m.pos || !finite(*m.pos) || m.controlPoints.size() != handles)
            std::abort();
        for (const QPointF& h : m.controlPoints)
            if (!finite(h))
                std::abort();
    }
    const auto arrays = calldesignfile::arrays(design->start, design->points, *design->end, s);
    const auto again = calldesignfile::decodeArrays(calldesignfile::encode(arrays));
    if (!again || *again != arrays)
        std::abort();
    return 0;
}
