/*
 * Turns a graph axis index into one number per call, so that calls from different sources can
 * share an axis. Document calls and calls from a reference file both go through fileValue; index 5
 * is computed from the curve for the former only, while table rows are looked up by column name.
 * The resulting values feed fitRange, whose range zoomed then scales. Nothing is cached or kept
 * between calls.
 */
#include "inspect/core/CallAxisValues.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace callaxis {

QStringList axisTitles()
{
    const char* const titles[kAxisCount] = {QT_TRANSLATE_NOOP("callaxis", "Duration (ms)"),
        QT_TRANSLATE_NOOP("callaxis", "Start frequency (kHz)"), QT_TRANSLATE_NOOP("callaxis", "End frequency (kHz)"),
        QT_TRANSLATE_NOOP("callaxis", "Middle frequency (kHz)"), QT_TRANSLATE_NOOP("callaxis", "Median frequency (kHz)"),
        QT_TRANSLATE_NOOP("callaxis", "Mid-range frequency (kHz)"), QT_TRANSLATE_NOOP("callaxis", "FMod (kHz)"),
        QT_TRANSLATE_NOOP("callaxis", "Knee frequency (kHz)"), QT_TRANSLATE_NOOP("callaxis", "Myotis frequency (kHz)")};
    QStringList list;
    for (const char* t : titles)
        list << QCoreApplication::translate("callaxis", t);
    return list;
}

std::optional<float> midFrequency(const CallMeasurements& call)
{
    const auto s = call.get(CallValue::SFreq);
    const auto e = call.get(CallValue::EFreq);
    if (!s || !e)
        return std::nullopt;
    float lo = std::min(*s, *e), hi = std::max(*s, *e);
    int count = 2;
    // Curve points are read from 1 up to the first absent one, so points behind a gap are not
    // seen. The count starts at 2 for the start and end values, so two curve points are needed.
    // With 40, 20, 60 and 30 kHz the result is (60 - 20) / 2 + 20 = 40.
    for (int i = 1;; ++i) {
        const auto f = call.freq(i);
        if (!f)
            break;
        lo = std::min(lo, *f);
        hi = std::max(hi, *f);
        ++count;
    }
    if (count < 4)
        return std::nullopt;
    return (hi - lo) * 0.5f + lo;
}

namespace {

double orZero(const std::optional<float>& v)
{
    return v ? double(*v) : 0.0;
}

double identValue(const CallMeasurements& call, const char* key)
{
    if (!call.identData)
        return 0;
    return double(call.identData->value(QLatin1String(key), 0.0f));
}

double fileValue(const CallMeasurements& call, int index)
{
    switch (index) {
    case 0:
        return double(call.value(CallValue::Size));
    case 1:
        return double(call.value(CallValue::SFreq));
    case 2:
        return double(call.value(CallValue::EFreq));
    case 3: return orZero(call.middleFreq);
    case 4: return orZero(call.medianFreq);
    case 6: return identValue(call, "FMod");
    case 7: return orZero(call.kneeFreq);
    case 8: return orZero(call.myoFreq);
    default: return 0;
    }
}

} // namespace

double callAxisValue(const CallMeasurements& call, int index)
{
    if (index == 5)
        return orZero(midFrequency(call));
    return fileValue(call, index);
}

double referenceRowAxisValue(const QMap<QString, double>& row, int index)
{
    static const char* const columns[kAxisCount] = {"Dur", "Sfreq", "Efreq", "Fmidf", "Fmed", nullptr, "FMod",
        "Fknee", "Fmk"};
    // The bounds test must come before the array access; the null entry at 5 marks the value that
    // has no column.
    if (index < 0 || index >= kAxisCount || !columns[index])
        return 0;
    return row.value(QLatin1String(columns[index]), 0.0);
}

double referenceCallAxisValue(const CallMeasurements& call, int index)
{
    return index == 5 ? 0.0 : fileValue(call, index);
}

AxisRange fitRange(const std::vector<double>& values)
{
    // Starting at 0 keeps the length from going negative: a largest value of 12.3 gives 13, only
    // negative values give 0.
    double most = 0;
    for (double v : values)
        if (std::isfinite(v))
            most = std::max(most, v);
    return {0.0f, float(std::ceil(most))};
}

AxisRange zoomed(const AxisRange& range, bool in)
{
    // The factors are not inverses: in and then out turns 100 into 112.5.
    return {range.location, range.length * (in ? 0.75f : 1.5f)};
}

} // namespace callaxis
