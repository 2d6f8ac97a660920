/*
 * Checks where the call view puts its squares and in which colour, without a document or a file.
 * Calls go in through setCalls, reloadCallLayers then rebuilds the layers and the time scale, and
 * drawCallLayer gives the squares and colour of a layer asked for by name, "1" being the first
 * call and "REF1" the first reference. The squares are compared with positions worked out on
 * paper, measured upward from the bottom edge. The selection test also reads pixels from the
 * grabbed widget, whose rows count downward, so it turns y over first.
 */
#include "calls/ui/QZCallsCallViewController.h"

#include "CallsDocumentTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using callsdoctest::makeCalls;

namespace {

// The widget's own size, so that a point worked out with it can be looked up directly in a grabbed
// picture.
const QSizeF kSize(QZCallsCallViewController::kWidth, QZCallsCallViewController::kHeight);

QZCallsCallViewController::Drawing drawing(const QZCallsCallViewController& view, const QString& name)
{
    return view.drawCallLayer(name, kSize);
}

} // namespace

TEST(CallsCallView, TimeScaleFollowsTheLongestCallAndCallsEndTogether)
{
    QZCallsCallViewController view;
    EXPECT_EQ(view.msMax(), 30.0);
    EXPECT_EQ(view.kHzMax(), 150.0);
    // The longest call lasts 10.2 ms, which gives a scale of 15 ms. Calls end 2 ms before the
    // right edge, at 13 ms, so the starts lie at 13 − 8 = 5 ms and 13 − 10.2 = 2.8 ms.
    view.setCalls(makeCalls({{0, 8.0f, 60, 40}, {20, 10.2f, 180, 40}}));
    view.reloadCallLayers();
    EXPECT_EQ(view.msMax(), 15.0);
    EXPECT_EQ(view.callLayers(), (QStringList{"1", "2"}));

    const double w = kSize.width(), h = kSize.height();
    const auto shorter = drawing(view, "1").squares;
    const auto longer = drawing(view, "2").squares;
    ASSERT_EQ(shorter.size(), 2u);
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_NEAR(shorter[0].x(), 5.0 * w / 15.0, 1e-4); // start at 5 ms
    EXPECT_NEAR(longer[0].x(), 2.8 * w / 15.0, 1e-4); // start at 2.8 ms
    EXPECT_NEAR(shorter[1].x(), 13.0 * w / 15.0, 1e-9); // both end at 13 ms
    EXPECT_NEAR(longer[1].x(), 13.0 * w / 15.0, 1e-9);
    EXPECT_EQ(shorter[0].size(), QSizeF(1, 1));
    // 180 kHz lies above the top edge (150 kHz).
    EXPECT_GT(longer[0].y(), h);
    EXPECT_NEAR(shorter[0].y(), 60.0 * h / 150.0, 1e-9);
}

TEST(CallsCallView, CurvePointsEveryTenthOfAMillisecond)
{
    QZCallsCallViewController view;
    view.setCalls(makeCalls({{0, 1.0f, 80, 40, {70, 60, 50}}}));
    view.reloadCallLayers();
    const auto squares = drawing(view, "1").squares;
    ASSERT_EQ(squares.size(), 5u); // start, end, then the three curve points
    // Curve point i lies i tenths of a millisecond after the start; its square has index 1 + i, as
    // start and end come first.
    const double start = view.msMax() - 2.0 - 1.0;
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(squares[size_t(1 + i)].x(), (start + 0.1 * i) * kSize.width() / view.msMax(), 1e-4);
}

TEST(CallsCallView, CurveEndsAtTheFirstMissingPoint)
{
    QZCallsCallViewController view;
    std::vector<CallMeasurements> calls = makeCalls({{0, 1.0f, 80, 40, {70, 60, 50, 45}}});
    // Freq4 stays in the call, so a fourth square would show that the curve was read on past the
    // gap.
    calls[0].callData.remove(QStringLiteral("Freq3"));
    calls[0].callData.insert(QStringLiteral("Freq03"), 55); // spelled otherwise: no point 3
    calls[0].callData.insert(QStringLiteral("Freq2"), std::numeric_limits<float>::quiet_NaN());
    view.setCalls(calls);
    view.reloadCallLayers();
    const auto squares = drawing(view, "1").squares;
    // Start, end, point 1; point 2 is no number and is not drawn, point 3 ends the curve.
    ASSERT_EQ(squares.size(), 3u);
    const double start = view.msMax() - 2.0 - 1.0;
    EXPECT_NEAR(squares[2].x(), (start + 0.1) * kSize.width() / view.msMax(), 1e-4);
    EXPECT_NEAR(squares[2].y(), 70.0 * kSize.height() / view.kHzMax(), 1e-4);
}

TEST(CallsCallView, SelectedCallRedThenGreyAgain)
{
    QZCallsCallViewController view;
    view.setCalls(makeCalls({{0, 5, 80, 40}, {10, 5, 80, 40}, {20, 5, 70, 30}, {30, 5, 60, 20}}));
    view.reloadCallLayers();
    // Rows count from 0 and layer names from 1, so row 2 is layer "3".
    view.highlightCallLayers(CallSelection::rows({2}));
    EXPECT_EQ(view.lastSelectedLayers(), QStringList{"3"});
    EXPECT_EQ(drawing(view, "3").color, QColor(255, 0, 0));
    // The end of call 3 at 30 kHz; the other calls end at 40 and 20 kHz, so no other square covers
    // this pixel.
    const QPointF end3 = view.placement(view.msMax() - 2.0, 30, kSize);
    const QImage selected = view.grab().toImage();
    EXPECT_TRUE(callsdoctest::isRed(selected.pixelColor(int(end3.x()), int(kSize.height() - end3.y() - 0.5))));

    view.highlightCallLayers(CallSelection::rows({3}));
    EXPECT_EQ(view.lastSelectedLayers(), QStringList{"4"});
    EXPECT_EQ(drawing(view, "3").color, QColor(170, 170, 170));
    const QImage after = view.grab().toImage();
    const QColor grey = after.pixelColor(int(end3.x()), int(kSize.height() - end3.y() - 0.5));
    EXPECT_FALSE(callsdoctest::isRed(grey));
    // Still darker than 230, so the square was drawn again in grey and not just wiped out.
    EXPECT_LT(grey.value(), 230);

    view.highlightCallLayers(CallSelection::none());
    EXPECT_TRUE(view.lastSelectedLayers().isEmpty());
}

TEST(CallsCallView, LayerNamesThatNameNothingDrawNothing)
{
    QZCallsCallViewController view;
    view.setCalls(makeCalls({{0, 5, 80, 40}, {10, 5, 80, 40}}));
    view.reloadCallLayers();
    // Four references make REF4 the last valid name and REF5 the first one past the end.
    view.setReferenceMeasures(makeCalls({{0, 5}, {0, 5}, {0, 5}, {0, 5}}));
    for (const char* name : {"", "0", "3", "x", "REF0", "REF5", "REFx", "-1"})
        EXPECT_TRUE(drawing(view, name).squares.empty()) << name;
    EXPECT_EQ(drawing(view, "REF4").squares.size(), 2u);
    EXPECT_EQ(drawing(view, "REF4").squares[0].size(), QSizeF(4, 4));

    // Deleting every call removes the layers and keeps msMax.
    const double msMax = view.msMax();
    view.setCalls({});
    view.reloadCallLayers();
    EXPECT_TRUE(view.callLayers().isEmpty());
    EXPECT_EQ(view.msMax(), msMax);
}
