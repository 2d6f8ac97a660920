// The call generator's design view driven with the mouse: placing the start and the end, selecting
// and dragging points, applying designs, the readout and the grid.
#include "CallGeneratorTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using callgentest::OpenGenerator;

namespace {

// The model's points against the view's marker and handle layers.
void expectInStep(OpenGenerator& g)
{
    const auto& entries = g.view().markerLayerContainer();
    const auto& points = g.model().controlPoints();
    ASSERT_EQ(points ? points->size() : 0u, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const callMarker& m = (*points)[i];
        EXPECT_EQ(m.type, entries[i].type);
        EXPECT_EQ(*m.pos, OpenGenerator::centre(entries[i].point)) << i;
        EXPECT_EQ(g.view().indexOfMarkerLayer(entries[i].point.get()), int(i));
        if (entries[i].controlPoint1) {
            EXPECT_EQ(m.controlPoints.at(0), OpenGenerator::centre(entries[i].controlPoint1)) << i;
        }
        if (entries[i].controlPoint2) {
            EXPECT_EQ(m.controlPoints.at(1), OpenGenerator::centre(entries[i].controlPoint2)) << i;
        }
    }
}

// The contour, antialiased, may fall between two rows: dark in either.
bool darkAt(const QImage& image, int x, int row)
{
    return std::min(image.pixelColor(x, row - 1).lightness(), image.pixelColor(x, row).lightness())
        < 160;
}

} // namespace

TEST(CallDesignViewMouse, PlacingStartAndEnd)
{
    {
        // Before any right click the end lies beyond the right edge: a left click anywhere sets
        // the start.
        OpenGenerator g;
        g.click(Qt::LeftButton, {590, 40});
        EXPECT_EQ(g.model().callStart(), QPointF(590, 40));
        EXPECT_FALSE(g.view().startMarker()->isHidden());
        EXPECT_EQ(g.beepCount(), 0);
    }
    {
        // Left of the start mark's first place (5, 5) no end can be set.
        OpenGenerator g;
        g.click(Qt::RightButton, {4, 40});
        EXPECT_FALSE(g.model().callEnd());
        EXPECT_EQ(g.beepCount(), 1);
        g.click(Qt::RightButton, {5, 40});
        EXPECT_EQ(g.model().callEnd(), QPointF(5, 40));
    }
    {
        // A left click right of the end beeps; the start mark shows at its previous place.
        OpenGenerator g;
        g.click(Qt::RightButton, {300, 90});
        g.click(Qt::LeftButton, {400, 120});
        EXPECT_EQ(g.beepCount(), 1);
        EXPECT_FALSE(g.model().callStart());
        EXPECT_FALSE(g.view().startMarker()->isHidden());
        EXPECT_EQ(OpenGenerator::centre(g.view().startMarker()), QPointF(5, 5));
        // Exactly at the end's x the start is taken; a right click exactly at the start's x too.
        g.click(Qt::LeftButton, {300, 150});
        EXPECT_EQ(g.model().callStart(), QPointF(300, 150));
        g.click(Qt::RightButton, {300, 60});
        EXPECT_EQ(g.model().callEnd(), QPointF(300, 60));
        EXPECT_EQ(g.beepCount(), 1);
        // An end left of the start is refused and the end stays.
        g.click(Qt::RightButton, {200, 60});
        EXPECT_EQ(g.beepCount(), 2);
        EXPECT_EQ(g.model().callEnd(), QPointF(300, 60));
    }
    {
        // Shift with a left click does nothing.
        OpenGenerator g;
        g.click(Qt::LeftButton, {100, 100}, Qt::ShiftModifier);
        EXPECT_FALSE(g.model().callStart());
        EXPECT_TRUE(g.view().startMarker()->isHidden());
    }
}

TEST(CallDesignViewMouse, PressSelectsAndDragStaysBetweenStartAndEnd)
{
    OpenGenerator g;
    g.place({100, 150}, {500, 60});
    g.model().addControlPoint(1); // at (300, 105)
    g.model().addControlPoint(3); // at (400, 82.5), handles (390, 72.5) and (410, 92.5)
    ASSERT_EQ(g.view().markerLayerContainer().size(), 2u);
    EXPECT_EQ(g.model().indexOfSelectedControlPoint(), 1);

    // Pressing on the first point selects it; its release does not move the start.
    g.click(Qt::LeftButton, {300, 105});
    EXPECT_EQ(g.model().indexOfSelectedControlPoint(), 0);
    EXPECT_EQ(g.model().callStart(), QPointF(100, 150));
    EXPECT_EQ(g.sheet->selectedMarkerField()->text(), QStringLiteral("L 50.0ms - 35.0kHz"));

    // Dragged to 450, then past the end: it stays at 450, and model and view agree.
    g.drag({300, 105}, {{450, 120}, {520, 130}});
    EXPECT_EQ(g.model().controlPoints()->at(0).pos, QPointF(450, 120));
    expectInStep(g);

    // A handle of the cubic point is dragged; the point keeps its place.
    g.click(Qt::LeftButton, {400, 82.5});
    EXPECT_EQ(g.model().indexOfSelectedControlPoint(), 1);
    g.drag({410, 92.5}, {{420, 200}});
    EXPECT_EQ(g.model().controlPoints()->at(1).controlPoints.at(1), QPointF(420, 200));
    EXPECT_EQ(g.model().controlPoints()->at(1).pos, QPointF(400, 82.5));
    expectInStep(g);

    // Removing the selected point removes its marker.
    g.sheet->removePointButton()->click();
    expectInStep(g);
    EXPECT_EQ(g.model().indexOfSelectedControlPoint(), -1);
    EXPECT_FALSE(g.sheet->removePointButton()->isEnabled());
}

