/*
 * Checks the way from a call's measurements to coloured cells: the longest call fixes the scale,
 * each call is counted into a grid of frequency rows and time columns, and the display keeps a
 * layer of cells for each call it can place. Expected results come by a second route: a plain full
 * count for the cells, a freshly drawn display for removal and sorting, and a picture painted cell
 * by cell for overlaps. In the removal and sorting tests the model changes first, and the display
 * is then given both the change and the resulting list.
 */
#include "calls/CallDensityGrid.h"
#include "calls/CallTableModel.h"
#include "calls/ui/CallsOverlayDisplay.h"

#include "CallsDocumentTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

using callsdoctest::CallSpec;
using callsdoctest::makeCall;
using callsdoctest::makeCalls;

namespace {

std::map<std::pair<int, int>, float> cellMap(const std::vector<calldensity::Cell>& cells)
{
    std::map<std::pair<int, int>, float> m;
    for (const auto& c : cells)
        m[{c.row, c.column}] = c.value;
    return m;
}

// The grid as it reads plainly: every cell of the 50 × C grid counted, then scanned row by row.
std::optional<std::vector<calldensity::Cell>> denseGrid(const CallMeasurements& call, double magnify)
{
    const auto value = [&](const QString& key) -> std::optional<float> {
        const auto it = call.callData.constFind(key);
        if (it == call.callData.constEnd() || !std::isfinite(*it))
            return std::nullopt;
        return *it;
    };
    const auto size = value(QStringLiteral("Size"));
    const auto sFreq = value(QStringLiteral("SFreq"));
    const auto eFreq = value(QStringLiteral("EFreq"));
    if (!size || !sFreq || !eFreq || *size < 0)
        return std::nullopt;
    const int columns = calldensity::columnCount(magnify);
    const int t = calldensity::endColumn(magnify);
    std::vector<float> grid(size_t(calldensity::kRows) * size_t(columns), 0.0f);
    // Rows are 5 kHz high and cut towards zero, so 250 kHz gives row 50 and falls off the grid,
    // while -3 kHz gives row 0 and -8 kHz row -1. Only curve points are raised from there into row
    // 0; the start and end are dropped. The range is checked on doubles, before anything becomes
    // an index.
    const auto enter = [&](double kHz, double column, bool clampLow) {
        double row = std::trunc(kHz / 5.0);
        if (row < 0 && clampLow)
            row = 0;
        if (row >= 0 && row < calldensity::kRows && column >= 0 && column < columns)
            grid[size_t(row) * size_t(columns) + size_t(column)] += 1.0f;
    };
    enter(*eFreq, t, false);
    // The start lies two columns left of the end for each millisecond: size 10 with end column 28
    // gives 28 - 20 = 8.
    enter(*sFreq, t - std::trunc(2.0 * double(*size)), false);
    // Ten curve points go with each millisecond. Rounding up can overshoot, as ten times 0.1f lies
    // just above 1 and gives 2; the loop below then steps down to the last key present. Ten times
    // the size must fit an int here.
    int last = int(std::ceil(10.0 * double(*size)));
    while (last >= 1 && !call.callData.contains(QStringLiteral("Freq%1").arg(last)))
        --last;
    // k counts back from the last point and moves on over missing ones too, so a gap does not
    // shift the others. Whole division puts k = 1 to 4 in the end column and 5 to 9 in the one
    // before.
    for (int n = last, k = 1; n >= 1; --n, ++k)
        if (const auto freq = value(QStringLiteral("Freq%1").arg(n)))
            enter(*freq, t - k / 5, true);
    // When nothing landed on the grid this is 0, but then no cell passes the v > 0 test below and
    // nothing is divided by it.
    const float densest = *std::max_element(grid.begin(), grid.end());
    std::vector<calldensity::Cell> cells;
    for (int r = 0; r < calldensity::kRows; ++r)
        for (int c = 0; c < columns; ++c)
            if (const float v = grid[size_t(r) * size_t(columns) + size_t(c)]; v > 0)
                cells.push_back({r, c, v / densest});
    return cells;
}

// A falling curve of `points` values from `from` to `to` kHz.
std::vector<float> curve(int points, float from, float to)
{
    std::vector<float> values;
    // The divisor is at least 1, so a single point gives the value of from and not 0 / 0.
    for (int i = 0; i < points; ++i)
        values.push_back(from + (to - from) * float(i) / float(std::max(points - 1, 1)));
    return values;
}

} // namespace

