/*
 * Fetches view settings from the store and replaces unusable values with built-in ones before a
 * view sees them.
 */
#include "inspect/core/InspectorSettings.h"

#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <cmath>

namespace inspectorsettings {

namespace {

// A stored NaN or infinity is treated like an absent value: the fallback is returned and also
// overwrites it.
float readOrWrite(SettingsStore& store, DefaultsKey key, float fallback)
{
    const QString k = keyString(key);
    if (const auto v = store.floatValue(k); v && std::isfinite(*v))
        return *v;
    store.setValue(k, double(fallback));
    return fallback;
}

} // namespace

calltile::Coloring coloring(SettingsStore& store)
{
    calltile::Coloring c;
    c.brightness = readOrWrite(store, DefaultsKey::ExtraSonaViewBrightness, c.brightness);
    c.contrast = readOrWrite(store, DefaultsKey::ExtraSonaViewContrast, c.contrast);
    c.gamma = readOrWrite(store, DefaultsKey::ExtraSonaViewGamma, c.gamma);
    return c;
}

int frequencyStep(const SettingsStore& store)
{
    // The range test runs in 64 bits, before the narrowing to int, so a huge stored number gives
    // 15 instead of wrapping.
    const int64_t step = store.intSetting(DefaultsKey::OverviewSonaFreqAxis);
    return step >= 1 && step <= 1000 ? int(step) : 15;
}

} // namespace inspectorsettings
