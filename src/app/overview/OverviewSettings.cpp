#include "app/overview/OverviewSettings.h"

#include "sound/ColorArchive.h"
#include "sound/SettingsStore.h"

OverviewSettings readOverviewSettings(const SettingsStore& store)
{
    OverviewSettings s;
    for (int n = 1; n <= 3; ++n) {
        OverviewFrequencyBand& band = s.frequencyBands[size_t(n - 1)];
        band.visible = store.boolValue(SettingsKey::frequencyBandVisible(n)).value_or(false);
        band.startFreq = store.doubleValue(SettingsKey::frequencyBandStartFreq(n)).value_or(0.0);
        band.rangeFreq = store.doubleValue(SettingsKey::frequencyBandRangeFreq(n)).value_or(0.0);
        if (const auto data = store.dataValue(SettingsKey::frequencyBandColor(n)))
            band.color = colorarchive::unarchive(*data);
    }
    s.overviewSonaFreqAxis = store.defaultsInt(DefaultsKey::OverviewSonaFreqAxis);
    s.mainSonaCallsColored = store.defaultsBool(DefaultsKey::MainSonaCallsColored).value_or(false);
    s.improveMainSona = store.defaultsBool(DefaultsKey::ImproveMainSona).value_or(false);
    s.osziStyle = store.defaultsInt(DefaultsKey::OSZI_STYLE);
    s.mainWaveThreshold = store.defaultsBool(DefaultsKey::MainWaveThreshold).value_or(false);
    s.zfthreshold = store.floatValue(QLatin1String(SettingsKey::zfthreshold)).value_or(0.0f);
    return s;
}
