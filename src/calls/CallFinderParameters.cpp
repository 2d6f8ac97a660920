/*
 * Gathers the stored settings into one plain value, so that later work needs no store access. Each
 * key goes through the reader of its type; readInt and readBool build on readDouble, which holds
 * the text parsing. Reading can also write: when no zero-crossing window size was taken from the
 * store, 300 is put there. A separate lookup turns popup titles into linear thresholds.
 */
#include "calls/CallFinderParameters.h"

#include "sound/Checked.h"
#include "sound/SettingsStore.h"

#include <cmath>

namespace {

// The readers behind the finder's keys take whatever object is stored: a number as it is, a
// numeric string by its value, anything else as 0 (or false). Only an absent key stays empty.
std::optional<double> readDouble(const SettingsStore& store, const char* key)
{
    const auto object = store.object(QLatin1String(key));
    if (!object)
        return std::nullopt;
    if (const auto d = settingsconv::toDouble(*object))
        return d;
    // Text that gets this far is parsed in the C locale: " 12.5 " gives 12.5, while "12,5" fails
    // and ends as 0. "inf" and "nan" parse but are not finite, so they end as 0 too.
    if (object->typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = object->toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return 0.0;
}

std::optional<int64_t> readInt(const SettingsStore& store, const char* key)
{
    const auto d = readDouble(store, key);
    if (!d)
        return std::nullopt;
    // A value from readDouble() means the key is present, so this second lookup is dereferenced
    // without a test. The object is tried as an integer first because a double holds whole numbers
    // exactly only up to 2^53.
    if (const auto i = settingsconv::toInt(*store.object(QLatin1String(key))))
        return i;
    return sonvexa::checkedInt<int64_t>(*d);
}

std::optional<bool> readBool(const SettingsStore& store, const char* key)
{
    const auto object = store.object(QLatin1String(key));
    if (!object)
        return std::nullopt;
    if (object->typeId() == QMetaType::QString) {
        const QString s = object->toString().trimmed().toLower();
        if (s == QLatin1String("yes") || s == QLatin1String("true"))
            return true;
    }
    // Other text counts by its number: "1" is true, "0" and "no" are false.
    const auto d = readDouble(store, key);
    return d && *d != 0.0;
}

} // namespace

CallFinderParameters CallFinderParameters::read(SettingsStore& store, bool force)
{
    namespace K = SettingsKey;
    CallFinderParameters p;
    p.zcmse = readDouble(store, K::zcmse);
    // With `force` the stored sizes are not read at all, so the empty zcwindowsize makes the next
    // test overwrite the stored one.
    if (!force) {
        p.zcwindowsize = readDouble(store, K::zcwindowsize);
        p.srwindowsize = readDouble(store, K::srwindowsize);
    }
    if (!p.zcwindowsize)
        store.setValue(QLatin1String(K::zcwindowsize), 300.0);
    p.smooth = readDouble(store, K::CallFinderGeneralQuality);
    p.samplehi = readInt(store, K::samplehi);
    p.zfthreshold = readDouble(store, K::CallFinderGeneralThreshold);
    p.mincalldist = readInt(store, K::CallFinderMinimumCallIntervall);
    p.mincalllength = readDouble(store, K::mincalllength);
    p.backmse = readDouble(store, K::backmse);
    p.formse = readDouble(store, K::formse);
    p.mincallint = readDouble(store, K::mincallint);
    p.srahead = readInt(store, K::srahead);
    p.hystThres = readDouble(store, K::hystThres);
    p.useHyst = readBool(store, K::useHyst);
    p.ampThres = readDouble(store, K::ampThres);

    p.useAdaptiveMSE = store.boolSetting(DefaultsKey::CallFinderUseAdaptiveMSE);
    p.useAdaptiveHysterese
        = store.boolSetting(DefaultsKey::CallFinderUseAdaptiveHysterese);
    p.adaptiveHystereseFactor
        = store.doubleSetting(DefaultsKey::CallFinderAdaptiveHystereseFactor);
    return p;
}

double CallFinderParameters::thresholdForTitle(const QString& title)
{
    static const std::pair<const char*, double> table[] = {
        {"-18 dB", 0.125},       {"-24 dB", 0.0625},      {"-27 dB", 0.04},
        {"-30 dB", 0.03125},     {"-34 dB (BMU)", 0.02},  {"-36 dB", 0.015625},
        {"-42 dB", 0.0078125},   {"-48 dB", 0.00390625},  {"-54 dB", 0.001953125},
        {"-60 dB", 0.0009765},   {"-66 dB", 0.0004882},
    };
    // The match is exact, spaces included: "-24 dB" gives 0.0625, but "-24dB" falls through to
    // 0.015625.
    for (const auto& [text, value] : table)
        if (title == QLatin1String(text))
            return value;
    return 0.015625;
}
