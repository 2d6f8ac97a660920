// The detail sonagram view as the user drives it: selections with their duration bar and frequency
// boxes, moving at the edges, read-outs, keys on a pasted piece and call stepping, and the marker
// mode with Shift.

#include "SonagramViewFixture.h"
#include "detail/core/SonagramMarkerMath.h"
#include "sound/DefaultsKey.h"

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {
// 100 000 samples at 500 kHz: a 200 ms range, widened by nothing.
struct Rendered : SonagramFixture {
    // Renders in the constructor, so each test starts with a finished picture. The frame width is
    // set after that, because the render would otherwise decide it.
    Rendered()
    {
        render(0, 100000);
        // A 1000-point view over the range, as the tests' figures assume.
        view()->setFrameWidth(1000);
    }
    // The height covers 0 to 250 kHz, half the sampling rate. It depends on the layout, so the
    // expected figures are worked out from it instead of being fixed.
    double kHzPerPoint() const { return 250.0 / view()->frameHeight(); }
};
} // namespace

TEST(QZSonagrammViewTest, DragSelectsWithDurationBarAndFrequencyBoxes)
{
    Rendered f;
    // The drag below starts at y 200, which has to lie inside the view.
    ASSERT_GE(f.view()->frameHeight(), 210);
    // Drawn downwards from the top left, since y counts upwards here. The rectangle still comes
    // out with its lower left corner as origin and a positive size.
    f.drag(QPointF(10, 200), QPointF(110, 100), 4);
    ASSERT_TRUE(f.view()->selectionRect());
    EXPECT_EQ(*f.view()->selectionRect(), QRectF(10, 100, 100, 100));
    // The start box holds the upper frequency, at y 200, and the end box the lower one, at y 100.
    EXPECT_EQ(f.text(f.view()->startDisplay()), QString::number(200 * f.kHzPerPoint(), 'f', 1));
    EXPECT_EQ(f.text(f.view()->endDisplay()), QString::number(100 * f.kHzPerPoint(), 'f', 1));
    // The upper box left of the top-left corner, the lower one right of the bottom-right corner.
    EXPECT_EQ(f.view()->startDisplay()->frame().topLeft(), QPointF(-30, 200));
    // The box hangs below the corner: y 100 less its height of 16 gives 84.
    EXPECT_EQ(f.view()->endDisplay()->frame().topLeft(), QPointF(110, 84));
    // 200 ms over 1000 points: 100 points are 20 ms.
    EXPECT_EQ(f.text(f.view()->selectionDisplay()), QStringLiteral("20.0"));

    // The press lies outside the first selection, so it draws a new one instead of moving the old.
    // Its 250 points are 50 ms.
    f.drag(QPointF(300, 50), QPointF(550, 120));
    EXPECT_EQ(f.text(f.view()->selectionDisplay()), QStringLiteral("50.0"));

    // A click without a drag removes outline and bar; the boxes went at the press.
    f.hover(QPointF(800, 30));
    f.click(QPointF(800, 30));
    EXPECT_FALSE(f.view()->selectionRect());
    EXPECT_EQ(f.view()->selectionLayer(), nullptr);
    EXPECT_EQ(f.view()->selectionDisplay(), nullptr);
    EXPECT_EQ(f.view()->startDisplay(), nullptr);
}

TEST(QZSonagrammViewTest, MovingStopsAtTheEdgesAndStaysInsideVertically)
{
    Rendered f;
    const double H = f.view()->frameHeight();
    // Makes a 40 by 40 selection that touches the left edge, the starting point for the cases
    // below.
    f.drag(QPointF(40, 80), QPointF(0, 40));
    ASSERT_EQ(*f.view()->selectionRect(), QRectF(0, 40, 40, 40));

    struct Case {
        const char* what;
        QPointF from, to;
        QRectF expected;
    };
    // The cases build on each other: each press must hit the selection that the previous case left
    // behind, so they cannot be reordered.
    const Case cases[] = {
        {"left at x 0: no move", {20, 60}, {10, 60}, {0, 40, 40, 40}},
        {"right", {20, 60}, {30, 60}, {10, 40, 40, 40}},
        {"up past the top: kept inside", {30, 60}, {30, 60 + H}, {10, H - 40, 40, 40}},
        {"down past the bottom: kept inside", {30, H - 20}, {30, -H}, {10, 0, 40, 40}},
    };
    for (const Case& c : cases) {
        f.drag(c.from, c.to);
        ASSERT_TRUE(f.view()->selectionRect()) << c.what;
        EXPECT_EQ(*f.view()->selectionRect(), c.expected) << c.what;
    }
    // The boxes follow a move at the release.
    const QRectF s = *f.view()->selectionRect();
    // The last case leaves the selection at y 0, so the box goes to -16, below the view. It is not
    // kept inside as the selection is.
    EXPECT_EQ(f.view()->endDisplay()->frame().topLeft(), QPointF(s.x() + s.width(), s.y() - 16));
}