TEST(CallsOverlay, MagnifyFollowsTheLongestCall)
{
    // The steps are sharp: 11.9 still gets magnify 2 and 12.0 gets 1, while 50.0 keeps 0.5 and
    // 50.1 drops to 0.003. The end column is 56 / magnify cut to a whole number, as 56 / 0.003 =
    // 18666.7 shows.
    const struct {
        float longest;
        double magnify;
        int columns;
        int endColumn;
    } cases[] = {
        {0.0f, 2.0, 60, 28}, {11.9f, 2.0, 60, 28}, {12.0f, 1.0, 120, 56}, {28.0f, 0.5, 240, 112},
        {50.0f, 0.5, 240, 112}, {50.1f, 0.003, 40000, 18666},
    };
    for (const auto& c : cases) {
        const double m = calldensity::magnifyForLongest(c.longest);
        EXPECT_EQ(m, c.magnify) << c.longest;
        EXPECT_EQ(calldensity::columnCount(m), c.columns) << c.longest;
        EXPECT_EQ(calldensity::endColumn(m), c.endColumn) << c.longest;
    }
    // The longest call decides, whatever its place in the list; unusable sizes are ignored.
    EXPECT_EQ(calldensity::longestSize(makeCalls({{0, 3}, {0, 28}, {0, std::numeric_limits<float>::quiet_NaN()}})), 28.0f);
    EXPECT_EQ(calldensity::longestSize({}), 0.0f);
}

TEST(CallsOverlay, EndAndStartCellsOfATenMillisecondCall)
{
    // The end at 40 kHz is row 40 / 5 = 8 in column 28; the start at 80 kHz is row 16. A cell is
    // 10 points wide and high at magnify 2, hence the end cell's corner at 280, 80.
    const CallMeasurements call = makeCall({0, 10, 80, 40}, 1);
    const auto cells = calldensity::callDensityGrid(call, 2.0);
    ASSERT_TRUE(cells.has_value());
    const auto m = cellMap(*cells);
    ASSERT_TRUE(m.count({8, 28}));
    EXPECT_EQ(calldensity::cellFrame({8, 28, 1}, 2.0), QRectF(280, 80, 10, 10));
    ASSERT_TRUE(m.count({16, 8})); // 20 columns, 200 points to the left
    EXPECT_EQ(calldensity::cellFrame({16, 8, 1}, 2.0).x(), 80.0);
    EXPECT_EQ(cells->size(), 2u);
}

TEST(CallsOverlay, CurvePointsFiveToAColumnAndNormalisedCounts)
{
    // Twelve curve points on 40 kHz (the end row): points 12 … 9 (k = 1 … 4) join the end cell in
    // column 28, points 8 … 4 (k = 5 … 9) go to column 27, points 3 … 1 to column 26.
    const CallMeasurements call = makeCall({0, 1.2f, 80, 40, std::vector<float>(12, 40.0f)}, 1);
    const auto m = cellMap(*calldensity::callDensityGrid(call, 2.0));
    EXPECT_FLOAT_EQ(m.at({8, 28}), 1.0f); // 1 + 4 visits, the densest
    EXPECT_FLOAT_EQ(m.at({8, 27}), 1.0f);
    EXPECT_FLOAT_EQ(m.at({8, 26}), 3.0f / 5.0f);
    EXPECT_FLOAT_EQ(m.at({16, 26}), 1.0f / 5.0f); // the start point, trunc(2.4) = 2 columns back

    // Densest cell visited three times: opacity 1; single visits one third.
    const CallMeasurements three = makeCall({0, 0.2f, 100, 40, {40, 40}}, 1);
    // Size 0.2 moves the start by trunc(0.4) = 0 columns, so it shares column 28 with the end. The
    // end and both curve points make three visits in row 8, the start one in row 20 (100 / 5).
    const auto t = cellMap(*calldensity::callDensityGrid(three, 2.0));
    EXPECT_FLOAT_EQ(t.at({8, 28}), 1.0f);
    EXPECT_FLOAT_EQ(t.at({20, 28}), 1.0f / 3.0f);
}

