// Dot and bar drawing: where dots and bars land for given ranges, and what draws nothing.

#include "InspectTestSupport.h"

#include "inspect/core/VRXGraph.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Hands the graph whatever ranges the test has set. The graph holds a pointer to this object, so a
// range changed between two draws takes effect at the next one.
struct Ranges : VRXGraphAxisDelegate {
    AxisRange x, y;
    AxisRange xRange() const override { return x; }
    AxisRange yRange() const override { return y; }
};

// Component 0 is x and component 1 is y; other components read as 0. The size is the diameter of a
// dot in points, so a dot begins half of it before its centre.
struct Points : VRXXYGraphDatasource {
    std::vector<QPointF> points;
    double size = 4;
    int numberOfPoints(const VRXGraphPrototype*) const override { return int(points.size()); }
    double pointValue(const VRXGraphPrototype*, int i, int c) const override
    {
        return c == 0 ? points[size_t(i)].x() : c == 1 ? points[size_t(i)].y() : 0;
    }
    double dotSize(const VRXXYGraph*) const override { return size; }
    QColor dotColor(const VRXXYGraph*) const override { return Qt::black; }
};

struct Bars : VRXBarGraphDatasource {
    std::vector<double> values;
    int numberOfPoints(const VRXGraphPrototype*) const override { return int(values.size()); }
    double barValue(const VRXGraphPrototype*, int i) const override { return values[size_t(i)]; }
};

// Draws the graph over the whole image. In the painted rectangles measured from it, row 0 is the
// bottom row.
QImage drawGraph(const VRXGraphPrototype& graph, int w, int h)
{
    return inspecttest::drawUp(w, h, [&](QPainter& p) { graph.draw(p, QSizeF(w, h)); });
}

TEST(VRXXYGraphTest, DotsLandWhereTheirRangesPutThem)
{
    struct Case {
        AxisRange x;
        int left;
    };
    // The centre lies at (value - location) / length * width. For the first case that is 50 / 100
    // * 340 = 170, less the radius of 2 gives 168. With location 20 it is 30 / 100 * 340 = 102,
    // which gives 100.
    for (const Case& c : {Case{{0, 100}, 168}, Case{{20, 100}, 100}}) {
        Ranges ranges;
        ranges.x = c.x;
        ranges.y = {0, 100};
        Points points;
        points.points = {{50, 50}};
        VRXXYGraph graph;
        graph.datasource = &points;
        graph.axisRangeProvider = &ranges;
        const QRect painted = inspecttest::paintedUp(drawGraph(graph, 340, 100));
        EXPECT_EQ(painted.left(), c.left) << c.x.location;
        EXPECT_EQ(painted.width(), 4);
        EXPECT_EQ(painted.bottom() - painted.height() + 1, 48);  // y: 50 of 100 over 100 points, less d/2
    }
}

TEST(VRXXYGraphTest, NothingIsDrawnWithoutSourceProviderPointsOrLength)
{
    Ranges ranges;
    Points points;
    points.points = {{50, 50}, {10, 10}};
    struct Case {
        const char* what;
        bool source, provider;
        AxisRange x;
        std::vector<QPointF> pts;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case takes away one thing and leaves the rest drawable, so an empty image can be put
    // down to that one thing. NaN has its own case because it compares false with every number,
    // and a test for "length <= 0" alone would let it through. The cases carry their own copies of
    // the points, as the loop overwrites the shared ones.
    for (const Case& c : {Case{"no source", false, true, {0, 100}, points.points},
             Case{"no provider", true, false, {0, 100}, points.points},
             Case{"no points", true, true, {0, 100}, {}},
             Case{"length 0", true, true, {50, 0}, points.points},
             Case{"length NaN", true, true, {0, nan}, points.points}}) {
        ranges.x = c.x;
        ranges.y = {0, 100};
        points.points = c.pts;
        VRXXYGraph graph;
        graph.datasource = c.source ? &points : nullptr;
        graph.axisRangeProvider = c.provider ? &ranges : nullptr;
        EXPECT_TRUE(inspecttest::paintedUp(drawGraph(graph, 100, 100)).isEmpty()) << c.what;
    }
}

TEST(VRXBarGraphTest, BarsRiseFromTheBottomAndIgnoreTheXLocation)
{
    Ranges ranges;
    // A length of 3 over 300 points makes each bar 100 points wide.
    ranges.x = {20, 3};  // the location does not shift bars
    ranges.y = {0, 10};
    Bars bars;
    bars.values = {2, 0, 5};
    VRXBarGraph graph;
    graph.datasource = &bars;
    graph.axisRangeProvider = &ranges;
    const QImage image = drawGraph(graph, 300, 100);
    const int expected[3] = {20, 0, 50};
    for (int i = 0; i < 3; ++i) {
        // Looks at one bar's slot at a time; the rectangle found is still in coordinates of the
        // whole image, hence left() is i * 100.
        const QRect painted = inspecttest::paintedUp(image, QRect(i * 100, 0, 100, 100));
        if (expected[i] == 0) {
            EXPECT_TRUE(painted.isEmpty()) << i;
            continue;
        }
        EXPECT_EQ(painted.left(), i * 100) << i;
        EXPECT_EQ(painted.width(), 100) << i;
        EXPECT_EQ(painted.height(), expected[i]) << i;
        // A bar of height 20 fills rows 0 to 19, so its highest row is one less than its height.
        EXPECT_EQ(painted.top() + painted.height() - 1, expected[i] - 1) << "from the bottom " << i;
    }
}

TEST(VRXBarGraphTest, BarWidthIsInAxisUnitsAndBarsTouch)
{
    Ranges ranges;
    // One axis unit is 400 / 50 = 8 points, and each bar is one unit wide.
    ranges.x = {0, 50};
    ranges.y = {0, 10};
    Bars bars;
    bars.values = {10, 10};
    VRXBarGraph graph;
    graph.datasource = &bars;
    graph.axisRangeProvider = &ranges;
    const QImage image = drawGraph(graph, 400, 20);
    EXPECT_EQ(inspecttest::paintedUp(image).width(), 16);  // two bars of 8 points, no gap
    // A y range without length leaves nothing to scale by, so the bars are not drawn.
    ranges.y = {0, 0};
    EXPECT_TRUE(inspecttest::paintedUp(drawGraph(graph, 400, 20)).isEmpty());
}

} // namespace
