#include "tools/core/GraphicalFilterEngine.h"

#include "sound/FFTSetupCache.h"
#include "sound/SampleBuffers.h"
#include "tools/core/GainCurve.h"
#include "tools/core/TransformPlans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace graphicalfilter {
namespace {

// Whether v is NaN or infinite, as a mask bit that loops can OR together without branching.
inline uint32_t isNotFinite(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return uint32_t((bits & 0x7f800000u) == 0x7f800000u);
}

// Adds one block's 2048 inverse-transform values `o` (times `scale`) to the running sum: the
// first half completes the samples that `tail` began, those from `from` to `to` − 1 written to
// out[0 …]; the second half becomes the next tail. Returns 1 when a written sample is not finite.
// The sums are the same single-precision additions, in the same order, as adding into a zeroed
// 2048-value window.
uint32_t completeBlock(float* __restrict tail, const float* __restrict o, float scale, int64_t from, int64_t to,
                       float* __restrict out)
{
    constexpr int64_t half = 1024;
    uint32_t notFinite = 0;
    for (int64_t j = from; j < to; ++j) {
        const float v = tail[j] + o[j] * scale;
        notFinite |= isNotFinite(v);
        out[j - from] = v;
    }
    for (int64_t j = 0; j < half; ++j)
        tail[j] = 0.0f + o[half + j] * scale;
    return notFinite;
}

} // namespace

int levelOf(const QString& attent)
{
    for (size_t i = 0; i < attenuationValues.size(); ++i)
        if (attent == QLatin1String(attenuationValues[i]))
            return int(i);
    return 6;
}

double gainOf(const QString& attent)
{
    return attenuationMagnitudes[size_t(levelOf(attent))];
}

int64_t maxFreqForRate(double samplerate)
{
    if (samplerate > 301999.0)
        return 150;
    if (!(samplerate > 0.0))
        return 0;
    return int64_t(samplerate / 2000.0);
}

std::vector<Pole> initialPoles(int64_t maxFreq)
{
    const int64_t unit = maxFreq > 49 ? 10000 : 1000;
    const QString level = QStringLiteral("0");
    return {{unit, level}, {2 * unit, level}, {4 * unit, level}, {6 * unit, level}};
}

std::vector<float> gainCurve(std::span<const Pole> poles, double samplerate)
{
    const size_t n = poles.size();
    if (n == 0 || !(samplerate > 0.0))
        return std::vector<float>(1024, 1.0f);
    std::vector<float> positions(n + 1, 1.0f);
    std::vector<float> values(n + 1, 1.0f);
    positions[0] = 0.0f;
    positions[n] = 1024.0f;
    for (size_t i = 0; i < n; ++i) {
        const float p = float(double(poles[i].freq) * 1024.0 * 2.0 / samplerate);
        positions[i + 1] = p == 0.0f ? 10.0f : p;
        values[i + 1] = float(gainOf(poles[i].attent));
        if (i == 0)
            values[0] = values[1];
    }
    return gaincurve::interpolate(positions, values, 1024);
}

std::vector<Tick> frequencyTicks(int64_t maxFreq, double plotWidth)
{
    std::vector<Tick> ticks;
    if (maxFreq <= 0)
        return ticks;
    const int64_t step = maxFreq < 50 ? 1 : 5;
    const int64_t steps = maxFreq / step;
    const double perKHz = plotWidth / double(maxFreq);
    for (int64_t i = 1; i < steps; ++i) {
        const bool major = i % 2 == 0;
        ticks.push_back({double(i * step) * perKHz, major, major ? int(i * step) : 0});
    }
    return ticks;
}

std::vector<int64_t> gridLinesKHz(int64_t maxFreq)
{
    std::vector<int64_t> lines;
    if (maxFreq < 10)
        return lines;
    for (int64_t k = 1; k <= maxFreq / 5 - 1; ++k)
        lines.push_back(5 * k);
    return lines;
}

