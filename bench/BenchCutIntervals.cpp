// The plan of Cut Intervals Between Calls, made on the window's thread when the command is
// chosen: a call every 25 ms of a recording at 500 kHz, 6 000 and 48 000 calls (2 1/2 and 20
// minutes). The cost per call stays flat.

#include "app/core/CutIntervals.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_CutIntervalsPlan(benchmark::State& state)
{
    const int64_t calls = state.range(0);
    constexpr int64_t rate = 500000;
    constexpr int64_t every = rate / 40;
    std::vector<cutintervals::CallRange> ranges;
    ranges.reserve(size_t(calls));
    for (int64_t k = 0; k < calls; ++k)
        ranges.push_back({double(k * every + 2500), 1500.0});
    for (auto _ : state) {
        const cutintervals::Plan plan = cutintervals::plan(calls * every, rate, ranges);
        benchmark::DoNotOptimize(plan.shifts.data());
    }
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_CutIntervalsPlan)->Arg(6000)->Arg(48000)->Unit(benchmark::kMillisecond);
