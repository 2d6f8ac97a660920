// Call lists from the clipboard of any program: the reader either gives calls or nothing, and what
// it gives can be put on the clipboard again and read back.
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "calls/QZPastedCalls.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const auto pasted = QZPastedCalls::decode(fuzzsupport::bytes(data, size));
    if (!pasted)
        return 0;
    const auto calls = pasted->calls();
    if (!QZPastedCalls::decode(QZPastedCalls::fromCalls(calls).callData))
        std::abort();
    return 0;
}