TEST(CallsOverlay, ValuesOutsideTheGridAreSkipped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        CallSpec spec;
        bool drawn;
        size_t cells;
    };
    // No grid and a grid with fewer cells are different results: an unusable size or frequency
    // leaves the call undrawn, a place off the grid only loses its cell. Size 40 puts the start at
    // 28 - 80 = -52, so the end cell alone is left; with size 0.1 the start stays in column 28,
    // and a curve point at -3 kHz adds a third cell.
    const Case cases[] = {
        {"NaN size", {0, nan, 80, 40}, false, 0},
        {"infinite end", {0, 5, 80, inf}, false, 0},
        {"250 kHz end", {0, 5, 80, 250}, true, 1},
        {"negative start frequency", {0, 5, -6, 40}, true, 1},
        {"huge size", {0, 1e30f, 80, 40, {40, 40}}, true, 1},
        {"negative size", {0, -5, 80, 40}, false, 0},
        {"start left of column 0", {0, 40, 80, 40}, true, 1},
        {"curve below 0 kHz counts in row 0", {0, 0.1f, 80, 40, {-3}}, true, 3},
        {"curve at 260 kHz skipped", {0, 0.1f, 80, 40, {260}}, true, 2},
    };
    for (const Case& c : cases) {
        const auto cells = calldensity::callDensityGrid(makeCall(c.spec, 1), 2.0);
        EXPECT_EQ(cells.has_value(), c.drawn) << c.what;
        if (cells) {
            EXPECT_EQ(cells->size(), c.cells) << c.what;
        }
    }
    CallMeasurements missing = makeCall({}, 1);
    missing.callData.remove(QStringLiteral("SFreq"));
    EXPECT_FALSE(calldensity::callDensityGrid(missing, 2.0).has_value());
    EXPECT_EQ(cellMap(*calldensity::callDensityGrid(makeCall({0, 0.1f, 80, 40, {-3}}, 1), 2.0)).count({0, 28}), 1u);
}

TEST(CallsOverlay, GridMatchesTheFullGridCount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> gappy = curve(300, 120, 30);
    // A NaN inside the curve keeps its place in the count, -8 kHz is raised to row 0 and 400 kHz
    // (row 80) is dropped; the points around them must stay in their columns.
    gappy[17] = nan;
    gappy[250] = -8;
    gappy[251] = 400;
    const struct {
        const char* what;
        CallSpec spec;
    } cases[] = {
        {"short call", {0, 4, 90, 40, curve(40, 90, 40)}},
        {"60 ms call", {0, 60, 90, 20, curve(600, 90, 20)}},
        {"curve ends before its size", {0, 40, 80, 40, curve(120, 80, 40)}},
        {"gaps, below 0 and above 250 kHz", {0, 30, 120, 30, gappy}},
        {"flat curve in one row", {0, 12, 41, 41, std::vector<float>(120, 41.0f)}},
        {"start left of the grid", {0, 200, 80, 40, curve(20, 80, 40)}},
        {"no curve", {0, 5, 80, 40}},
    };
    for (const auto& c : cases) {
        const CallMeasurements call = makeCall(c.spec, 1);
        // The scale alters which cells exist, not only how wide they are: the start of the 200 ms
        // call lies 400 columns left of the end, which is off the grid for end columns 28, 56 and
        // 112 but on it for 18666.
        for (double magnify : {2.0, 1.0, 0.5, 0.003}) {
            const auto expected = denseGrid(call, magnify);
            const auto cells = calldensity::callDensityGrid(call, magnify);
            ASSERT_EQ(cells.has_value(), expected.has_value()) << c.what << " at " << magnify;
            if (!cells)
                continue;
            ASSERT_EQ(cells->size(), expected->size()) << c.what << " at " << magnify;
            // Compared index by index, so the cells must also come in the order of the full scan:
            // by row, then by column.
            for (size_t i = 0; i < cells->size(); ++i) {
                EXPECT_EQ((*cells)[i].row, (*expected)[i].row) << c.what << " at " << magnify;
                EXPECT_EQ((*cells)[i].column, (*expected)[i].column) << c.what << " at " << magnify;
                EXPECT_EQ((*cells)[i].value, (*expected)[i].value) << c.what << " at " << magnify;
            }
        }
    }
}

