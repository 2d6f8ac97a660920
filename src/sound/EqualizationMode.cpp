/*
 * Converts filter modes to fixed strings and back; the way back compares against the forward
 * switch, so each string is spelled once.
 */
#include "sound/EqualizationMode.h"

QString equalizationModeRawValue(EqualizationMode mode)
{
    switch (mode) {
    case EqualizationMode::dctLowPass:
        return QStringLiteral("DCT Low-Pass");
    case EqualizationMode::dctHighPass:
        return QStringLiteral("DCT High-Pass");
    case EqualizationMode::dctBandPass:
        return QStringLiteral("DCT Band-Pass");
    case EqualizationMode::dctBandStop:
        return QStringLiteral("DCT Band-Stop");
    case EqualizationMode::biquadLowPass:
        return QStringLiteral("Biquad Low-Pass");
    case EqualizationMode::biquadHighPass:
        return QStringLiteral("Biquad High-Pass");
    case EqualizationMode::flat:
        return QStringLiteral("Flat");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

std::optional<EqualizationMode> equalizationModeFromRawValue(const QString& rawValue)
{
    // A mode left out of this array would still give a string but never be found from it. The
    // comparison is case-sensitive: "flat" matches nothing, "Flat" does.
    for (EqualizationMode mode : kAllEqualizationModes)
        if (equalizationModeRawValue(mode) == rawValue)
            return mode;
    return std::nullopt;
}
