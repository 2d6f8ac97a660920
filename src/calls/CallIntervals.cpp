/*
 * Derives a call's interval from its place in the list and corrects the held ones that disagree,
 * copying the list only at the first mismatch.
 */
#include "calls/CallIntervals.h"

#include <cmath>

namespace callintervals {

namespace {

// NaN counts as equal to NaN; otherwise a held NaN that is also the derived result would force a
// copy on each pass.
bool sameValue(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

std::optional<float> interval(const std::vector<CallMeasurements>& calls, size_t index)
{
    if (index >= calls.size())
        return std::nullopt;
    const std::optional<float> start = calls[index].get(CallValue::Start);
    if (!start)
        return std::nullopt;
    if (index == 0)
        return 0.0f;
    const std::optional<float> previous = calls[index - 1].get(CallValue::Start);
    if (!previous)
        return std::nullopt;
    return *start - *previous;
}

std::optional<std::vector<CallMeasurements>> withTrueIntervals(
    const std::vector<CallMeasurements>& calls)
{
    std::optional<std::vector<CallMeasurements>> corrected;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::optional<float> held = calls[i].get(CallValue::IPI);
        if (!held)
            continue;
        // Reading the unchanged input is enough, since corrections touch IPI and not Start. If the
        // call at 180 is deleted between those at 100 and 300, a held 120 becomes 200.
        const std::optional<float> wanted = interval(calls, i);
        if (wanted && sameValue(*held, *wanted))
            continue;
        if (!corrected)
            corrected = calls;
        CallMeasurements& call = (*corrected)[i];
        if (wanted)
            call.set(CallValue::IPI, *wanted);
        else
            call.callData.remove(callValueKey(CallValue::IPI));
    }
    return corrected;
}

} // namespace callintervals
