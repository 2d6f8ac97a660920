// The touch-up view: strokes only with a tool on and only after a drag, where they begin, their
// colours, and the Tab keys that step through the calls.

#include "SpeciesTestSupport.h"

#include "classify/ClassifierImage.h"
#include "classify/ui/NeuroImageView.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace speciestest;

namespace {

class NeuroImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSetting(DefaultsKey::CoreMLPrelimWarning, true);
        auto s = callsSound(3);
        source.soundModel().setSound(s.sound);
        source.callsModel().setCallMeasures(s.calls);
        window = std::make_unique<NeuronalSpeciesID>(source, FakeModels {}.source());
        window->show();
        QImage grey(512, 512, QImage::Format_ARGB32_Premultiplied);
        grey.fill(QColor(128, 128, 128));
        window->setCallImage(grey);
    }
    NeuroImageView& view() { return *window->callPreview(); }
    void send(QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, p, view().mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(&view(), &e);
    }
    // Press at the first point, drag through the others, release at the last.
    void stroke(const std::vector<QPoint>& points)
    {
        send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton);
        for (size_t i = 1; i < points.size(); ++i)
            send(QEvent::MouseMove, points[i], Qt::LeftButton);
        send(QEvent::MouseButtonRelease, points.back(), Qt::NoButton);
    }
    void tools(bool eraser, bool pencil)
    {
        window->eraserButton()->setChecked(eraser);
        window->pencilButton()->setChecked(pencil);
    }
    int grey(int x, int y) const { return qGray(window->callImage().pixel(x, y)); }

    FakeSource source;
    std::unique_ptr<NeuronalSpeciesID> window;
};

} // namespace

TEST_F(NeuroImageViewTest, NothingChangesWithoutAToolOrWithoutADrag)
{
    const QImage before = window->callImage();
    tools(false, false);
    stroke({{100, 100}, {200, 100}, {300, 100}});
    EXPECT_EQ(window->callImage(), before);
    tools(true, false);
    stroke({{100, 100}}); // a click
    EXPECT_EQ(window->callImage(), before);
    EXPECT_FALSE(view().drawing());
}

TEST_F(NeuroImageViewTest, StrokeColoursAndWhereTheStrokeBegins)
{
    struct Case {
        bool eraser, pencil;
        int expected;
    };
    for (const Case c : {Case {true, false, 255}, Case {false, true, 0}, Case {true, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.eraser << c.pencil);
        SetUp();
        tools(c.eraser, c.pencil);
        // Pressed at (50, 300): the stroke begins at the first drag point (200, 300).
        stroke({{50, 300}, {200, 300}, {400, 300}});
        EXPECT_EQ(grey(300, 300), c.expected);
        EXPECT_EQ(grey(300, 304), c.expected); // 10 px wide
        EXPECT_EQ(grey(300, 307), 128);
        EXPECT_EQ(grey(100, 300), 128);        // between press and first drag point
        EXPECT_EQ(grey(405, 300), 128);        // flat cap: nothing past the end
    }
}

TEST_F(NeuroImageViewTest, EraserOverPencilLeavesWhite)
{
    tools(false, true);
    window->pencilButton()->click(); // off again through the button …
    window->pencilButton()->click(); // … and on
    stroke({{100, 200}, {110, 200}, {300, 200}});
    ASSERT_EQ(grey(200, 200), 0);
    window->eraserButton()->click(); // switches the pencil off
    EXPECT_FALSE(window->pencilButton()->isChecked());
    stroke({{100, 200}, {110, 200}, {300, 200}});
    EXPECT_EQ(grey(200, 200), 255);
    window->pencilButton()->click();
    EXPECT_FALSE(window->eraserButton()->isChecked());
}

TEST_F(NeuroImageViewTest, ATouchedUpImageKeepsItsScale)
{
    // The models read the image at its own scale in kHz and ms; a stroke must not lose it.
    QImage image = window->callImage();
    const auto axes = classifier::imageAxesFor(192000, 0.984375f);
    classifier::setImageAxes(image, axes);
    window->setCallImage(image);
    tools(false, true);
    stroke({{100, 200}, {110, 200}, {300, 200}});
    ASSERT_EQ(grey(200, 200), 0);
    const auto kept = classifier::imageAxes(window->callImage());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kHzPerRow, axes.kHzPerRow);
    EXPECT_EQ(kept->msPerColumn, axes.msPerColumn);
}

TEST_F(NeuroImageViewTest, TabAndShiftTabStepThroughTheCalls)
{
    view().setFocus();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &view(); }, 2000));
    QSignalSpy classified(window.get(), &NeuronalSpeciesID::classificationFinished);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(source.selectedCall(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(source.selectedCall(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(source.selectedCall(), 0);
    EXPECT_EQ(QApplication::focusWidget(), &view()); // the focus stays
    ASSERT_TRUE(classified.wait(20000));
    // The new image replaces the touched one.
    EXPECT_NE(grey(0, 0), 128);
}
