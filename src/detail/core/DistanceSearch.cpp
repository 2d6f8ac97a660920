/*
 * Finds how far away a call was by stepping outwards until the modelled loss has eaten up the
 * assumed source level. plotColumns and windowBars take a level and a frequency from each call's
 * callDist, add the detector's full scale, pick an absorption from the frequency and run the
 * search. No state is kept, and a call without two callDist values or with a non-finite level is
 * skipped, not reported.
 */
#include "detail/core/DistanceSearch.h"

#include <algorithm>
#include <cmath>

namespace distancesearch {

float absorption(float frequencyKHz)
{
    return frequencyKHz <= 30.0f ? 0.2f : 1.0f;
}

std::optional<float> distance(float sourceLevel, float receivedLevel, float alpha)
{
    // A NaN makes the comparisons below false, so the search would run to its end and report
    // maximumDistance as if it were a result.
    if (!std::isfinite(sourceLevel) || !std::isfinite(receivedLevel) || !std::isfinite(alpha))
        return std::nullopt;
    if (sourceLevel <= receivedLevel)
        return 0.5f;
    // Steps of 0.5 are exact in single precision, so d gathers no rounding error. With levels 120
    // and 80 and alpha 1, a loss of 40 dB is needed: 5.0 m gives about 38.98, 5.5 m about 40.31,
    // so the answer is 5.5.
    for (float d = 1.0f; d <= maximumDistance; d += 0.5f) {
        if (sourceLevel - (alpha * d + 20.0f * std::log10(d / 0.1f)) <= receivedLevel)
            return d;
    }
    return maximumDistance;
}

std::optional<CallRange> callRange(const CallMeasurements& call, int64_t count)
{
    const auto start = call.finiteValue(CallValue::Startsample);
    const auto length = call.finiteValue(CallValue::Sizesample);
    // The end is compared in double before the casts below, so a huge stored value is refused
    // instead of being converted out of range.
    if (!start || !length || *start < 0 || *length < 1
        || double(*start) + double(*length) > double(count))
        return std::nullopt;
    return CallRange {int64_t(*start), int64_t(*length)};
}

std::optional<std::array<float, 2>> callLevels(const CallMeasurements& call, std::span<const float> channel,
    int samplerate, int timeExpansion, float dominantPeriod)
{
    const auto range = callRange(call, int64_t(channel.size()));
    if (!range)
        return std::nullopt;
    const auto samples = channel.subspan(size_t(range->start), size_t(range->length));
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    // A minimum of −0.5 and a maximum of 0.3 give 0.4, about −8 dB. Silence gives log10(0), which
    // is minus infinity and is refused by the check below.
    const float peak = (std::fabs(*lo) + *hi) * 0.5f;
    const float level = 20.0f * std::log10(std::fabs(peak));
    if (!std::isfinite(level))
        return std::nullopt;
    float frequency = 0;
    const QString fmod = QStringLiteral("FMod");
    // A stored value wins over the computed one. Otherwise 50000 samples per second, time
    // expansion 10 and a half period of 5 samples give 50000 × 0.01 × 0.5 / 5 = 50 kHz. With
    // neither source the frequency stays 0.
    if (call.identData && call.identData->contains(fmod))
        frequency = call.identData->value(fmod);
    else if (dominantPeriod > 0)
        frequency = float(samplerate) * (float(timeExpansion) * 0.001f) * 0.5f / dominantPeriod;
    return std::array<float, 2> {level, frequency};
}

std::vector<AxisLine> plotAxis(int yAxisItem, double height)
{
    std::vector<AxisLine> lines;
    // Item 4 at height 200 gives five parts and lines at 40, 80, 120 and 160; item 0 or below
    // gives one part and no lines.
    const int n = std::max(1, yAxisItem + 1);
    for (int k = 1; k < n; ++k)
        lines.push_back({k * height / n, 10 * k});
    return lines;
}

std::vector<Column> plotColumns(std::span<const CallMeasurements> calls, float sourceLevel, float fullScale)
{
    std::vector<Column> columns;
    for (size_t i = 0; i < calls.size(); ++i) {
        const auto& dist = calls[i].callDist;
        if (!dist || dist->size() < 2)
            continue;
        const float rl = (*dist)[0] + fullScale;
        const float alpha = absorption((*dist)[1]);
        const auto low = distance(sourceLevel - 3, rl, alpha);
        const auto mid = distance(sourceLevel, rl, alpha);
        const auto high = distance(sourceLevel + 3, rl, alpha);
        if (!low || !mid || !high)
            continue;
        // The call's own index is kept because skipped calls make the list shorter than `calls`.
        columns.push_back({i, *low, *mid, *high});
    }
    return columns;
}

std::vector<Bar> windowBars(std::span<const CallMeasurements> calls, int64_t visibleStart,
    int64_t visibleCount, int64_t sampleCount, double overviewWidth, float sourceLevel, float fullScale)
{
    std::vector<Bar> bars;
    if (sampleCount <= 0 || !(overviewWidth > 0))
        return bars;
    const double samplesPerPoint = double(sampleCount) / overviewWidth;
    for (const auto& call : calls) {
        const auto start = call.finiteValue(CallValue::Startsample);
        if (!start || double(*start) < double(visibleStart))
            continue;
        const double s = *start;
        // Stopping here relies on the calls being ordered by start sample.
        if (s > double(visibleStart) + double(visibleCount))
            break;
        if (!call.callDist || call.callDist->size() < 2)
            continue;
        const float rl = (*call.callDist)[0] + fullScale;
        const auto d = distance(sourceLevel, rl, absorption((*call.callDist)[1]));
        if (!d)
            continue;
        // With 200 samples per point and a visible start of 10000, a call at 30000 lands at x =
        // 100.
        bars.push_back({(double(int64_t(s)) - double(visibleStart)) / samplesPerPoint, *d});
    }
    return bars;
}

} // namespace distancesearch
