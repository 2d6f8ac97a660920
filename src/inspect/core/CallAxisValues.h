#pragma once
// The parameters a call graph can put on an axis, by the index of the axis pop-up: 0 duration (ms),
// 1 start and 2 end frequency, 3 middle and 4 median frequency, 5 the half-way frequency of the
// curve, 6 FMod, 7 knee and 8 myotis frequency (kHz). Absent values and other indices give 0. Pure
// functions shared by the call inspector and the call list; any thread.

#include "calls/CallMeasurements.h"
#include "inspect/core/AxisRange.h"

#include <QMap>
#include <QStringList>

#include <optional>
#include <vector>

namespace callaxis {

inline constexpr int kAxisCount = 9;

// The pop-up titles, also the axis labels.
QStringList axisTitles();

// Half-way between the lowest and highest value of the call's frequency series (start frequency,
// curve points, end frequency); none for fewer than four values. Reads the call without caching.
std::optional<float> midFrequency(const CallMeasurements& call);

// The value of one of the document's calls.
double callAxisValue(const CallMeasurements& call, int index);
// The value of a reference call, from its row of the reference's companion table.
double referenceRowAxisValue(const QMap<QString, double>& row, int index);
// The value of a reference call, from the reference's calls file (index 5 gives 0).
double referenceCallAxisValue(const CallMeasurements& call, int index);

// The range that shows every value: location 0, length = the largest value rounded up to a whole
// number; length 0 when there are no values or none is positive (NaN values are left out).
AxisRange fitRange(const std::vector<double>& values);
// Zooming keeps the start: in × 0.75, out × 1.5.
AxisRange zoomed(const AxisRange& range, bool in);

} // namespace callaxis
