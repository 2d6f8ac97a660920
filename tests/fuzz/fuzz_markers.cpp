// Marker files of the detail sonagram and the spectrum window: strict decoding of any bytes.
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "sound/MarkerArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    if (const auto sona = markerarchive::decodeSonagramMarkers(bytes))
        markerarchive::encode(*sona);
    if (const auto spectrum = markerarchive::decodeSpectrumMarkers(bytes))
        markerarchive::encode(*spectrum);
    return 0;
}
