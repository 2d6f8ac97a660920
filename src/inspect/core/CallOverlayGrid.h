#pragma once
// The call overlay window's grid at its fixed scale: a reference call on the calls' density grid
// (50 rows of 5 kHz, 120 columns of 0.5 ms, aligned at the call's end in column 56), where, unlike
// the calls document, points at negative frequencies are not counted at all; the frequency lines
// that fall inside the overlay; the histogram grid's columns. Pure functions; any thread.

#include "calls/CallDensityGrid.h"

#include <vector>

namespace calloverlay {

inline constexpr double kMagnify = 1.0;
inline constexpr int kColumns = 120;
inline constexpr int kEndColumn = 56;

// The call's counted cells, each the share of the call's points in it (the fullest 1); empty when
// none is counted or the call cannot be placed (no "Size", "SFreq" or "EFreq").
std::vector<calldensity::Cell> referenceCells(const CallMeasurements& call);
// The frequency lines of an overlay `height` points high that fall inside it; none below 20 points.
std::vector<calldensity::AxisLine> frequencyLines(double height);
// The histogram grid's vertical lines across `width` points (nine, at the tenths).
std::vector<double> histogramColumns(double width);

} // namespace calloverlay
