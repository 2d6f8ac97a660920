/*
 * Gathers the stored sonagram preferences into one plain value, turning the cut-off choice into a
 * grey level and limiting the colour space to int.
 */
#include "sound/SonagramSettings.h"

#include "sound/SettingsStore.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <limits>

bool planarRenderersChosen()
{
    utsname name{};
    if (uname(&name) != 0)
        return false;
    // The match is exact, so a system that reports "aarch64" gets false, as does a failed uname.
    return std::strcmp(name.machine, "arm64") == 0;
}

int SonagramSettings::cutoffLevel(std::optional<int64_t> setting)
{
    switch (setting.value_or(0)) {
    case 1: return 132;
    case 2: return 160;
    case 3: return 190;
    case 4: return 215;
    default: return 255;
    }
}

SonagramSettings SonagramSettings::fromStore(const SettingsStore& store)
{
    // planar has no stored key: it keeps what planarRenderersChosen() gives while s is built.
    SonagramSettings s;
    s.spread = store.floatSetting(DefaultsKey::MainSonaSpread);
    s.dBGain = store.floatSetting(DefaultsKey::MainSonadBGain);
    s.cutoff = cutoffLevel(store.defaultsInt(DefaultsKey::MainSonadBCutoff));
    // Clamped because a bare cast could wrap a huge value onto a valid colour space, 4294967297
    // becoming 1.
    s.colorSpace = int(std::clamp<int64_t>(store.intSetting(DefaultsKey::MainSonaColorSpace),
                                           std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    s.redOn = store.boolSetting(DefaultsKey::MainSonaRedBool);
    s.greenOn = store.boolSetting(DefaultsKey::MainSonaGreenBool);
    s.blueOn = store.boolSetting(DefaultsKey::MainSonaBlueBool);
    s.classifierSpread = store.floatSetting(DefaultsKey::CoreMLSonaSpread);
    return s;
}
