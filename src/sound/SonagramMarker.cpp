/*
 * Turns a sonagram marker into a keyed map for storage and builds it back with strict checking.
 * One table of key strings serves both directions, so what encode writes under a key is what
 * decode looks up. Decoding reads each field through a Reader that shares the caller's error
 * string, stops at the first field that fails, and fills the marker only once all have passed.
 */
#include "sound/SonagramMarker.h"

#include <QVariantList>

#include <limits>

namespace {
// Indexed by the value of CodingKeys, so the order here must match the enum: lastFFTSize is case 6
// and entry 6. Changing a string makes records saved under the old one fail to decode.
constexpr const char* kKeys[] = {"origin", "sampleFreq", "labelPosition", "labelOrientationRight",
    "labelAttach", "comment", "lastFFTSize", "lastOverlap"};
const char* key(SonagramMarker::CodingKeys k)
{
    return kKeys[int(k)];
}
} // namespace

std::optional<SonagramMarkerAttach> sonagramMarkerAttachFromRaw(int64_t rawValue)
{
    // Checked at 64 bits before the cast; 4294967296 narrowed first would become 0 and pass as
    // topLeft.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return SonagramMarkerAttach(int(rawValue));
}

QString SonagramMarker::stringValue(CodingKeys k)
{
    return QString::fromLatin1(key(k));
}

std::optional<SonagramMarker::CodingKeys> SonagramMarker::codingKey(const QString& string)
{
    for (int i = 0; i < int(std::size(kKeys)); ++i) {
        if (string == QLatin1String(kKeys[i]))
            return CodingKeys(i);
    }
    return std::nullopt;
}

void SonagramMarker::updateLabelLayer()
{
    // Neither decode nor encode calls this, so a decoded marker needs it before its label shows
    // the comment. A five-character comment gives a frame of 45 by 24.
    labelLayer.string = comment;
    labelLayer.frame.setSize(QSizeF(9.0 * markercoding::characterCount(comment), 24.0));
}

QVariantMap SonagramMarker::encode() const
{
    QVariantList points;
    for (const QPointF& p : sampleFreq)
        points << markercoding::encodePoint(p);
    QVariantMap dict;
    dict.insert(stringValue(CodingKeys::origin), markercoding::encodePoint(origin));
    dict.insert(stringValue(CodingKeys::sampleFreq), points);
    dict.insert(stringValue(CodingKeys::labelPosition), markercoding::encodePoint(labelPosition));
    dict.insert(stringValue(CodingKeys::labelOrientationRight), labelOrientationRight);
    // The corner is stored as its number, so bottomRight is saved as 2 and the enum values are
    // part of the stored format.
    dict.insert(stringValue(CodingKeys::labelAttach), qlonglong(labelAttach));
    dict.insert(stringValue(CodingKeys::comment), comment);
    dict.insert(stringValue(CodingKeys::lastFFTSize), qlonglong(lastFFTSize));
    dict.insert(stringValue(CodingKeys::lastOverlap), lastOverlap);
    return dict;
}

std::optional<SonagramMarker> SonagramMarker::decode(const QVariant& container, QString* error)
{
    // Tested by exact type, so an invalid QVariant or a list is refused here and not reported
    // later as a missing key.
    if (container.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("A marker is not a dictionary.");
        return std::nullopt;
    }
    const QVariantMap dict = container.toMap();
    markercoding::Reader in(dict, error);
    SonagramMarker m;
    const auto origin = in.point(key(CodingKeys::origin));
    if (!origin)
        return std::nullopt;
    const auto sampleFreq = in.points(key(CodingKeys::sampleFreq));
    if (!sampleFreq)
        return std::nullopt;
    const auto labelPosition = in.point(key(CodingKeys::labelPosition));
    if (!labelPosition)
        return std::nullopt;
    const auto right = in.boolean(key(CodingKeys::labelOrientationRight));
    if (!right)
        return std::nullopt;
    const auto attachRaw = in.integer(key(CodingKeys::labelAttach));
    if (!attachRaw)
        return std::nullopt;
    const auto attach = sonagramMarkerAttachFromRaw(*attachRaw);
    if (!attach) {
        in.fail(key(CodingKeys::labelAttach), QStringLiteral("is not a corner (0 … 3)"));
        return std::nullopt;
    }
    const auto comment = in.string(key(CodingKeys::comment));
    if (!comment)
        return std::nullopt;
    const auto fftSize = in.integer(key(CodingKeys::lastFFTSize));
    if (!fftSize)
        return std::nullopt;
    // Compared at 64 bits, because 2147483648 would not survive the cast to int below. Zero and
    // negative sizes pass, so users of lastFFTSize must check it themselves.
    if (*fftSize < std::numeric_limits<int>::min() || *fftSize > std::numeric_limits<int>::max()) {
        in.fail(key(CodingKeys::lastFFTSize), QStringLiteral("is out of range"));
        return std::nullopt;
    }
    const auto overlap = in.string(key(CodingKeys::lastOverlap));
    if (!overlap)
        return std::nullopt;

    m.origin = *origin;
    m.sampleFreq = *sampleFreq;
    m.labelPosition = *labelPosition;
    m.labelOrientationRight = *right;
    m.labelAttach = *attach;
    m.comment = *comment;
    m.lastFFTSize = int(*fftSize);
    m.lastOverlap = *overlap;
    return m;
}
