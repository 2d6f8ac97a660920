// The calls document's overlay display built and drawn for 1000 calls: once all of 4 ms, once with
// one of them 60 ms long, which shrinks the horizontal scale so far that every call's grid has
// 40 000 columns. Both should cost about the same: a call touches a few hundred cells either way.

#include "calls/CallMeasurements.h"
#include "calls/ui/CallsOverlayDisplay.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kCalls = 1000;

// A falling call of `sizeMs` with its curve point every 0.1 ms, from 90 down to 40 kHz.
CallMeasurements fallingCall(float sizeMs, int number)
{
    CallMeasurements::Values v {{QStringLiteral("Start"), 100.0f * float(number)},
                                {QStringLiteral("Size"), sizeMs},
                                {QStringLiteral("SFreq"), 90.0f},
                                {QStringLiteral("EFreq"), 40.0f}};
    const int points = int(std::lround(10.0 * double(sizeMs)));
    for (int i = 1; i <= points; ++i) {
        v.insert(QStringLiteral("Time%1").arg(i), 0.1f * float(i));
        v.insert(QStringLiteral("Freq%1").arg(i), 90.0f - 50.0f * float(i) / float(points));
    }
    return CallMeasurements(v, number, QString(), 0.0f, 0.0f, std::nullopt);
}

std::vector<CallMeasurements> calls(bool withLongCall)
{
    std::vector<CallMeasurements> list;
    for (int n = 1; n <= kCalls; ++n)
        list.push_back(fallingCall(withLongCall && n == kCalls / 2 ? 60.0f : 4.0f, n));
    return list;
}

void overlay(benchmark::State& state, bool withLongCall)
{
    const auto list = calls(withLongCall);
    CallsOverlayDisplay display;
    const QSize size(700, 540);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        display.redrawCalls(list);
        QPainter p(&image);
        display.render(p, size);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

} // namespace

static void BM_CallsOverlayShortCalls(benchmark::State& state)
{
    overlay(state, false);
}
BENCHMARK(BM_CallsOverlayShortCalls)->Unit(benchmark::kMillisecond);

static void BM_CallsOverlayLongCall(benchmark::State& state)
{
    overlay(state, true);
}
BENCHMARK(BM_CallsOverlayLongCall)->Unit(benchmark::kMillisecond);
