#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"

#include "CallsDocumentTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using callsdoctest::CallSpec;
using callsdoctest::isRed;
using callsdoctest::makeCalls;
using callsdoctest::OpenDocument;

namespace {

constexpr int kCalls = 20;

// Call i lasts 1 + i/2 ms and starts at 20 + 4i kHz: in the call view (15 ms wide, as the longest
// call lasts 10.5 ms) each call's first square lies on its own pixel, 13 points and 8 points away
// from the next call's.
std::vector<CallSpec> callsApart()
{
    std::vector<CallSpec> specs;
    for (int i = 0; i < kCalls; ++i)
        specs.push_back({10.0f * float(i), 1.0f + 0.5f * float(i), 20.0f + 4.0f * float(i),
            10.0f + 4.0f * float(i)});
    return specs;
}

// A pixel inside the first square of call `row`, worked out on paper.
QPoint startPixel(int row)
{
    const double w = QZCallsCallViewController::kWidth, h = QZCallsCallViewController::kHeight;
    const double ms = 15.0 - 2.0 - (1.0 + 0.5 * row);
    const double kHz = 20.0 + 4.0 * row;
    return QPoint(int(ms * w / 15.0), int(h - kHz * h / 150.0 - 0.5));
}

struct User {
    OpenDocument& d;
    QTableView* table() const { return d.window()->callTable(); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect cell = table()->visualRect(table()->model()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    void keys(Qt::Key key, int times, Qt::KeyboardModifiers modifiers)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

// How many pixels two pictures of one size differ in; -1 for pictures of different sizes.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

QList<int> runs(int first, int last)
{
    QList<int> rows;
    for (int r = first; r <= last; ++r)
        rows << r;
    return rows;
}

} // namespace

// Blocks of rows selected, extended, shrunk, split and cleared with clicks and keys as a user
// gives them: after each, the call view draws red exactly the calls the table shows selected and
// no other, and the overlay display and the document hold the same rows.
TEST(CallViewFollowsTableSelection, BlocksExtendedShrunkAndCleared)
{
    OpenDocument d(makeCalls(callsApart()));
    ASSERT_TRUE(d.opened);
    ASSERT_TRUE(testsupport::waitForKeyboard(*d.window()));
    QTest::mouseClick(d.window()->segmentButton(1), Qt::LeftButton);
    QZCallsCallViewController* view = d.window()->callView();
    ASSERT_TRUE(view->isVisible());
    ASSERT_EQ(view->msMax(), 15.0);
    User user {d};

    const struct {
        const char* what;
        std::function<void()> act;
        QList<int> rows; // as the table's keys select them, on paper
    } steps[] = {
        {"a click", [&] { user.click(3); }, {3}},
        {"a Shift-click below", [&] { user.click(9, Qt::ShiftModifier); }, runs(3, 9)},
        {"extended by Shift-Down", [&] { user.keys(Qt::Key_Down, 3, Qt::ShiftModifier); },
            runs(3, 12)},
        {"shrunk by Shift-Up", [&] { user.keys(Qt::Key_Up, 5, Qt::ShiftModifier); }, runs(3, 7)},
        {"across the anchor", [&] { user.keys(Qt::Key_Up, 7, Qt::ShiftModifier); }, runs(0, 3)},
        {"a second block by Ctrl-click", [&] { user.click(10, Qt::ControlModifier); },
            runs(0, 3) + QList<int> {10}},
        {"a Shift-click from it", [&] { user.click(15, Qt::ShiftModifier); },
            runs(0, 3) + runs(10, 15)},
        {"a row taken out", [&] { user.click(12, Qt::ControlModifier); },
            runs(0, 3) + runs(10, 11) + runs(13, 15)},
        {"one row", [&] { user.click(5); }, {5}},
        {"cleared", [&] { user.click(5, Qt::ControlModifier); }, {}},
        {"a block again", [&] { user.click(19, Qt::ShiftModifier); }, runs(5, 19)},
    };
    for (const auto& step : steps) {
        step.act();
        QApplication::processEvents();
        QList<int> table;
        for (int r = 0; r < kCalls; ++r)
            if (user.table()->selectionModel()->isRowSelected(r, {}))
                table << r;
        ASSERT_EQ(table, step.rows) << step.what;

        const QImage drawn = view->grab().toImage();
        QStringList layers;
        QList<int> numbers;
        for (int r = 0; r < kCalls; ++r) {
            const QColor pixel = drawn.pixelColor(startPixel(r));
            EXPECT_EQ(isRed(pixel), step.rows.contains(r)) << step.what << ", row " << r;
            if (!isRed(pixel))
                EXPECT_LT(pixel.value(), 230) << step.what << ", row " << r << " not drawn";
            if (step.rows.contains(r)) {
                layers << QString::number(r + 1);
                numbers << r + 1;
            }
        }
        EXPECT_EQ(view->lastSelectedLayers(), layers) << step.what;
        EXPECT_EQ(d.window()->overlayView()->highlightedCalls(), numbers) << step.what;
        EXPECT_EQ(d.doc->selectedCall().indexes(), step.rows) << step.what;
    }
}

// The view drawn after a run of changes is the view drawn with the last selection at once.
TEST(CallViewFollowsTableSelection, PixelsDoNotDependOnTheWayThere)
{
    const std::vector<CallMeasurements> calls = makeCalls(callsApart());
    const auto drawn = [&calls](const std::vector<CallSelection>& way) {
        QZCallsCallViewController view;
        view.setCalls(calls);
        view.reloadCallLayers();
        view.grab(); // drawn once before the selection changes
        for (const CallSelection& s : way)
            view.highlightCallLayers(s);
        return view.grab().toImage();
    };
    const CallSelection last = CallSelection::spans({{2, 6}, {9, 9}});
    const QImage atOnce = drawn({last});
    const QImage stepwise = drawn({CallSelection::spans({{0, 19}}), CallSelection::spans({{4, 12}}),
        CallSelection::rows({}), CallSelection::spans({{6, 9}}), last});
    EXPECT_EQ(stepwise, atOnce);
    EXPECT_NE(drawn({}), atOnce);
}

// A change of the selection whose calls cover more than the view (here 200 calls of 50 squares
// each, about 10 000 squares on 389 × 300 pixels) repaints the view at once rather than square by
// square: the picture after each change is the one a view drawn with that selection from the start
// shows.
TEST(CallViewFollowsTableSelection, AChangeLargerThanTheViewIsDrawnAsAtOnce)
{
    std::vector<CallSpec> specs;
    for (int i = 0; i < 200; ++i) {
        const float f = 20.0f + 0.4f * float(i);
        std::vector<float> curve;
        for (int k = 0; k < 48; ++k)
            curve.push_back(f + 40.0f - 0.8f * float(k));
        specs.push_back({10.0f * float(i), 5.0f + 0.02f * float(i), f + 40.0f, f, curve});
    }
    const std::vector<CallMeasurements> calls = makeCalls(specs);
    const auto fresh = [&calls](QZCallsCallViewController& view) {
        view.setCalls(calls);
        view.reloadCallLayers();
    };
    // The reference: the selection taken before the view is first drawn.
    const auto drawnFromTheStart = [&fresh](const CallSelection& selection) {
        QZCallsCallViewController view;
        fresh(view);
        view.highlightCallLayers(selection);
        return view.grab().toImage();
    };
    // Shown: a hidden view is laid out anew, and so drawn from the start, at every grab.
    QZCallsCallViewController view;
    fresh(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grab();
    const struct {
        const char* what;
        CallSelection selection;
    } steps[] = {
        {"all selected", CallSelection::spans({{0, 199}})},
        {"all but a few cleared", CallSelection::spans({{20, 24}})},
        {"most selected again", CallSelection::spans({{0, 9}, {30, 189}})},
        {"cleared", CallSelection::rows({})},
    };
    for (const auto& step : steps) {
        view.highlightCallLayers(step.selection);
        const QImage drawn = view.grab().toImage();
        EXPECT_EQ(differingPixels(drawn, drawnFromTheStart(step.selection)), 0) << step.what;
    }
    EXPECT_NE(drawnFromTheStart(CallSelection::spans({{0, 199}})),
        drawnFromTheStart(CallSelection::rows({})));
}
