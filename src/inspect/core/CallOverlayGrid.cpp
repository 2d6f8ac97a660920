#include "inspect/core/CallOverlayGrid.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace calloverlay {

std::vector<calldensity::Cell> referenceCells(const CallMeasurements& call)
{
    // Negative frequencies are taken off the grid: start and end points above its top row, curve
    // points as no value (they keep their place in the count from the end).
    CallMeasurements placed = call;
    std::vector<std::pair<QString, float>> changes;
    for (auto it = call.callData.cbegin(); it != call.callData.cend(); ++it) {
        if (!(*it < 0))
            continue;
        if (it.key() == callValueKey(CallValue::SFreq)
            || it.key() == callValueKey(CallValue::EFreq))
            changes.emplace_back(it.key(), float(calldensity::kRows * calldensity::kKHzPerRow));
        else if (it.key().startsWith(QLatin1String("Freq")))
            changes.emplace_back(it.key(), std::numeric_limits<float>::quiet_NaN());
    }
    for (const auto& [key, value] : changes)
        placed.callData.insert(key, value);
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
