// The call finder over a minute of recording: 60 s at 500 kHz with an 80 → 40 kHz sweep of 5 ms
// every 100 ms in white noise, searched on one thread with the parameters a first launch stores.

#include "BenchSupport.h"
#include "calls/QZCallFinder.h"

#include <benchmark/benchmark.h>

namespace {

class BenchSound : public CallFinderDelegate {
public:
    explicit BenchSound(SoundContainer sound)
        : m_sound(std::move(sound))
    {
    }
    std::optional<SoundContainer> mySoundContainer() const override { return m_sound; }

private:
    SoundContainer m_sound;
};

SoundContainer minuteOfSweeps()
{
    constexpr int rate = 500000;
    return SoundContainer(benchsupport::sweepTrain(rate, 60, 11), rate);
}

// The values the first launch writes for the finder's keys (absent adaptive options).
CallFinderParameters firstLaunchParameters()
{
    CallFinderParameters p;
    p.zcmse = 2.0;
    p.zcwindowsize = 300;
    p.srwindowsize = 200;
    p.smooth = 20;
    p.samplehi = 200;
    p.zfthreshold = 0.015625;
    p.mincalldist = 15;
    p.mincalllength = 0.75;
    p.backmse = 0.16;
    p.formse = 0.06;
    p.mincallint = 1.1;
    p.srahead = 8;
    p.hystThres = 40;
    p.useHyst = true;
    p.ampThres = 0.3;
    return p;
}

} // namespace

static void BM_CallFinder(benchmark::State& state)
{
    const BenchSound sound(minuteOfSweeps());
    size_t calls = 0;
    for (auto _ : state) {
        QZCallFinder finder(firstLaunchParameters());
        finder.setSamplerate(500000);
        finder.setDelayFactor(1);
        finder.setDelegate(const_cast<BenchSound*>(&sound));
        const auto found = finder.runCallFinder(0, int64_t(500000) * 60, false);
        calls = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["calls"] = double(calls);
    state.counters["realtime_factor"]
        = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * int64_t(500000) * 60);
}
BENCHMARK(BM_CallFinder)->Unit(benchmark::kMillisecond)->UseRealTime();
