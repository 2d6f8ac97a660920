// The graph host: strip and plot geometry, tick and grid positions, redraw timing and layer order.

#include "InspectTestSupport.h"

#include "framework/OverviewLayer.h"
#include "framework/core/DocumentJobs.h"
#include "inspect/VRXGraphView.h"
#include "inspect/VRXGraphViewController.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct Host {
    VRXGraphView view;
    VRXGraphViewController* host;
    Host()
        : host(new VRXGraphViewController(&view))
    {
        view.resize(400, 300);
        view.show();
        QCoreApplication::processEvents();
    }
};

TEST(VRXGraphViewControllerTest, DefaultGeometryAt400By300)
{
    Host h;
    EXPECT_EQ(h.host->xAxisLayer()->frame(), QRectF(50, 10, 340, 30));
    EXPECT_EQ(h.host->yAxisLayer()->frame(), QRectF(10, 40, 40, 240));
    EXPECT_EQ(h.host->gridBorder()->frame(), QRectF(50, 40, 340, 240));
    EXPECT_EQ(h.host->xGridLayer()->frame(), QRectF(50, 40, 340, 240));
    EXPECT_EQ(h.host->xLabelLayer()->frame(), QRectF(40, 0, 350, 15));
    EXPECT_EQ(h.host->yLabelFrameBeforeTurn(), QRectF(0, 20, 240, 15));
    VRXXYGraph* graph = h.host->addXYGraph();
    h.view.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host->dataLayer(graph)->frame(), QRectF(50, 40, 440, 340)) << "data layers follow";
}

// Points on a spiral, `turn` turning them.
struct Spiral : VRXXYGraphDatasource {
    int count = 0;
    double turn = 0;
    int numberOfPoints(const VRXGraphPrototype*) const override { return count; }
    double pointValue(const VRXGraphPrototype*, int index, int coordinate) const override
    {
        const double a = turn + index * 0.05, r = 0.5 + 0.45 * index / std::max(count, 1);
        return coordinate == 0 ? 0.5 + r * std::cos(a) * 0.9 : 0.5 + r * std::sin(a) * 0.9;
    }
    double dotSize(const VRXXYGraph*) const override { return 5; }
    QColor dotColor(const VRXXYGraph*) const override { return Qt::red; }
};

struct SpiralHost : Host {
    Spiral points;
    explicit SpiralHost(double turn)
    {
        points.count = VRXGraphViewController::kPointsDrawnAside + 500;
        points.turn = turn;
        host->setXRange({0, 1});
        host->setYRange({0, 1});
        graph = host->addParameterGraph(&points);
    }
    // The picture of the graph's dots.
    QImage dots()
    {
        host->renderImage();
        return host->dataLayer(graph)->sublayers().front()->contents();
    }
    VRXXYGraph* graph = nullptr;
};

TEST(VRXGraphViewControllerTest, ManyDotsDrawnAsideShowThePointsAsTheyAreNow)
{
    SpiralHost drawn(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !drawn.host->isDrawingGraphs(); }, 10000));
    {
        DocumentJobs::holdNewJobs(true);
        // The points turn twice while their dots are drawn; the first drawing ends last.
        for (const double turn : {1.0, 2.0}) {
            drawn.points.turn = turn;
            drawn.host->redisplayGraphs();
            testsupport::processQueued();
        }
        EXPECT_TRUE(drawn.host->isDrawingGraphs()) << "the dots were not drawn aside";
        const size_t older = DocumentJobs::heldJobCount() - 2;
        DocumentJobs::startHeldJobsFrom(older + 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !drawn.host->isDrawingGraphs(); }, 10000));
        DocumentJobs::startHeldJobsFrom(older);
        DocumentJobs::holdNewJobs(false);
        EXPECT_TRUE(DocumentJobs::sharedPool().waitForDone(10000));
        testsupport::processQueued();
    }
    // The same points drawn at once by a host that never drew them aside.
    SpiralHost now(2.0);
    EXPECT_EQ(drawn.dots(), now.dots());
    SpiralHost before(1.0);
    EXPECT_NE(drawn.dots(), before.dots()) << "the turns show no difference";
}