TEST(CallsOverlay, FrequencyGridLines)
{
    const auto lines = calldensity::axisLines(200);
    ASSERT_EQ(lines.size(), 19u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].y, 20.0 * double(i + 1) + 0.5);
        EXPECT_EQ(lines[i].label, 10 * int(i + 1));
    }
    EXPECT_TRUE(calldensity::axisLines(19.9).empty());
    EXPECT_TRUE(calldensity::axisLines(0).empty());
    EXPECT_EQ(calldensity::axisLines(200).front().y, 20.5);
}

TEST(CallsOverlay, SelectedCallRedAndTheFormerOneGreenAgain)
{
    CallsOverlayDisplay view;
    view.resize(400, 300);
    // Call 1 ends at 40 kHz (row 8), call 2 at 100 kHz (row 20), both in column 28 at magnify 2.
    view.redrawCalls(makeCalls({{0, 5, 80, 40}, {10, 5, 120, 100}}));
    ASSERT_EQ(view.magnify(), 2.0);
    const int h = view.height();
    // Column 28 spans 280 to 290 and row 8 spans 80 to 90 above the bottom edge, so these are the
    // centres of the two end cells; y is taken from the height because the grid counts upwards and
    // the widget downwards.
    const QPoint end1(285, h - 85), end2(285, h - 205);
    auto pixel = [&](QPoint p) { return view.grab().toImage().pixelColor(p); };

    EXPECT_TRUE(callsdoctest::isGreen(pixel(end1)));
    EXPECT_TRUE(callsdoctest::isGreen(pixel(end2)));
    view.highlightSelectedCalls(CallSelection::rows({0}));
    EXPECT_TRUE(callsdoctest::isRed(pixel(end1)));
    EXPECT_TRUE(callsdoctest::isGreen(pixel(end2)));
    view.highlightSelectedCalls(CallSelection::rows({1}));
    EXPECT_TRUE(callsdoctest::isGreen(pixel(end1)));
    EXPECT_TRUE(callsdoctest::isRed(pixel(end2)));
    // A single visit is paler than the densest cell.
    view.highlightSelectedCalls(CallSelection::none());
    EXPECT_EQ(view.highlightedCalls().size(), 0);
    // Centre of call 1's start cell: 5 ms is 10 columns or 100 points left of the end, which gives
    // x = 185, and 80 kHz is row 16, 160 to 170 above the bottom.
    const QColor start = pixel(QPoint(285 - 100 + 5 - 5, h - 165));
    EXPECT_TRUE(callsdoctest::isGreen(start));

    // No calls: nothing drawn, magnify 2, maxForCalls 0.
    view.redrawCalls({});
    EXPECT_EQ(view.magnify(), 2.0);
    EXPECT_EQ(view.maxForCalls(), 0.0f);
    EXPECT_TRUE(view.callLayers().empty());
}

TEST(CallsOverlay, GridReadsOnlyThePointsSpelledAsNumbers)
{
    // Points missing in between keep their place in the count; keys spelled otherwise are no
    // points, and points beyond the call's size are left out.
    struct Case {
        const char* what;
        std::vector<QString> removed;
        std::vector<std::pair<QString, float>> added;
    };
    // Freq03, Freq+4 and Freq 6 could pass for numbers with a lenient parser but are not the names
    // Freq3, Freq4 and Freq6; Freq900 lies past the 40 points that size 4 allows, and 99999999999
    // is more than a 32-bit int holds. None may be counted, or become the last point from which
    // the columns are reckoned.
    const Case cases[] = {
        {"point 5 missing", {"Freq5"}, {}},
        {"the last points missing", {"Freq40", "Freq39"}, {}},
        {"points spelled otherwise", {"Freq3"}, {{"Freq03", 200}, {"Freq+4", 10}, {"Freq 6", 10}}},
        {"a point past the size", {}, {{"Freq900", 120}}},
        {"a point past every number", {}, {{"Freq99999999999", 120}}},
        {"other keys beside them", {}, {{"FreqX", 120}, {"Freq", 120}, {"Frequency", 3}}},
    };
    for (const Case& c : cases) {
        CallMeasurements call = makeCall({0, 4, 90, 40, curve(40, 90, 40)}, 1);
        for (const QString& key : c.removed)
            call.callData.remove(key);
        for (const auto& [key, value] : c.added)
            call.callData.insert(key, value);
        for (double magnify : {2.0, 0.5}) {
            const auto expected = denseGrid(call, magnify);
            const auto cells = calldensity::callDensityGrid(call, magnify);
            ASSERT_TRUE(cells && expected) << c.what;
            ASSERT_EQ(cellMap(*cells), cellMap(*expected)) << c.what << " at " << magnify;
        }
    }
}

