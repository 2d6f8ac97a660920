/*
 * Turns a marker into a dictionary and back, with both directions sharing one table of key names.
 * encode() writes four fields; decode() reads the same four in turn, stops at the first that fails
 * and builds the marker only once it has them all.
 */
#include "sound/SpectrumMarker.h"

namespace {
// Indexed by the CodingKeys value, so the order here must follow the enumeration. Changing a text
// makes decode() refuse markers stored under the old one.
constexpr const char* kKeys[] = {"origin", "markerFreq", "labelPosition", "comment"};
const char* key(SpectrumMarker::CodingKeys k)
{
    return kKeys[int(k)];
}
} // namespace

QString SpectrumMarker::stringValue(CodingKeys k)
{
    return QString::fromLatin1(key(k));
}

std::optional<SpectrumMarker::CodingKeys> SpectrumMarker::codingKey(const QString& string)
{
    for (int i = 0; i < int(std::size(kKeys)); ++i) {
        if (string == QLatin1String(kKeys[i]))
            return CodingKeys(i);
    }
    return std::nullopt;
}

QVariantMap SpectrumMarker::encode() const
{
    QVariantMap dict;
    dict.insert(stringValue(CodingKeys::origin), markercoding::encodePoint(origin));
    dict.insert(stringValue(CodingKeys::markerFreq), markerFreq);
    dict.insert(stringValue(CodingKeys::labelPosition), markercoding::encodePoint(labelPosition));
    dict.insert(stringValue(CodingKeys::comment), comment);
    return dict;
}

std::optional<SpectrumMarker> SpectrumMarker::decode(const QVariant& container, QString* error)
{
    // An invalid QVariant ends here too, before toMap() could turn it into an empty dictionary.
    if (container.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("A marker is not a dictionary.");
        return std::nullopt;
    }
    const QVariantMap dict = container.toMap();
    markercoding::Reader in(dict, error);
    const auto origin = in.point(key(CodingKeys::origin));
    if (!origin)
        return std::nullopt;
    const auto freq = in.real(key(CodingKeys::markerFreq));
    if (!freq)
        return std::nullopt;
    const auto labelPosition = in.point(key(CodingKeys::labelPosition));
    if (!labelPosition)
        return std::nullopt;
    const auto comment = in.string(key(CodingKeys::comment));
    if (!comment)
        return std::nullopt;
    // corners and labelLayer keep their defaults, since no key carries them.
    SpectrumMarker m;
    m.origin = *origin;
    m.markerFreq = *freq;
    m.labelPosition = *labelPosition;
    m.comment = *comment;
    return m;
}
