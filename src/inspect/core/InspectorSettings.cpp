#include "inspect/core/InspectorSettings.h"

#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <cmath>

namespace inspectorsettings {

namespace {

float readOrWrite(SettingsStore& store, const char* key, float fallback)
{
    const QString k = QString::fromLatin1(key);
    if (const auto v = store.floatValue(k); v && std::isfinite(*v))
        return *v;
    store.setValue(k, double(fallback));
    return fallback;
}

} // namespace

calltile::Coloring coloring(SettingsStore& store)
{
    calltile::Coloring c;
    c.brightness = readOrWrite(store, kBrightnessKey, c.brightness);
    c.contrast = readOrWrite(store, kContrastKey, c.contrast);
    c.gamma = readOrWrite(store, kGammaKey, c.gamma);
    return c;
}

int frequencyStep(const SettingsStore& store)
{
    const auto step = store.defaultsInt(DefaultsKey::OverviewSonaFreqAxis);
    return step && *step >= 1 && *step <= 1000 ? int(*step) : 15;
}

} // namespace inspectorsettings
