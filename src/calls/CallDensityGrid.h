#pragma once
// The coarse time-frequency picture of one call in the calls document's overlay display: 50 rows
// of 5 kHz by columns of 0.5 ms, every call aligned with its end in one column, each cell counting
// how often the call passes through it, normalised so that the most visited cell is 1. Reference
// calls use the same grid at the document's scale. Plain functions; any thread.

#include "calls/CallMeasurements.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace calldensity {

inline constexpr int kRows = 50; // 0 … 250 kHz
inline constexpr double kKHzPerRow = 5.0;
inline constexpr double kColumnsPerMs = 2.0;
inline constexpr double kRowHeight = 10.0; // points, 2 points per kHz

// The horizontal scale for the longest call duration L (ms): 2 below 12 ms (and without calls),
// 1 below 28 ms, 0.5 up to 50 ms, 0.003 beyond.
double magnifyForLongest(float longestMs);
// The longest finite, non-negative "Size" of `calls`, 0 without one.
float longestSize(const std::vector<CallMeasurements>& calls);

// Number of columns C = 2 · trunc(60 / magnify) and the end column t = trunc(56 / magnify).
int columnCount(double magnify);
int endColumn(double magnify);

// A curve point "Freq<n>" of a call: its number and frequency (kHz).
struct CurvePoint {
    int n = 0;
    float kHz = 0;
};
// The curve points of `data` numbered 1 … `limit`, by number; points missing in between are
// left out. Keys spelled otherwise ("Freq01") are no points.
std::vector<CurvePoint> curvePoints(const CallMeasurements::Values& data, double limit);

struct Cell {
    int row = 0;
    int column = 0;
    float value = 0; // normalised count, 0 < value ≤ 1
};

// The touched cells of a call's grid, row by row, columns ascending within a row. No value when
// the call lacks a finite, non-negative "Size" or a finite "SFreq" or "EFreq" (it cannot be placed). Points whose row falls
// outside the 50 rows or whose column falls outside the grid are left out (curve points below
// 0 kHz count in row 0).
std::optional<std::vector<Cell>> callDensityGrid(const CallMeasurements& call, double magnify);

// One call's grid as the overlay display draws it.
struct Layer {
    QString name; // the call number in decimal, or "REF" and the reference call's number
    int callNumber = 0;
    std::vector<Cell> cells;
    // The call's position in the list the layer was made from, and the values it was made of
    // (shared with the call): a list changed since shows by them which grids still hold.
    int row = 0;
    CallMeasurements::Values values;
};

// What the overlay display draws of a list of calls: the scale chosen by the longest call (ms)
// and one layer per call that can be placed, in list order.
struct Layers {
    double magnify = magnifyForLongest(0);
    float longest = 0;
    std::vector<Layer> layers;
};
Layers callLayers(const std::vector<CallMeasurements>& calls);

// The cell's frame in points, y counted upwards: x = c · 5 · magnify, y = 10 · r, 5 · magnify by 10.
QRectF cellFrame(const Cell& cell, double magnify);

struct AxisLine {
    double y = 0; // points from the bottom, on a half point so the 0.5 line is crisp
    int label = 0; // kHz
};
// The frequency grid of a drawing area `height` points high: lines every height / 10 points while
// the index is below trunc(height / 10), labelled with the frequency in kHz at that height.
std::vector<AxisLine> axisLines(double height);

} // namespace calldensity
