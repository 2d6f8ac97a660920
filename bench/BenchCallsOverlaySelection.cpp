// The calls document's overlay display following the selection of the calls window, for 12 000
// and 80 000 calls: with rows 0 … 9 999 selected, one Shift-Down selects row 10 000 more and the
// display is drawn again (the two alternate). A change of one row should cost the same whatever the
// number of calls or the size of the block.

#include "BenchManyCalls.h"

#include "calls/CallSelection.h"
#include "calls/ui/CallsOverlayDisplay.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kBlock = 10'000;

void drawInto(CallsOverlayDisplay& display, QImage& image)
{
    QPainter p(&image);
    display.render(p, image.size());
    p.end();
    benchmark::DoNotOptimize(image.constBits());
}

} // namespace

static void BM_CallsOverlayExtendSelection(benchmark::State& state)
{
    const int count = int(state.range(0));
    CallsOverlayDisplay display;
    display.resize(700, 540);
    display.redrawCalls(benchsupport::manyCalls(count));
    QImage image(display.size(), QImage::Format_ARGB32_Premultiplied);
    const CallSelection block = CallSelection::spans({{0, kBlock - 1}});
    const CallSelection extended = CallSelection::spans({{0, kBlock}});
    display.highlightSelectedCalls(block);
    drawInto(display, image);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        display.highlightSelectedCalls(longer ? extended : block);
        drawInto(display, image);
    }
}
BENCHMARK(BM_CallsOverlayExtendSelection)
    ->ArgName("calls")
    ->Arg(12'000)
    ->Arg(80'000)
    ->Unit(benchmark::kMillisecond);
