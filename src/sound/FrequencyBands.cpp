/*
 * Gathers the three marked bands from the settings store; a missing setting gets its default, and
 * isBandKey tells when to read again.
 */
#include "sound/FrequencyBands.h"

#include "sound/ColorArchive.h"
#include "sound/SettingsStore.h"

namespace frequencybands {

std::array<FrequencyBand, 3> read(const SettingsStore& store)
{
    std::array<FrequencyBand, 3> bands;
    for (int n = 1; n <= 3; ++n) {
        // Setting names count from 1, the array from 0: n = 3 fills bands[2].
        FrequencyBand& band = bands[size_t(n - 1)];
        band.visible = store.boolValue(SettingsKey::frequencyBandVisible(n)).value_or(false);
        band.startFreq = store.doubleValue(SettingsKey::frequencyBandStartFreq(n)).value_or(0.0);
        band.rangeFreq = store.doubleValue(SettingsKey::frequencyBandRangeFreq(n)).value_or(0.0);
        if (const auto data = store.dataValue(SettingsKey::frequencyBandColor(n)))
            band.color = colorarchive::unarchive(*data);
    }
    return bands;
}

bool isBandKey(const QString& key)
{
    // A prefix test, so it covers all four settings of each band.
    return key.startsWith(QLatin1String("FrequencyBand"));
}

} // namespace frequencybands
