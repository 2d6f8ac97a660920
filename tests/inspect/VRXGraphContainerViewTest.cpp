// The zoomable container: button places, what the buttons and the menu report, dragging to pan.

#include "inspect/VRXGraphContainerView.h"
#include "inspect/VRXGraphViewInteractionDelegate.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drives a zoomable view through simulated mouse input and checks what reaches its delegate. The
// recorder stands in for that delegate: each callback appends its own name to one list, so a test
// can compare both which calls came and their order, and pans also keep their two amounts.
// Positions are counted from the lower-left corner, while Qt counts y downwards, so mouse points
// pass through one flipping helper first. A recorder reports nothing until it is set on the view.
struct Recorder : VRXGraphViewInteractionDelegate {
    QStringList calls;
    QList<QPointF> moves;
    void moveBy(VRXGraphContainerView*, double dx, double dy) override
    {
        calls << "moveBy";
        moves << QPointF(dx, dy);
    }
    void zoomInX(VRXGraphContainerView*) override { calls << "zoomInX"; }
    void zoomOutX(VRXGraphContainerView*) override { calls << "zoomOutX"; }
    void zoomInY(VRXGraphContainerView*) override { calls << "zoomInY"; }
    void zoomOutY(VRXGraphContainerView*) override { calls << "zoomOutY"; }
};

// A point given from the lower-left corner, in the widget's own coordinates.
QPoint up(const QWidget& w, double x, double y)
{
    return QPoint(int(x), int(w.height() - y));
}

TEST(VRXGraphContainerViewTest, ButtonsSitInTheCornersAndAreMadeOnce)
{
    QWidget other;  // outlives the view that moves into it
    VRXGraphContainerView view;
    view.resize(300, 200);
    view.show();
    const std::pair<VRXGraphContainerView::Tag, QPointF> cases[] = {
        {VRXGraphContainerView::ZoomInXTag, {266, 36}}, {VRXGraphContainerView::ZoomOutXTag, {244, 36}},
        {VRXGraphContainerView::ZoomInYTag, {48, 162}}, {VRXGraphContainerView::ZoomOutYTag, {48, 144}}};
    // Origins count upwards from the view's lower edge. QRect::bottom() is the last row inside the
    // button, so 200 - bottom - 1 is the gap beneath it: an origin of 36 means the last row is
    // 163.
    for (const auto& [tag, origin] : cases) {
        EXPECT_EQ(view.buttonOrigin(tag), origin) << tag;
        const QRect g = view.button(tag)->geometry();
        EXPECT_EQ(QPoint(g.left(), 200 - g.bottom() - 1), origin.toPoint()) << tag;
    }
    // Moving the view to a parent hides it, so it is shown a second time here. The count of four
    // proves that this adds no second set of buttons.
    view.setParent(&other);
    other.show();
    view.show();
    EXPECT_EQ(view.findChildren<QToolButton*>().size(), 4);
}

TEST(VRXGraphContainerViewTest, ButtonsAndMenuReportToTheDelegate)
{
    VRXGraphContainerView view;
    view.resize(300, 200);
    EXPECT_TRUE(view.menuTitles().isEmpty()) << "no delegate, no menu";
    QTest::mouseClick(view.button(VRXGraphContainerView::ZoomOutXTag), Qt::LeftButton);  // nothing to call

    Recorder recorder;
    view.setInteractionDelegate(&recorder);
    EXPECT_EQ(view.menuTitles(), QStringList({"Zoom in", "Zoom out"}));
    QTest::mouseClick(view.button(VRXGraphContainerView::ZoomOutXTag), Qt::LeftButton);
    EXPECT_EQ(recorder.calls, QStringList{"zoomOutX"});
    // Emptied between clicks so that the next comparison proves exactly one new call.
    recorder.calls.clear();
    QTest::mouseClick(view.button(VRXGraphContainerView::ZoomInYTag), Qt::LeftButton);
    EXPECT_EQ(recorder.calls, QStringList{"zoomInY"});
    recorder.calls.clear();
    // One menu command zooms both axes, x before y, whereas a button zooms a single axis.
    view.zoomIn(0);  // the menu's "Zoom in"
    view.zoomOut(0);
    EXPECT_EQ(recorder.calls, QStringList({"zoomInX", "zoomInY", "zoomOutX", "zoomOutY"}));
}

TEST(VRXGraphContainerViewTest, DragPansOneAxisPerEvent)
{
    struct Case {
        QPointF to, move;
    };
    // The larger distance picks the axis and a tie goes to y; the pan is a fifth of that distance,
    // with the sign turned. From (100, 100) to (110, 103) x wins, 10 against 3, giving -2; to
    // (103, 103) y gives -0.6; down to (100, 90) gives +2.
    for (const Case& c : {Case{{110, 103}, {-2, 0}}, Case{{103, 103}, {0, -0.6}}, Case{{100, 90}, {0, 2}}}) {
        VRXGraphContainerView view;
        view.resize(300, 200);
        Recorder recorder;
        view.setInteractionDelegate(&recorder);
        QTest::mousePress(&view, Qt::LeftButton, {}, up(view, 100, 100));
        QTest::mouseMove(&view, up(view, c.to.x(), c.to.y()));
        ASSERT_EQ(recorder.moves.size(), 1) << c.to.x() << "," << c.to.y();
        EXPECT_NEAR(recorder.moves[0].x(), c.move.x(), 1e-9);
        EXPECT_NEAR(recorder.moves[0].y(), c.move.y(), 1e-9);
        EXPECT_EQ(view.mouseDownAt(), c.to) << "the next event measures from here";
        QTest::mouseRelease(&view, Qt::LeftButton, {}, up(view, c.to.x(), c.to.y()));
        // The stored point is empty again once the button is up, which is how a drag ends.
        EXPECT_FALSE(view.mouseDownAt());
    }
}

TEST(VRXGraphContainerViewTest, DragWithoutPressOrDelegateDoesNothing)
{
    VRXGraphContainerView view;
    view.resize(300, 200);
    // This press is held without a delegate, so the move of 50 has no receiver; the recorder
    // arrives only before the release and must not be told of it afterwards.
    QTest::mousePress(&view, Qt::LeftButton, {}, up(view, 100, 100));
    QTest::mouseMove(&view, up(view, 150, 100));  // no delegate
    Recorder recorder;
    view.setInteractionDelegate(&recorder);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, up(view, 150, 100));
    QTest::mouseMove(&view, up(view, 200, 100));  // button up: no drag
    EXPECT_TRUE(recorder.calls.isEmpty());
}

} // namespace
