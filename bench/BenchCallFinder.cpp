// The call finder over a minute of recording: 60 s at 500 kHz with an 80 → 40 kHz sweep of 5 ms
// every 100 ms in white noise, searched on one thread with the parameters a first launch stores.

#include "calls/QZCallFinder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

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
    constexpr int64_t count = int64_t(rate) * 60;
    std::vector<float> samples(count);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    for (float& v : samples)
        v = noise(rng);
    const int64_t length = rate / 200; // 5 ms
    const double k = (40000.0 - 80000.0) / 0.005;
    for (int64_t onset = rate / 20; onset + length < count; onset += rate / 10) {
        for (int64_t i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            samples[size_t(onset + i)]
                += 0.5f * float(std::sin(2 * std::numbers::pi * (80000.0 * t + 0.5 * k * t * t)));
        }
    }
    return SoundContainer(std::move(samples), rate);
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
