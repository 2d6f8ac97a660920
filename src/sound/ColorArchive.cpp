/*
 * Converts a colour to a property list of four components and back, and supplies two fixed
 * colours. Reading is strict: data of another shape gives no value, not a partly filled colour.
 */
#include "sound/ColorArchive.h"

#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QVariantMap>

namespace colorarchive {

QByteArray archive(const QColor& color)
{
    // The conversion also brings extended-range colours into 0 to 1, the only range unarchive()
    // accepts.
    const QColor c = color.toRgb();
    QVariantMap dict;
    dict.insert(QStringLiteral("red"), c.redF());
    dict.insert(QStringLiteral("green"), c.greenF());
    dict.insert(QStringLiteral("blue"), c.blueF());
    dict.insert(QStringLiteral("alpha"), c.alphaF());
    return plistcodec::encode(dict, plistcodec::Format::Binary);
}

std::optional<QColor> unarchive(const QByteArray& data)
{
    const auto root = plistcodec::decode(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dict = root->toMap();
    float rgba[4];
    const char* keys[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        const auto v = settingsconv::toFloat(dict.value(QLatin1String(keys[i])));
        // One bad component rejects the whole archive: a red of 1.2 is not clamped to 1.
        if (!v || *v < 0.0f || *v > 1.0f)
            return std::nullopt;
        rgba[i] = *v;
    }
    return QColor::fromRgbF(rgba[0], rgba[1], rgba[2], rgba[3]);
}

QColor systemRed()
{
    return QColor(255, 59, 48);
}

QColor systemOrange()
{
    return QColor(255, 149, 0);
}

} // namespace colorarchive
