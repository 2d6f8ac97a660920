#pragma once
// The three marked frequency bands that the overview and detail sonagrams draw behind their axis,
// as the settings store holds them ("FrequencyBandnVisible", …StartFreq, …RangeFreq, …Color).
// Read by the caller once and on change; drawing code never reads the store. Any thread.

#include <QColor>
#include <QString>

#include <array>
#include <optional>

class SettingsStore;

struct FrequencyBand {
    bool visible = false; // absent counts as hidden
    double startFreq = 0; // kHz; absent counts as 0
    double rangeFreq = 0; // kHz; absent counts as 0
    std::optional<QColor> color; // no band without a readable colour
};

namespace frequencybands {
std::array<FrequencyBand, 3> read(const SettingsStore& store);
// Whether a change of `key` changes what read() gives.
bool isBandKey(const QString& key);
} // namespace frequencybands
