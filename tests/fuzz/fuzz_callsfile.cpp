// Calls files from anywhere: the reader either gives calls or the read error, and whatever it gives
// can be written again.

#include "FuzzSupport.h"

#include "calls/CallsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const auto contents = callsfile::decode(fuzzsupport::bytes(data, size));
    if (contents)
        callsfile::encode(contents->calls);
    return 0;
}
