#pragma once
// The call overlay window's grid: a reference call laid out on 50 rows of 5 kHz (0 … 250 kHz) by
// 120 columns of 0.5 ms, aligned at its end in column 56, each cell counting the call's points in
// it (end, start and every curve point, 0.1 ms apart leftwards from the end) divided by the
// largest count; and the frequency lines of the overlay's axis (2 points per kHz, labels every
// tenth of the view's height). Drawn y up: cell (r, c) is the rectangle (5·c, 10·r, 5, 10).
// Pure functions; any thread.

#include "calls/CallMeasurements.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace calloverlay {

inline constexpr int kRows = 50;
inline constexpr int kColumns = 120;
inline constexpr int kEndColumn = 56;
inline constexpr double kTimeRes = 2.0; // columns per ms
inline constexpr double kKHzPerRow = 5.0;

struct Grid {
    std::vector<float> cells = std::vector<float>(size_t(kRows) * kColumns, 0.0f);
    float at(int row, int column) const { return cells[size_t(row) * kColumns + size_t(column)]; }
    float& at(int row, int column) { return cells[size_t(row) * kColumns + size_t(column)]; }
};

// The call's cells in (0, 1]; none when no point of the call lies on the grid. Points with a
// missing, non-finite or negative frequency, at 250 kHz or above or left of column 0 are not
// counted; a call without "Size" has no start point and no curve.
std::optional<Grid> referenceGrid(const CallMeasurements& call);
// The rectangle of cell (row, column), y up.
QRectF cellRect(int row, int column);

struct AxisLine {
    double y; // y up, on the half point
    int kHz;
};
// The frequency lines of an overlay `height` points high that fall inside it; none below 20 points.
std::vector<AxisLine> frequencyLines(double overlayHeight);
// The histogram grid's vertical lines across `width` points (nine, at the tenths).
std::vector<double> histogramColumns(double width);

} // namespace calloverlay