TEST(VRXGraphViewControllerTest, TickAndGridPositions)
{
    const std::vector<double> ticks = vrxaxes::mainTickPositions(10, 340);
    ASSERT_EQ(ticks.size(), 11u);
    for (int k = 0; k <= 10; ++k)
        EXPECT_DOUBLE_EQ(ticks[size_t(k)], 34.0 * k);
    const std::vector<double> lines = vrxaxes::yGridPositions(10, 240);
    ASSERT_EQ(lines.size(), 10u);
    for (int i = 1; i <= 10; ++i)
        EXPECT_DOUBLE_EQ(lines[size_t(i - 1)], 240.0 * i / 11);
    // Labels: the first starts at its tick, the last ends at it, the others are centred.
    EXPECT_DOUBLE_EQ(vrxaxes::xLabelStart(0, 10, 0, 12), 0);
    EXPECT_DOUBLE_EQ(vrxaxes::xLabelStart(5, 10, 170, 12), 164);
    EXPECT_DOUBLE_EQ(vrxaxes::xLabelStart(10, 10, 340, 12), 328);
}

TEST(VRXGraphViewControllerTest, FormatterWithoutTextGivesDashes)
{
    EXPECT_EQ(vrxaxes::labelText([](double) { return QString(); }, 3), "---");
    EXPECT_EQ(vrxaxes::labelText([](double v) { return QString::number(v); }, 3), "3");
}

TEST(VRXGraphViewControllerTest, YAxisWithoutMainTicksDrawsTheAxisLineOnly)
{
    vrxaxes::Settings s;
    s.mainYTickLocation = VRXTickMarkLocation::none;
    s.minorYTickLocation = VRXTickMarkLocation::inside;
    const auto image = inspecttest::drawUp(40, 240, [&](QPainter& p) {
        vrxaxes::drawYAxis(p, QSizeF(40, 240), s, {0, 100}, [](double v) { return QString::number(v); }, {});
    });
    const QRect painted = inspecttest::paintedUp(image);
    EXPECT_GE(painted.left(), 29);
    EXPECT_LE(painted.right(), 30);
    EXPECT_EQ(painted.height(), 240);
    s.mainYTickLocation = VRXTickMarkLocation::outside;
    const auto ticked = inspecttest::drawUp(40, 240, [&](QPainter& p) {
        vrxaxes::drawYAxis(p, QSizeF(40, 240), s, {0, 100}, {}, {});
    });
    EXPECT_GT(inspecttest::paintedUp(ticked).right(), 31) << "ticks reach out from the axis line";
}

TEST(VRXGraphViewControllerTest, MoveByRedrawsYAtOnceAndXAfterATenthOfASecond)
{
    Host h;
    h.host->displayIfNeeded();
    const int x0 = h.host->displayCount(h.host->xAxisLayer());
    const int y0 = h.host->displayCount(h.host->yAxisLayer());
    // Timed from before the move: whatever runs slowly after it only makes the wait longer.
    QElapsedTimer timer;
    timer.start();
    h.host->moveBy(5, 0);
    EXPECT_FLOAT_EQ(h.host->xRange().location, 5);
    EXPECT_FLOAT_EQ(h.host->yRange().location, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.host->displayCount(h.host->yAxisLayer()), y0 + 1);
    EXPECT_EQ(h.host->displayCount(h.host->xAxisLayer()), x0) << "x waits";
    while (h.host->displayCount(h.host->xAxisLayer()) == x0 && timer.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_EQ(h.host->displayCount(h.host->xAxisLayer()), x0 + 1);
    EXPECT_GE(timer.elapsed(), 80);
}

TEST(VRXGraphViewControllerTest, GraphBehindLiesOverTheCanvasAndUnderTheGrid)
{
    Host h;
    VRXXYGraph* front = h.host->addXYGraph(false);
    VRXXYGraph* behind = h.host->addXYGraph(true);
    EXPECT_EQ(h.host->dataLayer(front)->zPosition(), 3);
    EXPECT_EQ(h.host->dataLayer(behind)->zPosition(), -1);
    EXPECT_EQ(h.host->canvasLayer()->zPosition(), -1);
    EXPECT_EQ(h.host->xGridLayer()->zPosition(), 2);
    // Among equal z the later-added layer is drawn on top: the graph comes after the canvas.
    const auto& subs = h.host->rootLayer()->sublayers();
    const auto indexOf = [&](const std::shared_ptr<OverviewLayer>& l) {
        return std::find(subs.begin(), subs.end(), l) - subs.begin();
    };
    EXPECT_LT(indexOf(h.host->canvasLayer()), indexOf(h.host->dataLayer(behind)));

    // In pixels: a big red dot behind is covered by the grey grid lines, not by the canvas.
    struct Dot : VRXXYGraphDatasource {
        int numberOfPoints(const VRXGraphPrototype*) const override { return 1; }
        double pointValue(const VRXGraphPrototype*, int, int) const override { return 50; }
        double dotSize(const VRXXYGraph*) const override { return 200; }
        QColor dotColor(const VRXXYGraph*) const override { return Qt::red; }
    } dot;
    behind->datasource = &dot;
    behind->axisRangeProvider = h.host;
    h.host->redisplayGraphs();
    const QImage image = h.host->renderImage();
    // Plot centre (220, 160 from the bottom); the x grid line at 50 + 170 = 220 crosses it.
    const QColor onGrid = image.pixelColor(220, 300 - 160);
    const QColor offGrid = image.pixelColor(225, 300 - 165);
    EXPECT_EQ(offGrid, QColor(Qt::red));
    EXPECT_NE(onGrid, QColor(Qt::red));
}

TEST(VRXGraphViewControllerTest, TitlesAndRangesShowInThePicture)
{
    Host h;
    h.host->setXAxisLabel(QStringLiteral("Duration"));
    h.host->setYAxisLabel(QStringLiteral("Frequency"));
    h.host->setXAxisFormatter([](double v) { return QString::number(v, 'f', 0); });
    h.host->setYAxisFormatter([](double v) { return QString::number(v, 'f', 0); });
    // Something is written in both title areas and in the label rows of both strips, once the
    // axes were drawn again after their delay.
    const auto written = [&h] {
        const QImage image = h.host->renderImage();
        return !inspecttest::paintedUp(image.copy(40, 285, 350, 15)).isEmpty()
            && !inspecttest::paintedUp(image.copy(0, 30, 12, 220)).isEmpty()
            && !inspecttest::paintedUp(image.copy(50, 270, 340, 12)).isEmpty();
    };
    EXPECT_TRUE(QTest::qWaitFor(written, 10000));
    const QImage image = h.host->renderImage();
    EXPECT_FALSE(inspecttest::paintedUp(image.copy(40, 285, 350, 15)).isEmpty());
    EXPECT_FALSE(inspecttest::paintedUp(image.copy(0, 30, 12, 220)).isEmpty());
    EXPECT_FALSE(inspecttest::paintedUp(image.copy(50, 270, 340, 12)).isEmpty());
}

} // namespace