namespace {

// The layers as a list the test can compare: name, number, row and cells of each.
std::vector<std::tuple<QString, int, int, std::map<std::pair<int, int>, float>>> layerList(
    const std::vector<CallsOverlayDisplay::GridLayer>& layers)
{
    std::vector<std::tuple<QString, int, int, std::map<std::pair<int, int>, float>>> list;
    for (const auto& layer : layers)
        list.emplace_back(layer.name, layer.callNumber, layer.row, cellMap(layer.cells));
    return list;
}

} // namespace

TEST(CallsOverlay, RemovedCallsLeaveWhatDrawingTheRestAnewShows)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Call 3 cannot be placed; call 5 is the longest and alone sets the scale.
    const std::vector<callsdoctest::CallSpec> specs = {{0, 5, 80, 40, curve(50, 80, 40)},
        {10, 8, 70, 30, curve(80, 70, 30)}, {20, nan, 80, 40}, {30, 3, 60, 20, curve(30, 60, 20)},
        {40, 20, 90, 45, curve(200, 90, 45)}, {50, 11, 85, 40, curve(110, 85, 40)}};
    // Removing row 4 leaves 11 ms as the longest call, which belongs to magnify 2 while 20 ms does
    // not, so the layers that stay need their cells placed anew. Rows named twice, past the end or
    // negative must have no further effect.
    const struct {
        const char* what;
        QList<int> rows;
    } cases[] = {
        {"the first call", {0}},
        {"a call in the middle", {3}},
        {"a call that has no layer", {2}},
        {"several, in any order and twice", {4, 0, 3, 0}},
        {"the longest call: the scale changes", {4}},
        {"every call", {0, 1, 2, 3, 4, 5}},
        {"rows past the end", {6, 9}},
        {"a row before the first", {-1}},
    };
    for (const auto& c : cases) {
        CallTableModel model;
        model.setCalls(makeCalls(specs));
        CallsOverlayDisplay incremental;
        incremental.redrawCalls(model.calls());
        model.removeRows(c.rows);
        // The rows are positions in the list before the removal, while the calls passed along are
        // the ones that remain.
        incremental.removeCalls(c.rows, model.calls());
        CallsOverlayDisplay anew;
        anew.redrawCalls(model.calls());
        EXPECT_EQ(incremental.magnify(), anew.magnify()) << c.what;
        EXPECT_EQ(incremental.maxForCalls(), anew.maxForCalls()) << c.what;
        EXPECT_EQ(layerList(incremental.callLayers()), layerList(anew.callLayers())) << c.what;
    }
}

TEST(CallsOverlay, SortedCallsShowWhatDrawingThemAnewShows)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<callsdoctest::CallSpec> specs = {{40, 5, 80, 40, curve(50, 80, 40)},
        {10, 8, 70, 30, curve(80, 70, 30)}, {20, nan, 80, 40}, {30, 3, 60, 30, curve(30, 60, 30)},
        {0, 20, 90, 45, curve(200, 90, 45)}, {50, 11, 85, 40, curve(110, 85, 40)}};
    specs[1].identData = CallMeasurements::Values {{"FMod", 40}};
    specs[3].identData = CallMeasurements::Values {{"FMod", 20}};
    const struct {
        const char* what;
        const char* key;
        Qt::SortOrder order;
        bool otherList;
    } cases[] = {
        {"by start, latest first", "Start", Qt::DescendingOrder, false},
        {"by end frequency, ties keep their order", "EFreq", Qt::AscendingOrder, false},
        {"by a derived value most calls lack", "FMod", Qt::AscendingOrder, false},
        {"a list other than the one drawn", "Start", Qt::AscendingOrder, true},
    };
    for (const auto& c : cases) {
        CallTableModel model;
        model.setCalls(makeCalls(specs));
        CallsOverlayDisplay sorted;
        sorted.redrawCalls(model.calls());
        // The model now holds three calls while the display still has six drawn, so the positions
        // from the sort do not fit its layers, and it has to show the list it is given.
        if (c.otherList)
            model.setCalls(makeCalls({specs[5], specs[4], specs[0]}));
        model.sortByKey(QLatin1String(c.key), c.order);
        sorted.reorderCalls(model.positionsBeforeSort(), model.calls());
        CallsOverlayDisplay anew;
        anew.redrawCalls(model.calls());
        EXPECT_EQ(sorted.magnify(), anew.magnify()) << c.what;
        EXPECT_EQ(layerList(sorted.callLayers()), layerList(anew.callLayers())) << c.what;
    }
}

