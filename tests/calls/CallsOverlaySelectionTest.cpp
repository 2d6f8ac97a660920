// The overlay display follows a selection held as runs of rows: as a block is extended, shrunk,
// moved and cleared, exactly the calls of the selected rows are red and every other call green,
// and the picture is the one a display shows that is given the last selection at once.
#include "calls/CallSelection.h"
#include "calls/ui/CallsOverlayDisplay.h"

#include "CallsDocumentTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kCalls = 6;

// Call k (row k) ends at 30 + 15·k kHz, 5 ms long: all end in column 28 at magnify 2, each in a
// row of the grid of its own (6, 9, …, 21), where no other call has a cell.
std::vector<CallMeasurements> sixCalls()
{
    std::vector<callsdoctest::CallSpec> specs;
    for (int k = 0; k < kCalls; ++k)
        specs.push_back({float(10 * k), 5, float(40 + 15 * k), float(30 + 15 * k)});
    return callsdoctest::makeCalls(specs);
}

// The centre of call `row`'s end cell, in the display's pixels.
QPoint endCell(int row, int height)
{
    const int gridRow = (30 + 15 * row) / 5;
    return {285, height - (10 * gridRow + 5)};
}

QImage shown(CallsOverlayDisplay& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.render(painter, view.size());
    return image;
}

} // namespace

TEST(CallsOverlaySelection, ShowsExactlyTheSelectedCallsAsABlockChanges)
{
    using Span = CallSelection::Span;
    struct Step {
        const char* what;
        CallSelection selection;
        QList<int> red; // rows, worked out on paper
    };
    const Step steps[] = {
        {"a block of rows 1 to 3", CallSelection::spans({{1, 3}}), {1, 2, 3}},
        {"extended down by one", CallSelection::spans({{1, 4}}), {1, 2, 3, 4}},
        {"extended up to the first row", CallSelection::spans({{0, 4}}), {0, 1, 2, 3, 4}},
        {"shrunk from below", CallSelection::spans({{0, 1}}), {0, 1}},
        {"a second run added", CallSelection::spans({{0, 1}, Span {4, 5}}), {0, 1, 4, 5}},
        {"moved: neither holds the other", CallSelection::spans({{2, 4}}), {2, 3, 4}},
        {"cleared", CallSelection::rows({}), {}},
        {"one row again", CallSelection::rows({5}), {5}},
        {"nothing selected yet", CallSelection::none(), {}},
    };
    CallsOverlayDisplay view;
    view.resize(400, 300);
    view.redrawCalls(sixCalls());
    ASSERT_EQ(view.magnify(), 2.0);
    ASSERT_EQ(view.callLayers().size(), size_t(kCalls));
    // Drawn once before the steps: each change then starts from a picture already made.
    shown(view);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        view.highlightSelectedCalls(step.selection);
        const QImage image = shown(view);
        QList<int> numbers;
        for (int row = 0; row < kCalls; ++row) {
            const QColor colour = image.pixelColor(endCell(row, view.height()));
            const bool red = step.red.contains(row);
            EXPECT_EQ(callsdoctest::isRed(colour), red) << "row " << row;
            EXPECT_EQ(callsdoctest::isGreen(colour), !red) << "row " << row;
            if (red)
                numbers << row + 1;
        }
        EXPECT_EQ(view.highlightedCalls(), numbers);

        // The display that sees only this selection shows the same picture.
        CallsOverlayDisplay idle;
        idle.resize(view.size());
        idle.redrawCalls(sixCalls());
        idle.highlightSelectedCalls(step.selection);
        const QImage expected = shown(idle);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor a = image.pixelColor(x, y), b = expected.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) > 1 || std::abs(a.green() - b.green()) > 1
                    || std::abs(a.blue() - b.blue()) > 1)
                    ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}
