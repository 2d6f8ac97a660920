#include "inspect/core/CallOverlayGrid.h"

#include <algorithm>
#include <cmath>

namespace calloverlay {

namespace {

std::optional<double> finiteValue(const CallMeasurements::Values& data, const QString& key)
{
    const auto it = data.constFind(key);
    if (it == data.constEnd() || !std::isfinite(double(*it)))
        return std::nullopt;
    return double(*it);
}

void count(Grid& grid, std::optional<double> kHz, int column)
{
    if (!kHz || *kHz < 0 || column < 0 || column >= kColumns)
        return;
    const int row = int(*kHz / kKHzPerRow);
    if (row >= kRows)
        return;
    grid.at(row, column) += 1;
}

} // namespace

std::optional<Grid> referenceGrid(const CallMeasurements& call)
{
    const CallMeasurements::Values& data = call.callData;
    Grid grid;
    count(grid, finiteValue(data, QStringLiteral("EFreq")), kEndColumn);
    const std::optional<double> size = finiteValue(data, QStringLiteral("Size"));
    if (size && *size >= 0 && *size < 1e6) {
        count(grid, finiteValue(data, QStringLiteral("SFreq")), kEndColumn - int(*size * kTimeRes));
        // The last curve point; the search ends at point 1 when the call has none.
        int n = int(std::ceil(*size * 10));
        while (n >= 1 && !data.contains(QStringLiteral("Freq%1").arg(n)))
            --n;
        for (int r = 1; n >= 1; ++r, --n)
            count(grid, finiteValue(data, QStringLiteral("Freq%1").arg(n)), kEndColumn - int(r * 0.1 * kTimeRes));
    }
    const float peak = *std::max_element(grid.cells.begin(), grid.cells.end());
    if (peak <= 0)
        return std::nullopt;
    for (float& v : grid.cells)
        v /= peak;
    return grid;
}

QRectF cellRect(int row, int column)
{
    return {5.0 * column, 10.0 * row, 5.0, 10.0};
}

std::vector<AxisLine> frequencyLines(double overlayHeight)
{
    std::vector<AxisLine> lines;
    const double s = overlayHeight / 10;
    for (int i = 1; i < int(s); ++i) {
        const double y = std::floor(i * s) + 0.5;
        if (y > overlayHeight)
            break;
        lines.push_back({y, int(i * s * 0.5)});
    }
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
