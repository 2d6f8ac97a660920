#pragma once
// The numbers of the call list: the last column's parameter, the means of the mean fields, the
// histogram of intervals between call starts, and the colour and text of a call type. Pure
// functions; any thread.

#include "calls/CallMeasurements.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace calllist {

inline constexpr int kBinCount = 50;
using Histogram = std::array<int, kBinCount>;

// The bin width (ms) of the bin-width pop-up's item: 5, 10, 20, 30, 40, 50; anything else 10.
float binWidthForItem(int item);

// The last column's parameter for `lastColumn` 0 … 6: FMod, Flastms, FRmin, knee, myotis, median
// and middle frequency (absent values 0); none for other columns, which leave what was shown.
std::optional<double> lastColumnValue(const CallMeasurements& call, int lastColumn);

// The interval counts: for each call after the first, its "Start" minus its predecessor's (both
// present) in bins of `binWidth` ms; bin 0 and negative intervals are never counted, bin 49 takes
// every longer interval.
Histogram ipiHistogram(const std::vector<CallMeasurements>& calls, float binWidth);

struct Means {
    double size = 0, sFreq = 0, eFreq = 0, meanFrequency = 0;
    std::optional<double> lastColumn;  // none for a last column outside 0 … 6
};
// The means over the calls (absent values count 0); none for an empty list.
std::optional<Means> means(const std::vector<CallMeasurements>& calls, int lastColumn);

struct TypeStyle {
    QColor background;
    QString text;
};
// The row style of a call type (1 "qcf", 2 "fm-qcf", 3 "fm"); none for other types.
std::optional<TypeStyle> typeStyle(std::optional<int> callType);

} // namespace calllist
