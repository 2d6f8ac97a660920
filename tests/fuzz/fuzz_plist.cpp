// Property lists of any origin (settings, colour archives, and the codec behind calls and marker
// files): decoding must never crash, hang or exhaust memory, and what decodes must encode again.
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "sound/PlistCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const auto value = plistcodec::decode(fuzzsupport::bytes(data, size));
    if (value) {
        plistcodec::encode(*value, plistcodec::Format::Xml);
        plistcodec::encode(*value, plistcodec::Format::Binary);
        plistcodec::encodeVerified(*value, plistcodec::Format::Binary);
    }
    return 0;
}
