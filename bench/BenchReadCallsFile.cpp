// Reading a calls file of a long night as this program writes it (calls of 35 curve points, some
// 5.5 KB each): from the file, as a calls window opens it, and from its bytes in memory, as the
// sound window reads it beside its recording. 12 000 calls (65 MB) and 80 000 calls (437 MB, a
// night of 30 minutes at a call every 23 ms): the time per call should stay flat.

#include "calls/CallsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPoints = 35;

std::vector<CallMeasurements> nightOfCalls(int count)
{
    CallMeasurements::Values shape;
    for (int i = 1; i <= kPoints; ++i) {
        shape.insert(CallMeasurements::timeKey(i), 0.1f * float(i));
        shape.insert(CallMeasurements::freqKey(i), 80.0f - 0.5f * float(i));
    }
    std::vector<CallMeasurements> calls;
    calls.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v = shape;
        v.insert(QStringLiteral("Startsample"), float(k) * 11500.0f);
        v.insert(QStringLiteral("Sizesample"), 2500.0f);
        v.insert(QStringLiteral("Start"), float(k) * 23.0f);
        v.insert(QStringLiteral("Size"), 5.0f);
        v.insert(QStringLiteral("SFreq"), 80.0f);
        v.insert(QStringLiteral("EFreq"), 62.0f + 0.001f * float(k % 997));
        v.insert(CallMeasurements::freqKey(kPoints), 62.0f + 0.001f * float(k % 997));
        calls.emplace_back(std::move(v), k + 1, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

// The file of `count` calls in `dir`; empty (and the benchmark skipped) when it cannot be written.
QString writeNight(benchmark::State& state, const QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    if (!callsfile::write(path, nightOfCalls(count))) {
        state.SkipWithError("the calls file could not be written");
        return {};
    }
    return path;
}

void report(benchmark::State& state, qint64 fileBytes, size_t calls)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * fileBytes);
    state.counters["file_MB"] = double(fileBytes) / (1024.0 * 1024.0);
    state.counters["calls_read"] = double(calls);
    state.counters["us_per_call"] = benchmark::Counter(double(state.iterations()) * double(calls),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

} // namespace

static void BM_ReadCallsFileFromDisk(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeNight(state, dir, int(state.range(0)));
    if (path.isEmpty())
        return;
    size_t calls = 0;
    for (auto _ : state) {
        const auto contents = callsfile::read(path);
        calls = contents ? contents->calls.size() : 0;
        benchmark::DoNotOptimize(calls);
    }
    if (calls != size_t(state.range(0)))
        state.SkipWithError("the calls did not all read back");
    report(state, QFile(path).size(), calls);
}
BENCHMARK(BM_ReadCallsFileFromDisk)
    ->ArgName("calls")
    ->Arg(12'000)
    ->Arg(80'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

static void BM_ReadCallsFileFromMemory(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeNight(state, dir, int(state.range(0)));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the calls file could not be opened");
        return;
    }
    const QByteArray bytes = file.readAll();
    size_t calls = 0;
    for (auto _ : state) {
        const auto contents = callsfile::decode(bytes);
        calls = contents ? contents->calls.size() : 0;
        benchmark::DoNotOptimize(calls);
    }
    if (calls != size_t(state.range(0)))
        state.SkipWithError("the calls did not all read back");
    report(state, bytes.size(), calls);
}
BENCHMARK(BM_ReadCallsFileFromMemory)
    ->ArgName("calls")
    ->Arg(12'000)
    ->Arg(80'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
