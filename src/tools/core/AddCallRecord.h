#pragma once
// The call record of a call added by hand and its place among a document's calls: the record in
// the keys and units of the calls file, whether the document may add a call over its selection,
// and the insertion with the numbers renumbered and the derived parameters computed, as for the
// calls the finder returns. Plain functions, any thread.

#include "calls/CallMeasurements.h"
#include "tools/core/AddCallCourse.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace addcall {

struct RecordInput {
    int64_t callStart = 0; // samples within the active channel
    int64_t callSize = 0; // samples
    int samplerate = 0; // Hz as stored
    int timeExpansion = 1;
    float startFreq = 0; // kHz from the sheet's fields; left out unless above 0
    float endFreq = 0;
    std::vector<AddCallCourse::Point> course; // empty without a course
};

// "Startsample", "Sizesample" (samples), "Start", "Size" (real-time ms), "SFreq" and "EFreq" (kHz,
// when above 0) and the course as "Freq<i>" (kHz) and "Time<i>" (ms) from 1. Negative starts and
// sizes count as 0 and values that are not finite are left out, so the record holds neither.
CallMeasurements::Values buildRecord(const RecordInput& input);

// Why Add Call cannot open its sheet.
enum class Refusal {
    none,
    beep, // no selection of positive size
    alert, // a call is selected, or the first call not ending before the selection overlaps it
};
Refusal refusal(std::optional<int64_t> selectionStart, std::optional<int64_t> selectionSize,
    std::optional<int> selectedCall, const std::optional<std::vector<CallMeasurements>>& calls);

// Inserts the record before the first call starting after `selectionStart` (appends it when none
// does); it takes that call's number and every later number grows by 1. Then the derived
// parameters of all calls are computed. Returns the new call's index.
size_t insertCall(
    std::vector<CallMeasurements>& calls, CallMeasurements::Values record, int64_t selectionStart);

} // namespace addcall
