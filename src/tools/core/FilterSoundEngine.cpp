/*
 * Filters one channel of a sound, or a selection in it, on a copy, leaving the original as it was.
 * run() leads: check() turns a bad request down before any sample is copied, filterRange() finds
 * the indexes to write, and coefficients() or dctMultiplier() turns the fields into the numbers
 * that directBiquad() or blockFilter() applies. Delay state and work buffers are made anew for
 * each run. A cancelled block run comes back with neither sound nor alert.
 */
#include "tools/core/FilterSoundEngine.h"

#include "tools/core/GainCurve.h"
#include "tools/core/TransformPlans.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace filtersound {
namespace {

// The 1024-point plans, the buffers of DCTWork and the fixed 2048-value span all assume this size,
// so it cannot change alone.
constexpr int kBlock = 1024;

// No values count as finite, which lets a direct run over an empty selection succeed.
bool allFinite(std::span<const float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The frequency and Q a kind reads; the band pass has no Q.
struct KindValues {
    // The lower band edge, or the cut-off of a low or high pass.
    double lower;
    double upper; // band pass only
    double q;     // low and high pass only
};

// Lets check() test every kind through the same three values. The placeholders for what a kind
// lacks (Q 1, upper 0) pass its NaN test.
KindValues kindValues(FilterKind kind, const FilterFields& f)
{
    switch (kind) {
    case FilterKind::bandPass:
        return {f.bpLower, f.bpUpper, 1.0};
    case FilterKind::lowPass:
        return {f.lpLower, 0.0, f.lpBandwidth};
    case FilterKind::highPass:
        return {f.hpLower, 0.0, f.hpBandwidth};
    }
    return {0, 0, 1};
}

} // namespace

// Translated on each call, so the text follows the translator installed at that moment.
FilterAlert negativeFrequencyAlert()
{
    return {QCoreApplication::translate("FilterSound", "Negative filter frequency"),
        QCoreApplication::translate("FilterSound", "Negative filter frequencies are not possible.")};
}

FilterAlert frequencyTooHighAlert()
{
    return {QCoreApplication::translate("FilterSound", "Filter frequency too high"),
        QCoreApplication::translate("FilterSound",
            "The filter must be setup with a frequency below half the samplerate.")};
}

FilterAlert invalidSettingsAlert()
{
    return {QCoreApplication::translate("FilterSound", "Filter settings invalid"),
        QCoreApplication::translate(
            "FilterSound", "The filter must be setup with a frequency and a Q above 0.")};
}

// For 1000 to 3000 Hz the centre is 2000 and the relative width 2000 / 2000 = 1. With both edges 0
// the width is 0 / 0, a NaN that spreads to the coefficients, where check() finds it.
Biquad bandPassCoefficients(double lower, double upper, double fs)
{
    const double f = upper - (upper - lower) * 0.5;
    const double bw = (upper - lower) / f;
    const double w0 = 6.283185307179586 * f / fs;
    const double s = std::sin(w0);
    // ln 2 / 2: the relative width takes the place of the width in octaves.
    const double alpha = s * std::sinh(0.34657359027997264 * bw * w0 / s);
    // Dividing by a0 scales the leading feedback coefficient to 1, so the recursion needs no
    // division per sample.
    const double a0 = 1.0 + alpha;
    return {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
}

Biquad coefficients(FilterKind kind, const FilterFields& fields, double fs)
{
    switch (kind) {
    case FilterKind::bandPass:
        return bandPassCoefficients(fields.bpLower, fields.bpUpper, fs);
    case FilterKind::lowPass:
        return Biquad::lowPass(fields.lpLower, fs, fields.lpBandwidth);
    case FilterKind::highPass:
        return Biquad::highPass(fields.hpLower, fs, fields.hpBandwidth);
    }
    return {};
}

// 1000 Hz at a rate of 44100 gives 46.44, so bin 46. The limits are tested before the cast because
// converting a double outside the range of int is undefined behaviour.
std::optional<int> dctBin(double frequency, double fs)
{
    const double position = frequency / fs * 1024.0 * 2.0;
    if (!std::isfinite(position) || position <= double(std::numeric_limits<int>::min())
        || position >= double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(position);
}

std::optional<std::vector<float>> dctMultiplier(FilterKind kind, const FilterFields& fields,
                                                double fs)
{
    std::vector<float> positions;
    std::vector<float> values;
    if (kind == FilterKind::bandPass) {
        auto lo = dctBin(fields.bpLower, fs);
        auto hi = dctBin(fields.bpUpper, fs);
        if (!lo || !hi)
            return std::nullopt;
        // Bin 0 moves to 10 so that its ramp starts at 0 instead of −10. The upper edge stops at
        // 1013 so that its ramp ends at 1023, before the closing point. Bins 46 and 139 give gain
        // 0 up to 36, 0.5 at 41, 1 from 46 to 139 and 0 from 149.
        const float l = *lo == 0 ? 10.0f : float(*lo);
        const float h = float(std::min(*hi, 1013));
        positions = {0.0f, l - 10.0f, l, h, h + 10.0f, 1024.0f};
        values = {0, 0, 1, 1, 0, 0};
    } else {
        auto bin = dctBin(kind == FilterKind::lowPass ? fields.lpLower : fields.hpLower, fs);
        if (!bin)
            return std::nullopt;
        const float c = *bin == 0 ? 10.0f : float(*bin);
        // The ramp lies below the cut-off: for bin 100 a low pass holds 1 up to 90, has 0.5 at 95
        // and 0 from 100 on; the high pass is the reverse.
        positions = {0.0f, c - 10.0f, c, 1024.0f};
        values = kind == FilterKind::lowPass ? std::vector<float> {1, 1, 0, 0}
                                             : std::vector<float> {0, 0, 1, 1};
    }
    std::vector<float> multiplier = gaincurve::interpolate(positions, values, kBlock);
    multiplier.resize(2 * kBlock, 0.0f);
    return multiplier;
}

std::optional<FilterAlert> check(const FilterRequest& request, double fs)
{
    if (!(fs > 0.0) || !std::isfinite(fs))
        return invalidSettingsAlert();
    const KindValues v = kindValues(request.kind, request.fields);
    // A NaN makes the sign and half-rate comparisons below false, so it has to be refused before
    // them.
    if (std::isnan(v.lower) || std::isnan(v.upper) || std::isnan(v.q))
        return invalidSettingsAlert();
    if (request.kind == FilterKind::bandPass) {
        if (v.upper - (v.upper - v.lower) * 0.5 < 0.0 || v.lower < 0.0)
            return negativeFrequencyAlert();
    } else {
        if (v.lower < 0.0)
            return negativeFrequencyAlert();
        if (!(v.q > 0.0) || !std::isfinite(v.q))
            return invalidSettingsAlert();
    }
    // The multiplier is built here only to learn whether its bins fit; run() builds it again. The
    // half-rate limit is skipped because this method has no recursion that could become unstable.
    if (request.method == FilterMethod::blockDCT) {
        if (!dctMultiplier(request.kind, request.fields, fs))
            return invalidSettingsAlert();
        return std::nullopt;
    }
    const double top = request.kind == FilterKind::bandPass ? v.upper : v.lower;
    // At a rate of 44100, 22050 Hz is refused and 22049 Hz goes on.
    if (top >= 0.5 * fs)
        return frequencyTooHighAlert();
    if (!coefficients(request.kind, request.fields, fs).isFinite())
        return invalidSettingsAlert();
    return std::nullopt;
}

// For channel 1 of a sound with 44100 samples per channel, a selection at 1000 of size 500 gives
// [45100, 45600). A missing size reads as 0 and gives an empty range.
std::optional<SampleRange> filterRange(const SoundContainer& sound, bool selectionOnly,
                                       std::optional<int64_t> selectionStart,
                                       std::optional<int64_t> selectionSize)
{
    const int64_t count = std::max<int64_t>(0, sound.sampleCount());
    const int channel = sound.activeChannel();
    if (channel < 0 || channel >= sound.channelCount())
        return std::nullopt;
    const int64_t base = int64_t(channel) * count;
    if (base + count > int64_t(sound.soundData()->size()))
        return std::nullopt;
    if (!selectionOnly)
        return SampleRange {base, base + count};
    const int64_t start = std::clamp<int64_t>(selectionStart.value_or(0), 0, count);
    // The limit uses the start already clamped, so start + size can neither pass the channel's end
    // nor overflow.
    const int64_t size = std::clamp<int64_t>(selectionSize.value_or(0), 0, count - start);
    return SampleRange {base + start, base + start + size};
}

// The delay values begin at 0, so each run needs an object of its own.
BlockBiquad::BlockBiquad(const Biquad& c)
    : m_b0(float(c.b0))
    , m_b1(float(c.b1))
    , m_b2(float(c.b2))
    , m_a1(float(c.a1))
    , m_a2(float(c.a2))
{
}

void BlockBiquad::process(std::span<float> values)
{
    for (float& v : values) {
        const float x = v;
        const float y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        // Each older value moves on before the newer one overwrites it; x was saved first because
        // v is replaced in place.
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        v = y;
    }
}

void dctFilterBlock(std::span<const float> multiplier, std::span<float, 2048> block, DCTWork& work)
{
    std::copy_n(block.begin(), kBlock, work.input.data());
    fftwf_execute_r2r(transformplans::dct2_1024(), work.input.data(), work.coefficients.data());
    for (int k = 0; k < kBlock; ++k)
        work.coefficients.data()[k] *= multiplier[size_t(k)];
    fftwf_execute_r2r(transformplans::dct3_1024(), work.coefficients.data(), work.output.data());
    // Both FFTW transforms are twice the plain sums, whose round trip is 512 times the input.
    constexpr float scale = 1.0f / 2048.0f;
    for (int n = 0; n < kBlock; ++n)
        block[size_t(n)] = work.output.data()[n] * scale;
    // With no tail left here, blockFilter() adds only zeros to the next block's head in the DCT
    // modes.
    std::fill(block.begin() + kBlock, block.end(), 0.0f);
}

void directBiquad(std::span<float> data, SampleRange range, const Biquad& c)
{
    if (data.empty() || range.end <= range.begin)
        return;
    // A separate output keeps the samples ahead of the range unfiltered in `data`, while the
    // recursion still runs over them and reaches range.begin with its delays filled.
    std::vector<float> out(size_t(range.end));
    c.process(data.first(size_t(range.end)), out);
    std::copy(out.begin() + range.begin, out.end(), data.begin() + range.begin);
}

bool blockFilter(std::span<float> data, SampleRange range, EqualizationMode mode,
                 BlockBiquad* biquad, std::span<const float> multiplier,
                 const std::atomic<bool>* cancel)
{
    std::array<float, 2 * kBlock> buffer {};
    std::array<float, kBlock> overflow {};
    DCTWork work;
    // A range of 4096 samples has the starts 0 and 1024, as 2048 is not below 2047; samples from
    // 2048 on keep their values. With 2049 samples or fewer no block runs.
    for (int64_t start = range.begin; start < range.end - 2049; start += kBlock) {
        // Stopping here leaves `data` partly filtered; run() then drops its copy.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        // `data` can be both source and target because earlier blocks wrote only below `start`.
        std::copy_n(data.begin() + start, kBlock, buffer.begin());
        std::fill(buffer.begin() + kBlock, buffer.end(), 0.0f);
        // The mode picks only the kind of processing; the filter's shape is in `multiplier` or
        // `biquad`. That is why run() can pass a high-pass mode for every kind.
        switch (mode) {
        case EqualizationMode::dctLowPass:
        case EqualizationMode::dctHighPass:
        case EqualizationMode::dctBandPass:
        case EqualizationMode::dctBandStop:
            dctFilterBlock(multiplier, buffer, work);
            break;
        case EqualizationMode::biquadLowPass:
        case EqualizationMode::biquadHighPass:
            if (biquad)
                biquad->process(buffer);
            break;
        case EqualizationMode::flat:
            break;
        }
        for (int n = 0; n < kBlock; ++n)
            data[size_t(start + n)] = buffer[size_t(n)] + overflow[size_t(n)];
        // Saved only after the old tail has been added above; the first block adds zeros.
        std::copy(buffer.begin() + kBlock, buffer.end(), overflow.begin());
    }
    return true;
}

FilterOutcome run(const SoundContainer& sound, const FilterRequest& request,
                  const std::atomic<bool>* cancel)
{
    const double fs = sound.header().samplerate;
    if (auto alert = check(request, fs))
        return {std::nullopt, alert};
    SoundContainer result = sound;
    const auto range = filterRange(sound, request.selectionOnly, request.selectionStart,
        request.selectionSize);
    // A block run over an empty selection filters nothing but still counts as done.
    if (!range || (request.method != FilterMethod::direct && request.selectionOnly
                      && request.selectionSize.value_or(0) <= 0))
        return {std::move(result), std::nullopt};

    SoundContainer::Samples data = sound.copySoundData();
    const Biquad c = coefficients(request.kind, request.fields, fs);
    if (request.method == FilterMethod::direct) {
        directBiquad(data, *range, c);
    } else if (request.method == FilterMethod::blockBiquad) {
        BlockBiquad biquad(c);
        if (!blockFilter(data, *range, EqualizationMode::biquadHighPass, &biquad, {}, cancel))
            return {};
    } else {
        const auto multiplier = dctMultiplier(request.kind, request.fields, fs);
        if (!multiplier)
            return {std::nullopt, invalidSettingsAlert()};
        if (!blockFilter(data, *range, EqualizationMode::dctHighPass, nullptr, *multiplier, cancel))
            return {};
    }
    // Only the range is tested, so a NaN elsewhere in the buffer does not by itself refuse the
    // run. The test comes before setSoundData(), while the samples can still be dropped.
    if (!allFinite(std::span<const float>(data).subspan(size_t(range->begin),
            size_t(range->end - range->begin))))
        return {std::nullopt, invalidSettingsAlert()};
    result.setSoundData(std::move(data));
    return {std::move(result), std::nullopt};
}

} // namespace filtersound
