#pragma once
// Where the spectrum plot puts its ticks, labels, grid lines, harmonic lines and cursor text. The
// frequency scale is the curve's (points per kHz = width / maxFrequency), so that a tick sits where
// the curve draws its frequency; u, the whole kHz of the top, only chooses how many ticks there are.
// Any thread.

#include <QString>

#include <vector>

namespace spectrumaxis {

// Margins of the plot area inside the axis layer, in points.
inline constexpr double edgeSpaceX = 30;
inline constexpr double edgeSpaceY = 20;

struct FrequencyTick {
    double x = 0;        // points from the plot area's left edge
    bool isLong = false; // long ticks carry a label
    int label = 0;       // kHz
};
// Ticks over a plot area `width` points wide whose right edge is `maxFrequency` kHz.
// u < 24: every half kHz, labels every kHz; 24 ≤ u < 96: every kHz, labels every 2 kHz; from 96 on:
// every 5 kHz, labels every 10 kHz. None below 1 kHz (no spacing can be derived).
std::vector<FrequencyTick> frequencyTicks(double maxFrequency, double width);

// Vertical grid lines (points from the left edge): every quarter kHz below 24 kHz, otherwise every
// kHz (below 96) or every 5 kHz.
std::vector<double> gridLines(double maxFrequency, double width);

struct LevelTick {
    double y = 0; // points from the plot area's bottom edge
    int label = 0; // dBV: −90 at the lowest tick … −6 at the highest
};
// Ticks every 6 dBV over a plot area `height` points high (0 dBV at the top, −96 at the bottom).
std::vector<LevelTick> levelTicks(double height);

// Harmonic lines of a cursor at x in a layer of `width` starting at `frameX` in its superlayer:
// 2x, 3x, … while below frameX + width; none for x < 10.
std::vector<double> harmonics(double x, double frameX, double width);

// Fraction digits of the cursor text: 2 while the whole kHz of the top are below 49, else 1.
int fractionDigits(double maxFrequency);

// "f kHz / l dBV" for a cursor at (x, y) in a cursor layer of width × height; numbers in the current
// locale with at most `fractionDigits` digits, trailing zeros dropped.
QString cursorText(double x, double y, double width, double height, double maxFrequency);

// A number in the current locale with at most `digits` fraction digits and no trailing zeros.
QString plainNumber(double value, int digits);

} // namespace spectrumaxis
