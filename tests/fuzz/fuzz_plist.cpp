// Property lists of any origin (settings, colour archives, and the codec behind calls and marker
// files): decoding must never crash, hang or exhaust memory, and what decodes must encode again.
// Read element by element from a device (as calls files are read), a list gives the same elements
// as decoded whole, or is refused as well.
// fuzz max_len: 1048576 (property lists of real files run to megabytes)

#include "FuzzSupport.h"

#include "sound/PlistCodec.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    const auto value = plistcodec::decode(bytes);
    if (value) {
        plistcodec::encode(*value, plistcodec::Format::Xml);
        plistcodec::encode(*value, plistcodec::Format::Binary);
        plistcodec::encodeVerified(*value, plistcodec::Format::Binary);
    }

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QVariantList elements;
    const auto streamed = plistcodec::decodeElements(buffer, [&](QVariant element, QString*) {
        elements.append(std::move(element));
        return true;
    });
    if (value.has_value() != streamed.has_value())
        __builtin_trap();
    if (value) {
        const QVariant whole
            = value->typeId() == QMetaType::QVariantList ? QVariant(elements) : *streamed;
        // Compared as written: a NaN is not equal to itself as a value.
        if (plistcodec::encode(*value, plistcodec::Format::Xml)
            != plistcodec::encode(whole, plistcodec::Format::Xml))
            __builtin_trap();
    }
    return 0;
}
