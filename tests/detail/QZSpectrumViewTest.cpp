// Markers and harmonics made with the mouse and the modifier keys over the spectrum plot.

#include "DetailTestSupport.h"
#include "detail/QZSpectrumController.h"
#include "detail/QZSpectrumView.h"
#include "detail/QZSpectrumWindow.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {
// Drives a shown spectrum window with mouse and modifier input and checks the markers, labels,
// cursor text and harmonic lines that result. A Plot selects 1000 samples of noise, waits for
// their spectrum and then hands out the controller and view, which the tests reach through its
// window. Tests turn a frequency into a view point with at(), feed it to the view and read the
// outcome from the controller. Order matters: Shift goes down before the click and up again before
// the markers are counted.
struct Plot {
    Plot()
        : source(sound(testsupport::noise(5000, 0.1f)))
        , window(&source)
    {
        // The window is a member, so closing it must not make Qt delete it as well.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(800, 400);
        window.show();
        source.setSelection(0, 1000);
        window.updateSpectrum();
        waitUntil([&] { return window.spectrumData() != nullptr; });
        plot = window.spectrumViewCtrl();
        view = plot->view();
    }
    // The view point of `kHz` at height y in the plot.
    QPointF at(double kHz, double y = 100) const
    {
        const QRectF frame = plot->cursorLayer()->frame();
        // The frame's whole width stands for 250 kHz, so 62.5 kHz lies a quarter of the way
        // across.
        return QPointF(frame.x() + kHz / 250.0 * frame.width(), frame.y() + y);
    }
    size_t markers() const { return plot->userMarkers ? plot->userMarkers->size() : 0; }

    FakeSource source;
    QZSpectrumWindow window;
    QZSpectrumController* plot = nullptr;
    QZSpectrumView* view = nullptr;
};
} // namespace

TEST(QZSpectrumViewTest, ShiftClickMakesOneMarkerAtTheFirstClick)
{
    Plot p;
    p.view->moveCursorTo(p.at(62.5));
    p.view->flagsChanged(Qt::ShiftModifier);
    p.view->markerClick(p.at(62.5));
    p.view->moveCursorTo(p.at(100));
    p.view->markerClick(p.at(100)); // a second click in the same Shift press
    p.view->flagsChanged(Qt::NoModifier);
    ASSERT_EQ(p.markers(), 1u);
    const auto& m = p.plot->userMarkers->front();
    EXPECT_EQ(m.comment, QStringLiteral("62.500"));
    EXPECT_NEAR(m.markerFreq, 62.5, 1e-9);
    // A marker's origin counts from the corner of the cursor layer's frame, while the click is
    // given in view points; hence the subtraction.
    EXPECT_EQ(m.origin, QPointF(p.at(62.5) - p.plot->cursorLayer()->frame().topLeft()));
    ASSERT_EQ(p.plot->markerLabels.size(), 1u);
    EXPECT_EQ(p.plot->markerLabels[0]->frame(), QRectF(m.origin, QSizeF(60, 18)));
    EXPECT_FALSE(p.plot->markerActive);
}

TEST(QZSpectrumViewTest, NoMarkerWithoutClickOrWithoutShift)
{
    Plot p;
    p.view->flagsChanged(Qt::ShiftModifier);
    p.view->flagsChanged(Qt::NoModifier);
    EXPECT_EQ(p.markers(), 0u);
    p.view->moveCursorTo(p.at(30));
    p.view->markerClick(p.at(30));
    EXPECT_EQ(p.markers(), 0u);
    EXPECT_FALSE(p.plot->newMarker);
}

TEST(QZSpectrumViewTest, ShiftClickBeforeAnyMoveUsesTheClickPoint)
{
    Plot p;
    // With no move yet there is no cursor position to fall back on, so the marker's frequency can
    // come from the click alone.
    ASSERT_FALSE(p.plot->cursorPos());
    p.view->flagsChanged(Qt::ShiftModifier);
    p.view->markerClick(p.at(125.5));
    p.view->flagsChanged(Qt::NoModifier);
    ASSERT_EQ(p.markers(), 1u);
    EXPECT_EQ(p.plot->userMarkers->front().comment, QStringLiteral("125.500"));
}

TEST(QZSpectrumViewTest, KeysAndMouseThroughRealEvents)
{
    Plot p;
    p.view->setFocus();
    // View points count y upwards from the bottom and widget positions downwards from the top.
    // Cutting to whole pixels shifts the frequency a little, which the 0.5 kHz tolerance below
    // allows for.
    const QPoint widgetPos(int(p.at(50).x()), p.view->height() - int(p.at(50).y()));
    QTest::mouseMove(p.view, widgetPos);
    QTest::keyPress(p.view, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::mouseClick(p.view, Qt::LeftButton, Qt::ShiftModifier, widgetPos);
    QTest::keyRelease(p.view, Qt::Key_Shift, Qt::NoModifier);
    ASSERT_EQ(p.markers(), 1u);
    EXPECT_NEAR(p.plot->userMarkers->front().markerFreq, 50.0, 0.5);

    QTest::keyPress(p.view, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(p.plot->harmonics);
    QTest::keyRelease(p.view, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_FALSE(p.plot->harmonics);
}

TEST(QZSpectrumViewTest, CursorTextAndHarmonicLines)
{
    Plot p;
    p.view->moveCursorTo(p.at(100, p.plot->cursorLayer()->frame().height() / 2));
    EXPECT_EQ(p.plot->cursorField()->text(), QStringLiteral("100 kHz / -48 dBV"));
    p.view->flagsChanged(Qt::AltModifier);
    const QImage image = p.plot->renderImage();
    const QRectF frame = p.plot->cursorLayer()->frame();
    const double x = p.plot->cursorPos()->x();
    // Looks 20 units above the frame's bottom, with y turned over because image rows count from
    // the top. The cursor is at 100 kHz, so a line is due at 200 kHz, and none at 150 kHz, which
    // is no whole multiple.
    auto blue = [&](double layerX) {
        const QColor c = image.pixelColor(int(frame.x() + layerX), image.height() - int(frame.y() + 20));
        return c.blue() > 200 && c.red() < 100;
    };
    EXPECT_TRUE(blue(2 * x));
    EXPECT_FALSE(blue(1.5 * x));
}