TEST(QZSonagrammViewTest, ReadoutsAtTheCentreOfThePoint)
{
    Rendered f;
    const double msPerPoint = 200.0 / 1000.0;
    const double startMs = double(*f.window->displayStartMs());
    EXPECT_NEAR(f.view()->readoutTimeMs(0), startMs + 0.5 * msPerPoint, 1e-6);
    // Positions are cut to whole points before the half is added: 10.7 becomes point 10, whose
    // centre is 10.5.
    EXPECT_NEAR(f.view()->readoutTimeMs(10.7), startMs + 10.5 * msPerPoint, 1e-6);
    EXPECT_DOUBLE_EQ(f.view()->readoutFrequency(0), 0.5 * f.kHzPerPoint());
    f.hover(QPointF(0, 100));
    // Half a point of 0.2 ms is 0.1 ms.
    EXPECT_EQ(f.text(f.view()->timeDisplay()), QString::number(startMs + 0.1, 'f', 1));
    EXPECT_EQ(f.view()->yCursorLayer()->frame().x(), 0);
    EXPECT_EQ(f.view()->xCursorLayer()->frame().y(), 100);
}

TEST(QZSonagrammViewTest, AutoSpectrumAsksAtPressAndEachDragStep)
{
    Rendered f;
    QSignalSpy requests(f.view(), &QZSonagrammView::spectrumRequested);
    f.drag(QPointF(100, 50), QPointF(200, 100), 3);
    // Without the setting, a whole drag must ask for nothing.
    EXPECT_EQ(requests.count(), 0);

    f.settings.setValue(keyString(DefaultsKey::DetailSonaAutoSpectrum), true);
    f.hover(QPointF(400, 30));
    f.mouse(QEvent::MouseButtonPress, QPointF(400, 30));
    EXPECT_EQ(requests.count(), 1);
    f.mouse(QEvent::MouseMove, QPointF(420, 60));
    f.mouse(QEvent::MouseMove, QPointF(440, 70));
    // One request from the press and one from each of the two moves.
    EXPECT_EQ(requests.count(), 3);
    f.mouse(QEvent::MouseButtonRelease, QPointF(440, 70));
    f.window->close();
}

TEST(QZSonagrammViewTest, TabStepsThroughCallsAndRendersOnce)
{
    Rendered f;
    f.click(QPointF(500, 50)); // the view takes the focus
    ASSERT_EQ(QApplication::focusWidget(), f.view());
    // Created after the fixture's render and the click, so it counts only what the Tab key causes.
    QSignalSpy rendered(f.window.data(), &QZSonagramWindow::sonagramRendered);
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.source.nextCalls, 1);
    // Waiting for the running jobs as well gives a second render the time to show up; stopping at
    // the first signal could miss it.
    EXPECT_TRUE(
        waitUntil([&] { return rendered.count() > 0 && f.window->jobs().runningCount() == 0; }));
    EXPECT_EQ(rendered.count(), 1);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.source.previousCalls, 1);
    EXPECT_EQ(f.source.nextCalls, 1);
}