TEST(CallDesignViewDesign, ApplyingDesigns)
{
    struct Case {
        const char* name;
        calldesignfile::Arrays design;
        size_t points;
        int selected;
        bool endSet;
    };
    const std::vector<float> settings {80, 2, 50, 1};
    const Case cases[] = {
        {"three entries: no points", {{10, 20}, {200, 100}, settings}, 0, -1, true},
        {"code 4 skipped, the last loaded selected",
            {{10, 20}, {1, 50, 60}, {4, 1, 1}, {2, 80, 90, 70, 80}, {200, 100}, settings}, 2, 1,
            true},
        {"only unknown codes", {{10, 20}, {7, 1, 2}, {200, 100}, settings}, 0, -1, true},
        {"two entries: time base and start only", {{10, 20}, settings}, 1, 0, false},
    };
    for (const Case& c : cases) {
        OpenGenerator g;
        g.place({100, 150}, {500, 60});
        g.model().addControlPoint(2);
        ASSERT_TRUE(g.view().applyCallDesign(c.design)) << c.name;
        EXPECT_EQ(g.model().callStart(), QPointF(10, 20)) << c.name;
        EXPECT_EQ(g.model().timeBase(), 50) << c.name;
        EXPECT_EQ(g.model().settings().timeBaseIndex, 1) << c.name;
        EXPECT_EQ(g.view().markerLayerContainer().size(), c.points) << c.name;
        EXPECT_EQ(g.model().indexOfSelectedControlPoint(), c.selected) << c.name;
        if (c.endSet) {
            EXPECT_EQ(g.model().callEnd(), QPointF(200, 100)) << c.name;
            EXPECT_EQ(g.sheet->amplitudeField()->text(), QStringLiteral("80")) << c.name;
            EXPECT_EQ(g.model().settings().envelopeIndex, 2) << c.name;
        }
        if (c.points == 0) {
            EXPECT_FALSE(g.model().controlPoints()) << c.name;
        }
        expectInStep(g);
    }
}

TEST(CallDesignViewDrawing, ReadoutAndGrid)
{
    OpenGenerator g;
    g.move({200, 150});
    EXPECT_EQ(g.view().cursorText()->text(), QStringLiteral(" 50.0kHz"));
    g.move({200, 0});
    EXPECT_EQ(g.view().cursorText()->text(), QStringLiteral(" 0.0kHz"));

    // Column 300 crosses only the grid lines and the frame.
    const QImage image = g.view().grab().toImage();
    int lines = 0;
    bool inLine = false;
    for (int y = 1; y < image.height() - 1; ++y) {
        const QColor c = image.pixelColor(300, y);
        const bool grey
            = c.red() < 250 && c.red() > 120 && c.red() == c.green() && c.green() == c.blue();
        if (grey && !inLine)
            ++lines;
        inLine = grey;
    }
    EXPECT_EQ(lines, 19);
}

TEST(CallDesignViewDrawing, ContourNeedsStartAndEnd)
{
    OpenGenerator g;
    auto darkPixels = [&g]() {
        const QImage image = g.view().grab().toImage();
        int dark = 0;
        // Row y = 100 (view) between x 150 and 450, away from the marks.
        for (int x = 150; x < 450; ++x)
            dark += darkAt(image, x, g.view().height() - 100);
        return dark;
    };
    g.click(Qt::LeftButton, {100, 100});
    EXPECT_EQ(darkPixels(), 0);
    g.click(Qt::RightButton, {500, 100});
    EXPECT_GT(darkPixels(), 250);
    // With a cubic last point the contour still ends in a straight line to the end.
    g.model().addControlPoint(3);
    const QImage image = g.view().grab().toImage();
    int dark = 0;
    for (int x = 420; x < 490; ++x)
        dark += darkAt(image, x, g.view().height() - 100);
    EXPECT_GT(dark, 60);
}
