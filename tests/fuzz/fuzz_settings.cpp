// Settings files of any origin, read value by value: reading must never crash, hang or exhaust
// memory, and what was read must be writable again.
// fuzz max_len: 262144

#include "FuzzSupport.h"

#include "sound/PlistCodec.h"
#include "sound/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const settingsfile::ReadResult read = settingsfile::read(fuzzsupport::bytes(data, size));
    plistcodec::encode(read.values, plistcodec::Format::Xml);
    return 0;
}
