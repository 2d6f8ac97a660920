#include "calls/CallDensityGrid.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace calldensity {

double magnifyForLongest(float longestMs)
{
    if (longestMs < 12.0f)
        return 2.0;
    if (longestMs < 28.0f)
        return 1.0;
    if (longestMs <= 50.0f)
        return 0.5;
    return 0.003;
}

float longestSize(const std::vector<CallMeasurements>& calls)
{
    float longest = 0;
    for (const CallMeasurements& call : calls)
        if (const auto size = call.finiteValue(CallValue::Size))
            longest = std::max(longest, *size);
    return longest;
}

int columnCount(double magnify)
{
    return 2 * sonvexa::checkedInt<int>(60.0 / magnify);
}

int endColumn(double magnify)
{
    return sonvexa::checkedInt<int>(56.0 / magnify);
}

std::vector<CurvePoint> curvePoints(const CallMeasurements::Values& data, double limit)
{
    // The "Freq<n>" keys lie together in the map's order: one walk over them reads every point,
    // where a look-up per point compares keys again and again.
    static const QString prefix = QStringLiteral("Freq");
    std::vector<CurvePoint> points;
    for (auto it = data.lowerBound(prefix); it != data.cend(); ++it) {
        const QString& key = it.key();
        if (!key.startsWith(prefix))
            break;
        // Only the spelling QString::number gives: "Freq01" or "Freq+1" is not point 1.
        const qsizetype digits = key.size() - prefix.size();
        if (digits < 1 || digits > 10 || key.at(prefix.size()) == QLatin1Char('0'))
            continue;
        int64_t n = 0;
        bool number = true;
        for (qsizetype i = prefix.size(); i < key.size() && number; ++i) {
            const char16_t c = key.at(i).unicode();
            number = c >= u'0' && c <= u'9';
            n = n * 10 + (c - u'0');
        }
        if (number && n <= std::numeric_limits<int>::max() && double(n) <= limit)
            points.push_back({int(n), *it});
    }
    std::sort(points.begin(), points.end(),
        [](const CurvePoint& a, const CurvePoint& b) { return a.n < b.n; });
    return points;
}

std::optional<std::vector<Cell>> callDensityGrid(const CallMeasurements& call, double magnify)
{
    const auto size = call.finiteValue(CallValue::Size);
    const auto sFreq = call.finiteValue(CallValue::SFreq);
    const auto eFreq = call.finiteValue(CallValue::EFreq);
    if (!size || !sFreq || !eFreq || *size < 0)
        return std::nullopt;

    const int columns = columnCount(magnify);
    const int t = endColumn(magnify);
    if (columns <= 0 || columns > 1'000'000)
        return std::nullopt;
    // A call touches a few hundred cells of a grid that can hold two million: the visits are
    // listed and counted by cell instead of filling and scanning the whole grid.
    std::vector<int64_t> visits;
    auto enter = [&](double kHz, int64_t column, bool clampLow) {
        int64_t row = sonvexa::checkedInt<int64_t>(kHz / kKHzPerRow);
        if (row < 0 && clampLow)
            row = 0;
        if (row < 0 || row >= kRows || column < 0 || column >= columns)
            return;
        visits.push_back(row * columns + column);
    };

    enter(*eFreq, t, false);
    enter(*sFreq, int64_t(t) - sonvexa::checkedInt<int64_t>(2.0 * double(*size)), false);
    // Point n lies k = last − n + 1 points before the end, last being the highest point within
    // the call's size; missing points keep their place in the count.
    const std::vector<CurvePoint> points
        = curvePoints(call.callData, std::ceil(10.0 * double(*size)));
    const int last = points.empty() ? 0 : points.back().n;
    for (const CurvePoint& point : points)
        if (std::isfinite(point.kHz))
            enter(point.kHz, int64_t(t) - (last - point.n + 1) / 5, true);

    // Sorted by row, then column: the order the cells are listed in.
    std::sort(visits.begin(), visits.end());
    std::vector<Cell> cells;
    float densest = 0;
    for (size_t i = 0; i < visits.size();) {
        float count = 0;
        const int64_t cell = visits[i];
        for (; i < visits.size() && visits[i] == cell; ++i)
            count += 1.0f;
        cells.push_back({int(cell / columns), int(cell % columns), count});
        densest = std::max(densest, count);
    }
    for (Cell& cell : cells)
        cell.value /= densest;
    return cells;
}

Layers callLayers(const std::vector<CallMeasurements>& calls)
{
    Layers made;
    made.longest = longestSize(calls);
    made.magnify = magnifyForLongest(made.longest);
    made.layers.reserve(calls.size());
    for (size_t row = 0; row < calls.size(); ++row) {
        const CallMeasurements& call = calls[row];
        auto cells = callDensityGrid(call, made.magnify);
        if (!cells)
            continue; // a call without a finite size or end frequencies cannot be placed
        made.layers.push_back({QString::number(call.callNumber), call.callNumber, std::move(*cells),
            int(row), call.callData});
    }
    return made;
}

QRectF cellFrame(const Cell& cell, double magnify)
{
    const double width = 5.0 * magnify;
    return QRectF(double(cell.column) * width, kRowHeight * double(cell.row), width, kRowHeight);
}

std::vector<AxisLine> axisLines(double height)
{
    std::vector<AxisLine> lines;
    if (!(height > 0) || !std::isfinite(height))
        return lines;
    const double s = height / 10.0;
    const int count = sonvexa::checkedInt<int>(s);
    for (int i = 1; i < count; ++i)
        lines.push_back({std::floor(double(i) * s) + 0.5, sonvexa::checkedInt<int>(double(i) * s * 0.5)});
    return lines;
}

} // namespace calldensity
