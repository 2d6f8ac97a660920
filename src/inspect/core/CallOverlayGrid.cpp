#include "inspect/core/CallOverlayGrid.h"

#include <cmath>
#include <limits>

namespace calloverlay {

std::vector<calldensity::Cell> referenceCells(const CallMeasurements& call)
{
    // Negative frequencies are taken off the grid: start and end points above its top row, curve
    // points as no value (they keep their place in the count from the end).
    CallMeasurements placed = call;
    for (auto it = placed.callData.begin(); it != placed.callData.end(); ++it) {
        if (!(*it < 0))
            continue;
        if (it.key() == callValueKey(CallValue::SFreq)
            || it.key() == callValueKey(CallValue::EFreq))
            *it = float(calldensity::kRows * calldensity::kKHzPerRow);
        else if (it.key().startsWith(QLatin1String("Freq")))
            *it = std::numeric_limits<float>::quiet_NaN();
    }
    return calldensity::callDensityGrid(placed, kMagnify).value_or(std::vector<calldensity::Cell> {});
}

std::vector<calldensity::AxisLine> frequencyLines(double height)
{
    std::vector<calldensity::AxisLine> lines = calldensity::axisLines(height);
    std::erase_if(lines, [height](const calldensity::AxisLine& line) { return line.y > height; });
    return lines;
}

std::vector<double> histogramColumns(double width)
{
    std::vector<double> xs;
    for (int i = 1; i <= 9; ++i)
        xs.push_back(std::floor(i * width / 10) + 0.5);
    return xs;
}

} // namespace calloverlay
