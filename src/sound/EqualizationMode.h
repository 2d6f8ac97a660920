#pragma once
// The filter kinds of the sound filter sheets; the block filter branches on them.

#include <QString>

#include <array>
#include <optional>

enum class EqualizationMode {
    dctLowPass,
    dctHighPass,
    dctBandPass,
    dctBandStop,
    biquadLowPass,
    biquadHighPass,
    flat,
};

// Every case, in menu order.
inline constexpr std::array<EqualizationMode, 7> kAllEqualizationModes{
    EqualizationMode::dctLowPass,     EqualizationMode::dctHighPass,  EqualizationMode::dctBandPass,
    EqualizationMode::dctBandStop,    EqualizationMode::biquadLowPass, EqualizationMode::biquadHighPass,
    EqualizationMode::flat,
};

QString equalizationModeRawValue(EqualizationMode mode);
// Exact match of the raw value only.
std::optional<EqualizationMode> equalizationModeFromRawValue(const QString& rawValue);

// Held by the filter sheets beside their mode; the gain curves and coefficients are the sheets' own.
struct EqualizationFilters {};
