/*
 * Copies the strips' settings out of the store into one plain value, so a later change in the
 * store shows only after another read.
 */
#include "app/overview/OverviewSettings.h"

#include "sound/FrequencyBands.h"
#include "sound/SettingsStore.h"

OverviewSettings readOverviewSettings(const SettingsStore& store)
{
    OverviewSettings s;
    s.frequencyBands = frequencybands::read(store);
    s.overviewSonaFreqAxis = store.intSetting(DefaultsKey::OverviewSonaFreqAxis);
    s.mainSonaCallsColored = store.boolSetting(DefaultsKey::MainSonaCallsColored);
    s.improveMainSona = store.boolSetting(DefaultsKey::ImproveMainSona);
    s.osziStyle = store.defaultsInt(DefaultsKey::OSZI_STYLE);
    s.mainWaveThreshold = store.boolSetting(DefaultsKey::MainWaveThreshold);
    // Without a stored value the threshold is 0.
    s.zfthreshold = store.floatValue(QLatin1String(SettingsKey::zfthreshold)).value_or(0.0f);
    return s;
}
