/*
 * Writes default and preset values into a SettingsStore. The launch routine tests each key before
 * writing it, first by the type of the stored value, then by mere presence through two small
 * helpers. The two call-finder presets build on each other and, unlike the presence-tested launch
 * keys, overwrite what is stored for most of their keys. The threshold function turns a title into
 * one number and stores it under two keys. No state is kept here; it lives in the store.
 */
#include "app/core/FirstLaunchSettings.h"

#include "calls/CallFinderParameters.h"
#include "sound/ColorArchive.h"
#include "sound/SettingsStore.h"

#include <QVariantList>

#include <array>
#include <utility>

namespace firstlaunch {
namespace {

// The test is presence alone: a stored value of an unexpected type, or one equal to false or 0,
// counts as there and stays.
void writeIfNoObject(SettingsStore& store, const QString& key, const QVariant& value)
{
    if (!store.contains(key))
        store.setValue(key, value);
}

// The presence test comes first, so a colour that is already stored skips the archiving
// altogether.
void writeColorIfNoObject(SettingsStore& store, const QString& key, QColor color)
{
    if (store.contains(key))
        return;
    const QByteArray archived = colorarchive::archive(color);
    if (!archived.isEmpty()) // a failed archive stores nothing
        store.setValue(key, archived);
}

// Taking a qlonglong gives every whole number the same 64-bit QVariant type; a plain int literal
// would make a QVariant of type int instead.
QVariant integer(qlonglong v)
{
    return QVariant(v);
}

} // namespace

void writeFirstLaunchSettings(SettingsStore& store)
{
    const QVariantList level255{integer(255)};
    // Rows 1–10: the typed test (absent, or holding a value of another type).
    if (!store.defaultsInt(DefaultsKey::OverviewSonaFFTSize))
        store.setValue(keyString(DefaultsKey::OverviewSonaFFTSize), integer(512));
    if (!store.defaultsBool(DefaultsKey::MainSonaRedBool))
        store.setValue(keyString(DefaultsKey::MainSonaRedBool), true);
    // An array is never a number, so the three colour levels are written at every launch.
    if (!store.defaultsNumber(DefaultsKey::MainSonaRed))
        store.setValue(keyString(DefaultsKey::MainSonaRed), level255);
    if (!store.defaultsBool(DefaultsKey::MainSonaGreenBool))
        store.setValue(keyString(DefaultsKey::MainSonaGreenBool), true);
    if (!store.defaultsNumber(DefaultsKey::MainSonaGreen))
        store.setValue(keyString(DefaultsKey::MainSonaGreen), level255);
    if (!store.defaultsBool(DefaultsKey::MainSonaBlueBool))
        store.setValue(keyString(DefaultsKey::MainSonaBlueBool), false);
    if (!store.defaultsNumber(DefaultsKey::MainSonaBlue))
        store.setValue(keyString(DefaultsKey::MainSonaBlue), level255);
    if (!store.defaultsInt(DefaultsKey::OSZI_STYLE))
        store.setValue(keyString(DefaultsKey::OSZI_STYLE), integer(0));
    if (!store.defaultsInt(DefaultsKey::NormalizedWave))
        store.setValue(keyString(DefaultsKey::NormalizedWave), integer(0));
    if (!store.defaultsBool(DefaultsKey::CallFinderEnableSpecial))
        store.setValue(keyString(DefaultsKey::CallFinderEnableSpecial), false);

    // Rows 11 on: written only when no object at all is stored.
    struct Band {
        int start, range;
        QColor color;
    };
    // The alpha is set on local copies, so the detail call colour written further down still gets
    // systemRed as colorarchive returns it.
    QColor red = colorarchive::systemRed();
    red.setAlphaF(0.33f);
    QColor orange = colorarchive::systemOrange();
    orange.setAlphaF(0.33f);
    const std::array<Band, 3> bands{{{18, 5, red}, {25, 6, orange}, {40, 10, red}}};
    for (int n = 1; n <= 3; ++n) {
        // The keys count from 1 and the array from 0: n = 3 reads bands[2], the band that starts
        // at 40.
        const Band& band = bands[size_t(n - 1)];
        writeIfNoObject(store, SettingsKey::frequencyBandVisible(n), true);
        writeIfNoObject(store, SettingsKey::frequencyBandStartFreq(n), integer(band.start));
        writeIfNoObject(store, SettingsKey::frequencyBandRangeFreq(n), integer(band.range));
        writeColorIfNoObject(store, SettingsKey::frequencyBandColor(n), band.color);
    }

    using namespace SettingsKey;
    // The title and the linear threshold belong together: 0.015625 is 1/64, and 20 × log10(1/64)
    // is about -36.1 dB, so changing one means changing the other. The values from zcmse on also
    // stand in setCallfinderDefaults and have to be kept equal there if both are to give the same
    // settings.
    const std::pair<const char*, QVariant> callFinder[] = {
        {CallFinderGeneralThresholdUI, QStringLiteral("-36 dB")},
        {CallFinderGeneralThreshold, 0.015625},
        {CallFinderMinimumCallIntervall, integer(15)},
        {CallFinderGeneralQuality, integer(20)},
        {zcmse, 2.0},
        {zcwindowsize, integer(300)},
        {srwindowsize, integer(200)},
        {smooth, 2.0},
        {samplehi, integer(200)},
        {zfthreshold, 0.04},
        {mincalldist, integer(50)},
        {mincalllength, 0.75},
        {backmse, 0.16},
        {formse, 0.06},
        {srahead, integer(8)},
        {mincallint, 1.1},
        {hystThres, 40.0},
        {useHyst, true},
        {ampThres, 0.3},
    };
    for (const auto& [key, value] : callFinder)
        writeIfNoObject(store, QLatin1String(key), value);

    writeColorIfNoObject(store, keyString(DefaultsKey::DetailSonaCallColor), colorarchive::systemRed());

    const std::pair<const char*, QVariant> filters[] = {
        {FilterFilesLowpassBeforeCallFinding, false},
        {FilterLowpassType, integer(0)},
        {FilterLowpassCutoff, integer(150)},
        {FilterLowpassQ, integer(1)},
        {FilterFilesHipassBeforeCallFinding, false},
        {FilterHipassCutoff, integer(10)},
        {FilterHipassQ, integer(1)},
    };
    for (const auto& [key, value] : filters)
        writeIfNoObject(store, QLatin1String(key), value);
}

// Twelve of the fifteen keys are overwritten whatever is stored. The entries marked false
// (mincalldist, mincalllength and backmse) are written just when absent, so a user's own values
// for these three survive the preset.
void setCallfinderDefaults(SettingsStore& store)
{
    using namespace SettingsKey;
    struct Entry {
        const char* key;
        QVariant value;
        bool always;
    };
    const Entry preset[] = {
        {zcmse, 2.0, true},           {zcwindowsize, integer(300), true},
        {srwindowsize, integer(200), true}, {smooth, 2.0, true},
        {samplehi, integer(200), true},     {zfthreshold, 0.04, true},
        {mincalldist, integer(50), false},  {mincalllength, 0.75, false},
        {backmse, 0.16, false},             {formse, 0.06, true},
        {srahead, integer(8), true},        {mincallint, 1.1, true},
        {hystThres, 40.0, true},            {useHyst, true, true},
        {ampThres, 0.3, true},
    };
    for (const Entry& e : preset) {
        if (e.always)
            store.setValue(QLatin1String(e.key), e.value);
        else
            writeIfNoObject(store, QLatin1String(e.key), e.value);
    }
}

void setDefaults20(SettingsStore& store)
{
    using namespace SettingsKey;
    setCallfinderDefaults(store);
    store.setValue(QLatin1String(hystThres), integer(25));
    store.setValue(QLatin1String(hystAdaptFactor), integer(10));
    store.setValue(QLatin1String(useHyst), true);
    store.setValue(QLatin1String(formse), 0.1);
    store.setValue(QLatin1String(mincallint), 0.2);
    store.setValue(keyString(DefaultsKey::CallFinderUseAdaptiveMSE), false);
}

// The value is looked up once, so both keys hold the same number. The title itself is not stored
// here.
double applyThresholdTitle(SettingsStore& store, const QString& title)
{
    const double value = CallFinderParameters::thresholdForTitle(title);
    store.setValue(QLatin1String(SettingsKey::zfthreshold), value);
    store.setValue(QLatin1String(SettingsKey::CallFinderGeneralThreshold), value);
    return value;
}

} // namespace firstlaunch