TEST(CallsOverlay, CallsDrawnOverEachOtherShowAsWhenPaintedOneByOne)
{
    // Overlapping calls, one of them selected, at two scales: each pixel as the calls painted one
    // after another, selected ones last, shows it (within the rounding of 8-bit steps).
    const std::vector<callsdoctest::CallSpec> specs = {{0, 5, 80, 40, curve(50, 80, 40)},
        {10, 5, 80, 40, curve(50, 80, 40)}, {20, 5, 80, 42, curve(50, 80, 42)},
        {30, 4, 75, 40, curve(40, 75, 40)}, {40, 30, 90, 40, curve(300, 90, 40)}};
    // The first four calls last 5 ms at most and keep magnify 2; the fifth, with 30 ms, brings the
    // scale to 0.5, so overlaps are checked with two cell sizes.
    for (size_t count : {size_t(4), specs.size()}) {
        const std::vector<CallMeasurements> calls = makeCalls(
            std::vector<callsdoctest::CallSpec>(specs.begin(), specs.begin() + long(count)));
        CallsOverlayDisplay view;
        view.resize(400, 300);
        view.redrawCalls(calls);
        view.highlightSelectedCalls(CallSelection::rows({1}));
        QImage shown(view.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shown);
        view.render(painter, view.size());
        painter.end();

        QImage plain(view.size(), QImage::Format_ARGB32_Premultiplied);
        plain.fill(view.palette().color(QPalette::Base));
        // Calls are gathered on a transparent picture of their own and laid over the background
        // once at 0.66 below; applying 0.66 to each cell instead would give other colours where
        // calls overlap.
        QImage container(view.size(), QImage::Format_ARGB32_Premultiplied);
        container.fill(Qt::transparent);
        QPainter p(&container);
        const double h = view.height();
        // Two passes put the selected call on top wherever it stands in the list; call number 2 is
        // the selected row 1.
        for (int selected = 0; selected < 2; ++selected)
            for (const auto& layer : view.callLayers()) {
                if ((layer.callNumber == 2) != bool(selected))
                    continue;
                for (const calldensity::Cell& cell : layer.cells) {
                    const QRectF r = calldensity::cellFrame(cell, view.magnify());
                    // A selected cell is painted solid however few visits it had; the others are
                    // as opaque as their share of the densest cell.
                    p.setOpacity(selected ? 1.0 : double(cell.value));
                    p.fillRect(QRectF(r.x(), h - r.y() - r.height(), r.width(), r.height()),
                        selected ? CallsOverlayDisplay::selectedColor()
                                 : CallsOverlayDisplay::callColor());
                }
            }
        p.end();
        QPainter q(&plain);
        q.setOpacity(0.66);
        q.drawImage(0, 0, container);
        q.end();
        // The grid lines, labels and frame lie over the calls: their pixels are left out.
        CallsOverlayDisplay empty;
        // A display without calls leaves just the background, lines, labels and frame, so a pixel
        // that differs from the base colour belongs to them and is skipped.
        empty.resize(view.size());
        QImage lines(view.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter l(&lines);
        empty.render(l, empty.size());
        l.end();
        const QColor base = view.palette().color(QPalette::Base);
        int painted = 0;
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (lines.pixelColor(x, y) != base)
                    continue;
                const QColor a = shown.pixelColor(x, y), b = plain.pixelColor(x, y);
                if (b != base)
                    ++painted;
                if (std::abs(a.red() - b.red()) > 3 || std::abs(a.green() - b.green()) > 3
                    || std::abs(a.blue() - b.blue()) > 3)
                    ++differing;
            }
        // Guards against an empty comparison: if hardly a pixel carried a call, finding no
        // difference would prove nothing.
        EXPECT_GT(painted, 100) << count << " calls";
        EXPECT_EQ(differing, 0) << count << " calls";
    }
}