std::optional<DragResult> dragPole(std::span<const Pole> poles, int64_t selected, double x, double y,
                                   double w, double h, int64_t maxFreq)
{
    const auto n = int64_t(poles.size());
    if (selected < 0 || selected >= n || !(w > 0.0) || !(h > 0.0) || maxFreq <= 0
        || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double top = double(maxFreq) * 1000.0;
    const double perHz = w / top;
    const auto fr = int64_t(std::clamp(x / perHz, -1e15, 1e15));

    DragResult r;
    const double step = h / 7.0;
    r.level = int(std::clamp(std::round(y / step), 0.0, 6.0));
    r.handleY = std::clamp(double(r.level) * step, 0.0, 6.0 * step);

    int64_t f = fr;
    const int64_t s = selected;
    if (s > 0 && s < n - 1) {
        if (fr <= poles[size_t(s - 1)].freq)
            f = poles[size_t(s - 1)].freq + 1000;
        else if (fr >= poles[size_t(s + 1)].freq)
            f = poles[size_t(s + 1)].freq - 1000;
    } else if (s == 0) {
        if (fr < 0)
            f = 0;
        else if (n > 1 && fr >= poles[1].freq)
            f = poles[1].freq - 1000;
        else if (n == 1 && fr > int64_t(top))
            f = int64_t(top);
    } else { // the last of several
        if (fr <= poles[size_t(s - 1)].freq)
            f = poles[size_t(s - 1)].freq + 1000;
        else if (fr > int64_t(top))
            f = int64_t(top);
    }
    r.freq = f;
    r.handleX = f == fr ? x : double(f) * perHz;
    return r;
}

std::optional<SoundContainer> curveFilter(const SoundContainer& sound, std::span<const float> curve,
                                          const std::atomic<bool>* cancel)
{
    constexpr int64_t kBlock = 1024;
    constexpr int64_t kSize = 2048;
    const int64_t count = std::max<int64_t>(0, sound.sampleCount());
    SoundContainer result = sound;
    if (count == 0 || curve.size() < size_t(kBlock) || int64_t(sound.soundData()->size()) < count)
        return result;

    const auto forward = FFTSetupCache::realForward(int(kSize));
    const fftwf_plan inverse = transformplans::inverseReal2048();
    FFTWBuffer<float> buffer {size_t(kSize)};
    FFTWBuffer<fftwf_complex> spectrum {size_t(kSize / 2 + 1)};
    FFTWBuffer<float> out {size_t(kSize)};

    const std::span<const float> in = sound.channel(0);
    // The first channel is appended block by block, the others copied after it: every sample of
    // the new buffer is written once.
    const auto source = sound.soundData();
    SoundContainer::Samples data = samplebuffers::withRoomFor(int64_t(source->size()));
    std::vector<float> done(static_cast<size_t>(kBlock));
    // The block sits in the middle of the buffer, so its whole result belongs from 512 samples
    // before the block on: adding all of it back there keeps the sound in place. `tail` holds
    // the second half of the previous block's result (samples i − 512 … i + 511 of the sum), which
    // block i completes.
    std::vector<float> tail(size_t(kBlock), 0.0f);
    const float g0 = curve[0];
    constexpr float scale = 1.0f / float(kSize);
    uint32_t notFinite = 0;
    float* b = buffer.data();
    for (int64_t i = 0; i < count; i += kBlock) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        const int64_t n = std::min(kBlock, count - i);
        std::fill(b, b + 512, 0.0f);
        std::copy_n(in.begin() + i, n, b + 512);
        std::fill(b + 512 + n, b + kSize, 0.0f);
        fftwf_execute_dft_r2c(const_cast<fftwf_plan>(forward.get()), b, spectrum.data());
        fftwf_complex* X = spectrum.data();
        X[0][0] *= g0;
        X[0][1] *= g0;
        X[1024][0] *= g0;
        X[1024][1] *= g0;
        for (int k = 1; k < kBlock; ++k) {
            X[k][0] *= curve[size_t(k)];
            X[k][1] *= curve[size_t(k)];
        }
        fftwf_execute_dft_c2r(inverse, X, out.data());
        // Samples i − 512 … i + 511 are complete; the ones before the sound are dropped.
        const int64_t from = std::max<int64_t>(0, 512 - i);
        const int64_t to = std::min<int64_t>(kBlock, count - i + 512);
        notFinite |= completeBlock(tail.data(), out.data(), scale, from, to, done.data());
        data.insert(data.end(), done.begin(), done.begin() + (to - from));
    }
    // The last block's second half still holds samples up to its end.
    const int64_t last = ((count - 1) / kBlock) * kBlock; // start of the last block
    for (int64_t p = last + 512; p < count; ++p) {
        const float v = tail[size_t(p - (last + 512))];
        notFinite |= isNotFinite(v);
        data.push_back(v);
    }
    data.insert(data.end(), source->begin() + count, source->end());
    const bool finite = notFinite == 0;
    if (!finite)
        return std::nullopt;
    result.setSoundData(std::move(data));
    return result;
}

} // namespace graphicalfilter
