/*
 * Turns a selection and the sheet's values into a call record and places it in the call list.
 * refusal decides whether the sheet may open, buildRecord makes the values, and insertCall gives
 * them a number and has the derived parameters computed. refusal and insertCall both walk the list
 * from the front and rely on it being sorted by start sample.
 */
#include "tools/core/AddCallRecord.h"

#include "calls/CallCSVExporter.h"
#include "sound/Checked.h"

#include <algorithm>
#include <cmath>

namespace addcall {
namespace {

void put(CallMeasurements::Values& values, const QString& key, double value)
{
    // The second test catches a finite double such as 1e300 that becomes infinite as a float.
    if (std::isfinite(value) && std::isfinite(float(value)))
        values.insert(key, float(value));
}

} // namespace

CallMeasurements::Values buildRecord(const RecordInput& in)
{
    CallMeasurements::Values v;
    const double start = double(std::max<int64_t>(in.callStart, 0));
    const double size = double(std::max<int64_t>(in.callSize, 0));
    // Samples per real millisecond: 44100 Hz at a time expansion of 10 gives 441, so 882 samples
    // last 2 ms.
    const double perMs = double(in.samplerate) * double(in.timeExpansion) / 1000.0;
    put(v, callValueKey(CallValue::Startsample), start);
    put(v, callValueKey(CallValue::Sizesample), size);
    put(v, callValueKey(CallValue::Start), sonvexa::safeDivide(start, perMs));
    put(v, callValueKey(CallValue::Size), sonvexa::safeDivide(size, perMs));
    if (in.startFreq > 0)
        put(v, callValueKey(CallValue::SFreq), in.startFreq);
    if (in.endFreq > 0)
        put(v, callValueKey(CallValue::EFreq), in.endFreq);
    int i = 1;
    for (const AddCallCourse::Point& p : in.course) {
        // The negated comparisons also catch NaN. Stopping here instead of skipping the point
        // keeps the numbered keys without gaps.
        if (!(p.freq >= 0) || !(p.time >= 0) || !std::isfinite(p.freq) || !std::isfinite(p.time))
            break;
        put(v, CallMeasurements::freqKey(i), p.freq);
        put(v, CallMeasurements::timeKey(i), p.time);
        ++i;
    }
    return v;
}

Refusal refusal(std::optional<int64_t> selectionStart, std::optional<int64_t> selectionSize,
    std::optional<int> selectedCall, const std::optional<std::vector<CallMeasurements>>& calls)
{
    if (!selectionStart || !selectionSize || *selectionSize <= 0)
        return Refusal::beep;
    if (selectedCall && *selectedCall >= 0)
        return Refusal::alert;
    if (!calls)
        return Refusal::none;
    const double s0 = double(*selectionStart);
    const double s1 = s0 + double(*selectionSize);
    for (const CallMeasurements& c : *calls) {
        const double c0 = c.value(CallValue::Startsample);
        const double c1 = c0 + c.value(CallValue::Sizesample);
        if (c1 < s0)
            continue; // ends before the selection
        return c0 < s1 && s0 < c1 ? Refusal::alert : Refusal::none;
    }
    return Refusal::none;
}

size_t insertCall(
    std::vector<CallMeasurements>& calls, CallMeasurements::Values record, int64_t selectionStart)
{
    // Strictly greater, so a call with the same start stays ahead: with starts 100, 500, 900 and
    // selectionStart 500 the index is 2, the new number 3, and the call at 900 goes from 3 to 4.
    const auto later = std::find_if(calls.begin(), calls.end(), [selectionStart](const auto& c) {
        return double(c.value(CallValue::Startsample)) > double(selectionStart);
    });
    const size_t index = size_t(later - calls.begin());
    for (auto it = later; it != calls.end(); ++it)
        ++it->callNumber;
    calls.insert(calls.begin() + ptrdiff_t(index),
        CallMeasurements(std::move(record), int(index + 1), QString(), 0.0f, 0.0f, std::nullopt));
    CallCSVExporter().computeParameters(calls, false);
    return index;
}

} // namespace addcall
