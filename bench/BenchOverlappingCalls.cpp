// Calls that overlap, as a hostile calls file lays them: 8 000 and 80 000 calls at 10 places (each
// call holding every other one of its place), and as many calls apart with one of 2^36 samples
// over all of them. The open's marks (the call under each curve point) and a Delete of a call in
// the middle, on the window's thread: the time per call should stay flat from one size to the
// other.

#include "app/core/CallMarkers.h"
#include "app/core/SoundCallsModel.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kPoints = 5;

enum Shape { AtTenPlaces = 0, OneHugeCall = 1 };

std::vector<CallMeasurements> overlappingCalls(int count, Shape shape)
{
    std::vector<CallMeasurements> calls;
    calls.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v;
        v[QStringLiteral("Startsample")]
            = shape == AtTenPlaces ? float(k % 10) * 100000.0f : float(k) * 1000.0f;
        v[QStringLiteral("Sizesample")] = 50000.0f;
        v[QStringLiteral("SFreq")] = 80;
        v[QStringLiteral("EFreq")] = 40;
        for (int i = 1; i <= kPoints; ++i) {
            v[CallMeasurements::timeKey(i)] = 0.01f * float(i);
            v[CallMeasurements::freqKey(i)] = 80.0f - float(i);
        }
        calls.emplace_back(v, k + 1, QString(), 0.0f, 0.0f, std::nullopt);
        calls.back().callType = k % 4;
    }
    if (shape == OneHugeCall)
        calls[10].callData.insert(QStringLiteral("Sizesample"), 68719476736.0f);
    return calls;
}

void reportPerCall(benchmark::State& state, int calls)
{
    state.counters["calls"] = double(calls);
    state.counters["us_per_call"] = benchmark::Counter(double(state.iterations()) * double(calls),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// The calls and their marks installed, as the open does once the read has ended.
void BM_OverlappingCallsOpenMarks(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto calls = overlappingCalls(count, Shape(state.range(1)));
    const callmarkers::Markers markers = callmarkers::build(calls, 500000, 10);
    for (auto _ : state) {
        SoundCallsModel model;
        model.setCallMeasures(calls);
        model.setMarks(markers.samples, markers.freqs);
        benchmark::DoNotOptimize(model.callMarks());
    }
    reportPerCall(state, count);
}
BENCHMARK(BM_OverlappingCallsOpenMarks)
    ->ArgsProduct({{8000, 80000}, {AtTenPlaces, OneHugeCall}})
    ->Unit(benchmark::kMillisecond);

// A Delete of the call in the middle: its points and those of the calls it overlaps go, and the
// marks get their call types anew.
void BM_OverlappingCallsDelete(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto calls = overlappingCalls(count, Shape(state.range(1)));
    const callmarkers::Markers markers = callmarkers::build(calls, 500000, 10);
    for (auto _ : state) {
        state.PauseTiming();
        SoundCallsModel model;
        model.setCallMeasures(calls);
        model.setMarks(markers.samples, markers.freqs);
        state.ResumeTiming();
        model.eraseCall(count / 2);
        benchmark::DoNotOptimize(model.callMarks());
    }
    reportPerCall(state, count);
}
BENCHMARK(BM_OverlappingCallsDelete)
    ->ArgsProduct({{8000, 80000}, {AtTenPlaces, OneHugeCall}})
    ->Unit(benchmark::kMillisecond);

} // namespace