TEST(QZSonagrammViewTest, KeysMoveFadeAndRemoveAPastedPiece)
{
    Rendered f;
    f.click(QPointF(500, 50));
    f.key(Qt::Key_Right); // no piece: nothing happens
    f.ctrl()->makeSonaOverlay(QRectF(100, 50, 40, 30));
    const auto piece = f.ctrl()->sonaOverlay();

    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QPointF origin;
        double opacity;
    };
    // The steps add up from the origin (100, 50): a plain arrow moves by 1 point and one with
    // Shift by 10, so 101 goes back to 91 and 51 down to 41. Up raises y.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, {101, 50}, 1.0},
        {Qt::Key_Left, Qt::ShiftModifier, {91, 50}, 1.0},
        {Qt::Key_Up, Qt::NoModifier, {91, 51}, 1.0},
        {Qt::Key_Down, Qt::ShiftModifier, {91, 41}, 1.0},
        {Qt::Key_PageUp, Qt::NoModifier, {91, 41}, 1.0}, // at 1 already
        {Qt::Key_PageDown, Qt::NoModifier, {91, 41}, 0.9},
        {Qt::Key_PageUp, Qt::NoModifier, {91, 41}, 1.0},
    };
    for (const Case& c : cases) {
        f.key(c.key, c.mods);
        EXPECT_EQ(piece->frame().topLeft(), c.origin) << c.key;
        EXPECT_NEAR(piece->opacity(), c.opacity, 1e-9) << c.key;
    }
    // Less than one step of 0.1 is left, so the next Page Down would go below zero if it were not
    // limited.
    piece->setOpacity(0.05);
    f.key(Qt::Key_PageDown);
    EXPECT_EQ(piece->opacity(), 0.0); // never below 0
    f.key(Qt::Key_Delete);
    EXPECT_EQ(f.ctrl()->sonaOverlay(), nullptr);
}

