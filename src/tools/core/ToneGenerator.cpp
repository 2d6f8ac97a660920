/*
 * Makes silence, noise or a sine and puts it into a copy of a sound, either over the selection or
 * as new samples at the insert mark. Both ways share the same generator, fades and outcome type.
 * The given sound is left alone, and a refusal sets beep and carries no changed sound. The public
 * entry point adds the handling of exhausted memory around the real work.
 */
#include "tools/core/ToneGenerator.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace tonegenerator {
namespace {

constexpr int kTableSize = 32768;

} // namespace

int64_t phaseIncrement(int64_t frequency, int samplerate)
{
    if (samplerate <= 0)
        return 0;
    // Truncated to whole table steps, so the pitch is slightly rounded: 1000 Hz at 44100 gives 743
    // steps, which sounds at about 999.95 Hz.
    return int64_t(double(frequency) / double(samplerate) * double(kTableSize));
}

std::optional<std::vector<float>> generateSamples(const ToneRequest& request, int64_t n,
                                                  int samplerate)
{
    if (n < 0)
        return std::nullopt;
    std::vector<float> samples(size_t(n), 0.0f);
    switch (request.kind) {
    case ToneKind::silence:
        return samples;
    case ToneKind::whiteNoise: {
        const auto a = float(request.amplitudeWhite);
        if (!std::isfinite(a))
            return std::nullopt;
        // The system generator cannot be seeded, so the noise is not repeatable.
        auto* random = QRandomGenerator::system();
        for (float& s : samples) {
            // Scales the 64 random bits to the range 0 to 1; an amplitude of 50 then spreads the
            // samples from −0.5 to 0.5.
            const float u = float(random->generate64()) * 0x1p-64f;
            s = (u * 2.0f * a - a) / 100.0f;
        }
        return samples;
    }
    case ToneKind::sine: {
        const double a = request.amplitudeSinus;
        const int64_t f = request.frequencySinus;
        // Keeping the frequency below half the rate holds the increment under half the table,
        // which the wrap in the loop relies on.
        if (!std::isfinite(a) || samplerate <= 0 || f < 0 || f >= samplerate / 2)
            return std::nullopt;
        std::vector<double> table(kTableSize);
        for (int i = 0; i < kTableSize; ++i)
            table[size_t(i)] = std::sin(2.0 * std::numbers::pi * i / kTableSize);
        const int64_t inc = phaseIncrement(f, samplerate);
        const auto scale = float(a / 100.0);
        int64_t p = 0;
        for (float& s : samples) {
            s = float(table[size_t(p)]) * scale;
            p += inc;
            // One subtraction is enough because the step is shorter than the table; without it the
            // next lookup would run past the end.
            if (p >= kTableSize)
                p -= kTableSize;
        }
        return samples;
    }
    }
    return std::nullopt;
}

void applyFades(std::vector<float>& samples, bool fadeIn, bool fadeOut)
{
    const size_t n = samples.size();
    // With more than 2000 samples the two ramps of 1000 cannot overlap.
    if (n <= 2000)
        return;
    // The first sample becomes 0 and the factor reaches 0.999 at the thousandth.
    if (fadeIn)
        for (size_t j = 0; j < 1000; ++j)
            samples[j] *= float(j) / 1000.0f;
    // Counted from the end: the last sample is scaled by 0.001 and the thousandth from the end
    // keeps its value.
    if (fadeOut)
        for (size_t i = 1; i <= 1000; ++i)
            samples[n - i] *= float(i) / 1000.0f;
}

std::optional<int64_t> insertLength(double durationSeconds, int samplerate)
{
    const float product = float(durationSeconds) * float(samplerate);
    // Refuses less than one sample and more than 2^31, which also keeps the cast below in range.
    // Half a second at 44100 gives 22050 samples, while 0.00001 seconds gives 0.441 and is
    // refused.
    if (!std::isfinite(product) || !(product >= 1.0f) || product > 2147483648.0f)
        return std::nullopt;
    return int64_t(product);
}

namespace {

ToneOutcome generateUnguarded(const SoundContainer& sound, const ToneRequest& request,
                              std::optional<int64_t> selectionStart,
                              std::optional<int64_t> selectionSize, int64_t insertMark)
{
    const int rate = sound.header().samplerate;
    const int64_t count = std::max<int64_t>(0, sound.sampleCount());
    ToneOutcome outcome;
    if (request.overwrite) {
        if (!selectionSize || *selectionSize < 1) {
            // Overwriting without a selection sets the same code as success, together with the
            // beep; the other refusals leave the code as constructed.
            outcome.returnCode = 1;
            outcome.beep = true;
            return outcome;
        }
        // The selection itself is overwritten, and never beyond the end of the sound.
        const int64_t start = std::clamp<int64_t>(selectionStart.value_or(0), 0, count);
        // With 1000 samples, a selection of 300 from 900 is shortened to 100.
        const int64_t n = std::min(*selectionSize, count - start);
        auto samples = generateSamples(request, n, rate);
        if (!samples) {
            outcome.beep = true;
            return outcome;
        }
        applyFades(*samples, request.fadeIn, request.fadeOut);
        SoundContainer::Samples data = sound.copySoundData();
        // Guards the copy against sound data shorter than the range worked out from the sample
        // count.
        if (int64_t(data.size()) >= start + n)
            std::copy_n(samples->begin(), n, data.begin() + start);
        outcome.sound = sound;
        outcome.sound->setSoundData(std::move(data));
        outcome.returnCode = 1;
        return outcome;
    }
    const auto n = insertLength(request.durationSeconds, rate);
    if (!n) {
        outcome.beep = true;
        return outcome;
    }
    auto samples = generateSamples(request, *n, rate);
    if (!samples) {
        outcome.beep = true;
        return outcome;
    }
    applyFades(*samples, request.fadeIn, request.fadeOut);
    const int64_t at = std::clamp<int64_t>(insertMark, 0, count);
    // Inserting into a copy means a refused insert leaves the outcome without a sound.
    SoundContainer changed = sound;
    if (!changed.insert(*samples, *n, at)) {
        outcome.beep = true;
        return outcome;
    }
    outcome.sound = std::move(changed);
    // Reports the clamped position, which can differ from the mark that was passed in.
    outcome.insertedAt = at;
    outcome.insertedCount = *n;
    outcome.returnCode = 1;
    return outcome;
}

} // namespace

ToneOutcome generate(const SoundContainer& sound, const ToneRequest& request,
                     std::optional<int64_t> selectionStart, std::optional<int64_t> selectionSize,
                     int64_t insertMark)
{
    // The samples are allocated in one piece, and the longest accepted length of 2^31 floats needs
    // 8 GiB, so running out of memory is a real case here.
    try {
        return generateUnguarded(sound, request, selectionStart, selectionSize, insertMark);
    } catch (const std::bad_alloc&) {
        // A long duration the memory cannot hold is refused like any other impossible length.
        ToneOutcome refused;
        refused.beep = true;
        return refused;
    }
}

} // namespace tonegenerator
