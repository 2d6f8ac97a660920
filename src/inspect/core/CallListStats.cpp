/*
 * Derives the call list's figures from the measured calls in single passes. lastColumnValue is the
 * one place that maps a column number to a parameter, and means reuses it for each call. The
 * histogram depends on the order of the list, since it compares neighbours, while the means do
 * not. A missing parameter counts as 0 in the means, but a missing start leaves its intervals out
 * of the histogram.
 */
#include "inspect/core/CallListStats.h"

#include <cmath>

namespace calllist {

float binWidthForItem(int item)
{
    static const float widths[] = {5, 10, 20, 30, 40, 50};
    return item >= 0 && item < 6 ? widths[item] : 10.0f;
}

std::optional<double> lastColumnValue(const CallMeasurements& call, int lastColumn)
{
    const auto ident = [&](const char* key) {
        return call.identData ? double(call.identData->value(QLatin1String(key), 0.0f)) : 0.0;
    };
    const auto opt = [](const std::optional<float>& v) { return v ? double(*v) : 0.0; };
    switch (lastColumn) {
    case 0: return ident("FMod");
    case 1: return ident("Flastms");
    case 2: return ident("FRmin");
    case 3: return opt(call.kneeFreq);
    case 4: return opt(call.myoFreq);
    case 5: return opt(call.medianFreq);
    case 6: return opt(call.middleFreq);
    default: return std::nullopt;
    }
}

Histogram ipiHistogram(const std::vector<CallMeasurements>& calls, float binWidth)
{
    Histogram bins {};
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(binWidth > 0))
        return bins;
    for (size_t i = 1; i < calls.size(); ++i) {
        const auto prev = calls[i - 1].get(CallValue::Start);
        const auto cur = calls[i].get(CallValue::Start);
        // A call without a start drops both intervals it belongs to; its neighbours are not paired
        // across it.
        if (!prev || !cur)
            continue;
        const double interval = double(*cur) - double(*prev);
        if (!std::isfinite(interval))
            continue;
        const double k = std::floor(interval / binWidth);
        if (k <= 0)
            continue;
        // With 10 ms bins, 37 ms lands in bin 3 and 620 ms in bin 49. The limit is tested on the
        // double, so a huge quotient is never converted to int.
        bins[size_t(k >= kBinCount - 1 ? kBinCount - 1 : int(k))] += 1;
    }
    return bins;
}

std::optional<Means> means(const std::vector<CallMeasurements>& calls, int lastColumn)
{
    if (calls.empty())
        return std::nullopt;
    float size = 0, sFreq = 0, eFreq = 0, mean = 0, last = 0;
    for (const CallMeasurements& c : calls) {
        size += c.value(CallValue::Size);
        sFreq += c.value(CallValue::SFreq);
        eFreq += c.value(CallValue::EFreq);
        mean += c.meanFrequency;
        last += float(lastColumnValue(c, lastColumn).value_or(0.0));
    }
    const float n = float(calls.size());
    Means m {size / n, sFreq / n, eFreq / n, mean / n, std::nullopt};
    // The sum cannot tell an unknown column from zeros, so the column is tested again here; these
    // bounds must match the cases in lastColumnValue.
    if (lastColumn >= 0 && lastColumn <= 6)
        m.lastColumn = last / n;
    return m;
}

std::optional<TypeStyle> typeStyle(std::optional<int> callType)
{
    if (!callType)
        return std::nullopt;
    switch (*callType) {
    case 1: return TypeStyle {QColor::fromRgbF(0.667f, 0.667f, 0.667f, 0.2f), QStringLiteral("qcf")};
    case 2: return TypeStyle {QColor::fromRgbF(52 / 255.0f, 199 / 255.0f, 89 / 255.0f, 0.1f), QStringLiteral("fm-qcf")};
    case 3: return TypeStyle {QColor::fromRgbF(1.0f, 149 / 255.0f, 0.0f, 0.1f), QStringLiteral("fm")};
    default: return std::nullopt;
    }
}

} // namespace calllist
