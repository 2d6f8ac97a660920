// Calls files from anywhere: the reader either gives calls or the read error, whatever it gives
// can be written again, and the sound document's calls model takes it as it does after reading
// (derived parameters, call marks, the call under any sample).
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "app/core/CallMarkers.h"
#include "app/core/CallRangeIndex.h"
#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "sound/Checked.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    auto contents = callsfile::decode(fuzzsupport::bytes(data, size));
    if (!contents)
        return 0;
    callsfile::encode(contents->calls);

    CallCSVExporter().computeParameters(contents->calls, false);
    const CallRangeIndex index(contents->calls);
    const callmarkers::Markers marks = callmarkers::build(contents->calls, 500000, 10);
    for (double position : marks.samples)
        index.callTypeAtSample(sonvexa::checkedInt<int64_t>(position));
    for (int64_t sample : {std::numeric_limits<int64_t>::min(), int64_t(-1), int64_t(0),
             std::numeric_limits<int64_t>::max()})
        index.callTypeAtSample(sample);
    return 0;
}
