// Baseline: building a container from 16-bit bytes (the shared conversion every loader uses).

#include "sound/SoundContainer.h"

#include <benchmark/benchmark.h>

static void BM_ConvertInt16(benchmark::State& state)
{
    const int64_t count = 500000 * 10; // 10 s at 500 kHz
    QByteArray bytes(count * 2, '\x11');
    for (auto _ : state) {
        SoundContainer sound(bytes, std::nullopt);
        benchmark::DoNotOptimize(sound.soundData()->data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConvertInt16)->Unit(benchmark::kMillisecond);