namespace {

TEST(VRXGraphViewControllerTest, DotsOnTheEdgesOfTheRangeAreDrawnWhole)
{
    // A range fitted exactly to the data puts the outermost dots' centres on the plot's edges.
    struct Corners : VRXXYGraphDatasource {
        int numberOfPoints(const VRXGraphPrototype*) const override { return 4; }
        double pointValue(const VRXGraphPrototype*, int index, int coordinate) const override
        {
            return coordinate == 0 ? (index % 2) * 10.0 : (index / 2) * 10.0;
        }
        double dotSize(const VRXXYGraph*) const override { return 5; }
        QColor dotColor(const VRXXYGraph*) const override { return Qt::red; }
    } corners;
    Host h;
    VRXXYGraph* graph = h.host->addXYGraph();
    graph->datasource = &corners;
    graph->axisRangeProvider = h.host;
    h.host->setXRange({0, 10});
    h.host->setYRange({0, 10});
    h.host->redisplayGraphs();
    const QImage image = h.host->renderImage();
    // The plot spans x 50 … 390 and, from the top of the 300-point picture, y 20 … 260.
    struct Corner {
        QPoint centre;
        QPoint outward;
    };
    const Corner cases[] = {
        {{50, 260}, {-1, 1}},
        {{390, 260}, {1, 1}},
        {{50, 20}, {-1, -1}},
        {{390, 20}, {1, -1}},
    };
    for (const Corner& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x() << "," << c.centre.y());
        // Half a dot reaches out of the plot on both sides of the corner.
        EXPECT_EQ(image.pixelColor(c.centre + QPoint(c.outward.x(), 0)), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(c.centre + QPoint(0, c.outward.y())), QColor(Qt::red));
        // The pixel inside the plot at the corner (pixels are named by their top-left corner).
        const QPoint inside(c.outward.x() < 0 ? c.centre.x() : c.centre.x() - 1,
            c.outward.y() < 0 ? c.centre.y() : c.centre.y() - 1);
        EXPECT_EQ(image.pixelColor(inside), QColor(Qt::red));
    }
    EXPECT_EQ(h.host->dataLayer(graph)->frame(), h.host->gridBorder()->frame()) << "the data layer keeps to the plot";
}

} // namespace