TEST(QZSonagrammViewTest, ShiftClicksMakeAMarkerWithItsComment)
{
    Rendered f;
    const double H = f.view()->frameHeight();
    // Gives the view the focus, without which the Shift key would not reach it.
    f.click(QPointF(500, 10));
    f.keyPress(Qt::Key_Shift);
    EXPECT_TRUE(f.ctrl()->markerActive);
    // A quarter of the height is 62.5 of the 250 kHz; the second click, at half the height, is
    // 125.
    f.click(QPointF(100, H / 4), Qt::ShiftModifier);
    f.click(QPointF(200, H / 2), Qt::ShiftModifier);
    // The pointer's position when Shift is released becomes the origin of the label's frame,
    // checked below.
    f.hover(QPointF(220, H / 2 + 10));
    f.keyRelease(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(f.ctrl()->markerActive);
    // Releasing Shift stores the marker at once with a suggested comment. The sheet that opens
    // then only edits it.
    ASSERT_TRUE(f.window->userMarkers());
    ASSERT_EQ(f.window->userMarkers()->size(), 1u);
    const SonagramMarker& m = f.window->userMarkers()->front();
    EXPECT_EQ(m.comment, QStringLiteral("62.5 kHz"));
    EXPECT_EQ(m.corners.size(), 2);
    EXPECT_EQ(m.labelAttach, SonagramMarkerAttach::bottomLeft); // right and up
    EXPECT_EQ(m.lastFFTSize, 512);
    EXPECT_EQ(m.lastOverlap, QStringLiteral("93.75"));
    // The selection is not touched by marker clicks.
    EXPECT_FALSE(f.view()->selectionRect());

    QDialog* sheet = f.list()->markerPanel();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(f.list()->markerCommentField()->text(), QStringLiteral("62.5 kHz"));
    f.list()->markerCommentField()->setText(QStringLiteral("0123456789"));
    sheet->accept();
    const SonagramMarker& done = f.window->userMarkers()->front();
    EXPECT_EQ(done.labelLayer.frame, QRectF(220, H / 2 + 10, 90, 18));
    // The label's text is the comment with a space on each side; the comment itself is entered
    // without them.
    EXPECT_EQ(done.labelLayer.string, QStringLiteral(" 0123456789 "));
    EXPECT_TRUE(f.list()->markerPopover()->isVisible());
    f.list()->closeMarkerPopover();

    // A click on the label opens the list and adds no point, also while drawing.
    f.keyPress(Qt::Key_Shift);
    // This point lies 10 to the right and 5 above the label's origin, so well inside its 90 by 18
    // frame.
    f.click(QPointF(230, H / 2 + 15), Qt::ShiftModifier);
    EXPECT_TRUE(f.list()->markerPopover()->isVisible());
    f.list()->closeMarkerPopover();
    EXPECT_FALSE(f.ctrl()->newMarker);
    f.keyRelease(Qt::Key_Shift, Qt::ShiftModifier);
    // The click on the label left no points behind, so this release of Shift adds no marker and
    // opens no sheet.
    EXPECT_EQ(f.window->userMarkers()->size(), 1u);
    EXPECT_FALSE(sheet->isVisible());
}

TEST(QZSonagrammViewTest, MarkersThatAreDropped)
{
    Rendered f;
    f.click(QPointF(500, 10));
    // One click, then Shift released: no marker, no sheet.
    f.keyPress(Qt::Key_Shift);
    f.click(QPointF(100, 50), Qt::ShiftModifier);
    f.keyRelease(Qt::Key_Shift, Qt::ShiftModifier);
    // One point is not enough for a marker. The list stays unset, not merely empty.
    EXPECT_FALSE(f.window->userMarkers());
    EXPECT_FALSE(f.list()->markerPanel()->isVisible());

    // Ctrl while Shift is held drops the points and keeps drawing.
    f.keyPress(Qt::Key_Shift);
    f.click(QPointF(100, 50), Qt::ShiftModifier);
    f.click(QPointF(150, 60), Qt::ShiftModifier);
    // The two points would have made a marker at the release of Shift, so the unset list at the
    // end shows that Ctrl discarded them.
    f.keyPress(Qt::Key_Control, Qt::ShiftModifier);
    EXPECT_TRUE(f.ctrl()->markerActive);
    EXPECT_FALSE(f.ctrl()->newMarker);
    f.keyRelease(Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    f.keyRelease(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(f.window->userMarkers());
}

TEST(QZSonagrammViewTest, LabelCornerFollowsTheLastSegment)
{
    struct Case {
        QPointF from, to;
        SonagramMarkerAttach corner;
    };
    // The y axis points upwards, so going from y 10 to y 0 is down. The last two cases fix the
    // ties: a difference of zero counts as neither up nor right.
    const Case cases[] = {
        {{0, 10}, {10, 0}, SonagramMarkerAttach::topLeft}, // right and down
        {{0, 0}, {10, 10}, SonagramMarkerAttach::bottomLeft}, // right and up
        {{10, 10}, {0, 0}, SonagramMarkerAttach::topRight}, // left and down
        {{10, 0}, {0, 10}, SonagramMarkerAttach::bottomRight}, // left and up
        {{0, 0}, {10, 0}, SonagramMarkerAttach::topLeft}, // horizontal: not up
        {{0, 0}, {0, 10}, SonagramMarkerAttach::bottomRight}, // vertical: not right
    };
    for (const Case& c : cases)
        EXPECT_EQ(markermath::attachment(c.from, c.to), c.corner) << c.to.x() << "," << c.to.y();
}

TEST(QZSonagrammViewTest, MarkerPointsInSamplesAndKilohertz)
{
    // In order: start sample, number of samples, FFT size, width, height and highest kHz. Point 95
    // of 950 is a tenth of 10000 - 512, or 948.8; with the start of 2000 and half a window of 256
    // that makes 3204.8.
    markermath::Frame frame {2000, 10000, 512, 950, 256, 250};
    EXPECT_NEAR(*markermath::samplePosition(95, frame), 3204.8, 1e-9);
    // 64 of 256 points is a quarter of 250 kHz.
    EXPECT_DOUBLE_EQ(*markermath::frequency(64, frame), 62.5);
    // A width of zero would mean dividing by zero, so no position is returned.
    frame.width = 0;
    EXPECT_FALSE(markermath::samplePosition(95, frame));
}

TEST(QZSonagrammViewTest, ScreenshotWithSelectionAndMarker)
{
    SonagramFixture f(30000);
    auto samples = testsupport::noise(30000, 0.003f, 3);
    testsupport::addSweep(samples, 500000, 0.01, 0.005, 90000, 40000, 0.5f);
    f.source.replaceSound(sound(samples));
    f.render(0, 30000);
    const double H = f.view()->frameHeight();
    // Positions are fractions of the height, so the selection stays inside the view whatever
    // height the layout gives it.
    f.drag(QPointF(300, H * 0.15), QPointF(420, H * 0.4));
    f.keyPress(Qt::Key_Shift);
    f.click(QPointF(150, H * 0.8), Qt::ShiftModifier);
    f.click(QPointF(290, H * 0.6), Qt::ShiftModifier);
    // The pointer stays on the last point, so the label is placed right there when Shift is
    // released.
    f.hover(QPointF(290, H * 0.6));
    f.keyRelease(Qt::Key_Shift, Qt::ShiftModifier);
    f.list()->markerCommentField()->setText(QStringLiteral("FM sweep"));
    f.list()->markerPanel()->accept();
    // Accepting the sheet opens the marker list, which is closed again before the picture is
    // taken.
    f.list()->closeMarkerPopover();
    // Lets pending updates run first, so that the grab shows the finished marker and label.
    testsupport::processQueued();
    const QImage image = f.window->grab().toImage();
    saveScreenshot(image, QStringLiteral("detail-sonagram-markers.png"));
    EXPECT_FALSE(image.isNull());
}
