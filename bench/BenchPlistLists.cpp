// How long the window waits for a property list of 10 MB to be read or refused: a calls file of
// real calls, and lists a few bytes of which stand for a value of a hundred (references to one
// number or one call, empty dictionaries). Opening a calls file or a call design reads on the
// window's thread: each should take well under a second.

#include "BenchManyCalls.h"

#include "../tests/fuzz/tools/HostilePlists.h"

#include "calls/CallsFile.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t kMB = 1024 * 1024;

QByteArray listOfCase(int64_t which)
{
    switch (which) {
    case 0: {
        // Real calls, as many as fill 10 MB.
        std::vector<CallMeasurements> calls = benchsupport::manyCalls();
        QByteArray bytes = callsfile::encode(calls);
        if (bytes.size() > 10 * kMB) {
            const auto keep = qsizetype(double(calls.size()) * double(10 * kMB) / double(bytes.size()));
            calls.erase(calls.begin() + keep, calls.end());
            bytes = callsfile::encode(calls);
        }
        return bytes;
    }
    case 1:
        return hostileplists::numberReferences(10 * kMB);
    case 2:
        return hostileplists::callReferences(5 * kMB, 20);
    default:
        return hostileplists::emptyDictionariesXml(10 * kMB / 7);
    }
}

} // namespace

static void BM_PlistListDecision(benchmark::State& state)
{
    const QByteArray bytes = listOfCase(state.range(0));
    int64_t read = 0;
    for (auto _ : state) {
        const auto contents = callsfile::decode(bytes);
        read = contents ? int64_t(contents->calls.size() + size_t(contents->skippedEntries)) : -1;
        benchmark::DoNotOptimize(read);
    }
    state.counters["list_MB"] = double(bytes.size()) / double(kMB);
    state.counters["entries_read"] = double(read);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_PlistListDecision)
    ->ArgName("real_refnumber_refcall_xmldicts")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
