/*
 * Turns ultrasound into audible output on demand: render() calls refill(), which pulls input
 * blocks through the high-pass and oscillator in mix(), then through resampler, low-pass, low
 * shelf and limiter into a queue, until the request is met. setup() must succeed before start()
 * takes effect, since start() stores the built flag. A stop only sets flags, and the audio thread
 * clears the chain at its next pull, so the filter memory is not touched from two threads. Input
 * position and oscillator phase survive that clearing.
 */
#include "audio/core/HeterodyneEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
constexpr double kDenormal = 1e-6;
constexpr double kHighPassHz = 50.0;
} // namespace

HeterodyneEngine::HeterodyneEngine(Kind kind)
    : m_kind(kind)
    , m_sampleRate(kind == Kind::Selection ? 44100 : 384000)
{
}

HeterodyneEngine::~HeterodyneEngine() = default;

int64_t HeterodyneEngine::converterInputRate(Kind kind, int64_t sampleRate)
{
    // A selection stored at 44100 Hz enters the converter as 441000 Hz; 96000 Hz counts as
    // expanded for a selection but as real time for the live input.
    const int64_t threshold = kind == Kind::Selection ? 192000 : 96000;
    return sampleRate >= threshold ? sampleRate : sampleRate * 10;
}

int64_t HeterodyneEngine::oscillatorStep(Kind kind, int64_t sampleRate, int64_t osziFreq)
{
    if (sampleRate <= 0)
        return 0;
    const bool expanded = converterInputRate(kind, sampleRate) != sampleRate;
    const int64_t f = expanded ? osziFreq / 10 : osziFreq;
    // At 384000 Hz, 20000 Hz gives 10416.67, cut to 10416 table entries a sample. A selection at
    // 44100 Hz is expanded, so f is 2000 and the step 9070.
    const float step = float(f) / float(sampleRate) * float(kWaveArraySize);
    // Converting a non-finite or out-of-range float to an integer is undefined, so such a step
    // becomes 0, which holds the oscillator at its phase.
    if (!std::isfinite(step) || std::abs(step) > 1e12f)
        return 0;
    return int64_t(step);
}

void HeterodyneEngine::setSamples(Samples samples)
{
    m_samples.store(std::move(samples));
}

bool HeterodyneEngine::setup()
{
    if (m_kind == Kind::Selection && m_sampleCount.load() < kMinimumSamples)
        return false;
    if (m_kind == Kind::Live && (!m_liveSource || !m_liveSource->newestBlock()))
        return false;
    if (m_sampleRate <= 0)
        return false;

    const double w0 = 2.0 * std::numbers::pi * kHighPassHz / double(m_sampleRate);
    // This is the alpha of Q 1. The corner is set against the stored rate, so in an expanded
    // recording 50 Hz stands for 500 Hz of real time.
    const double alpha = std::sin(w0) / 2.0;
    const double a0 = 1.0 + alpha;
    m_b0 = (1.0 + std::cos(w0)) / 2.0 / a0;
    m_b1 = -(1.0 + std::cos(w0)) / a0;
    m_b2 = m_b0;
    m_a1 = -2.0 * std::cos(w0) / a0;
    m_a2 = (1.0 - alpha) / a0;
    m_xmem1 = m_xmem2 = m_ymem1 = m_ymem2 = 0;
    m_incr = 0;

    m_sine.resize(kWaveArraySize);
    for (int i = 0; i < kWaveArraySize; ++i)
        m_sine[size_t(i)] = std::sin(2.0 * std::numbers::pi * double(i) / double(kWaveArraySize));
    m_globalCurSample = 0;
    m_lastBlockStart = 0;

    auto resampler = std::make_unique<StreamingResampler>(
        double(converterInputRate(m_kind, m_sampleRate)), double(kOutputRate));
    if (!resampler->isValid())
        return false;
    m_resampler = std::move(resampler);
    m_appliedBandWidth = m_bandWidth.load();
    m_lowPass = StreamingBiquad::lowPass(m_appliedBandWidth, kOutputRate);
    m_lowShelf = StreamingBiquad::lowShelf(10.0, -24.0, kOutputRate);
    m_limiter = std::make_unique<PeakLimiter>(kOutputRate, 0.01, 0.005);
    m_appliedPreGain = m_kind == Kind::Selection ? m_preGainDb.load() : 0.0;
    m_limiter->setPreGainDb(m_appliedPreGain);
    m_block.assign(size_t(kBlockFrames), 0.0f);
    m_silence.assign(size_t(kBlockFrames), 0.0f);
    m_fifo.clear();
    m_fifo.reserve(8192);
    m_fifoRead = 0;
    m_chainStale.store(false);
    m_built = true;
    return true;
}

void HeterodyneEngine::mix(const float* in, int available, int frames)
{
    const int64_t step = oscillatorStep(m_kind, m_sampleRate, m_osziFreq.load());
    int64_t incr = m_incr;
    for (int i = 0; i < frames; ++i) {
        const double x = i < available ? in[i] : 0.0;
        const double y = m_b0 * x + m_b1 * m_xmem1 + m_b2 * m_xmem2 - m_a1 * m_ymem1 - m_a2 * m_ymem2;
        m_xmem2 = m_xmem1;
        m_xmem1 = x;
        m_ymem2 = m_ymem1;
        // Tiny outputs become zero, so a decaying filter tail does not linger in slow denormal
        // numbers.
        m_ymem1 = std::abs(y) < kDenormal ? 0.0 : y;
        // The product holds difference and sum: 42 kHz against 40 kHz gives 2 kHz and 82 kHz, and
        // the later low-pass keeps the 2 kHz.
        m_block[size_t(i)] = float(m_ymem1 * m_sine[size_t(incr)]);
        incr = (incr + step) % kWaveArraySize;
        // The remainder keeps the sign of a negative step, and the table index must not be
        // negative.
        if (incr < 0)
            incr += kWaveArraySize;
    }
    m_incr = incr;
}

const float* HeterodyneEngine::renderSelectionBlock(int frames)
{
    const int64_t count = m_sampleCount.load();
    if (!m_built || frames <= 0 || frames > kBlockFrames)
        return nullptr;
    if (m_globalCurSample >= count)
        m_globalCurSample = 0;
    // The local pointer keeps this buffer alive for the block even if setSamples() swaps in
    // another.
    const Samples samples = m_samples.load();
    if (!samples || int64_t(samples->size()) < count)
        return nullptr;
    m_lastBlockStart = m_globalCurSample;
    // The last block of a pass plays the range's tail and silence after it, so every sample of the
    // range is heard once a pass (a call of 1000 samples is not cut to its first 512).
    const int available = int(std::min<int64_t>(frames, count - m_globalCurSample));
    mix(samples->data() + m_globalCurSample, available, frames);

    // The first block reports at once because of the far negative start value. After that, blocks
    // of 512 report on every 20th one, 10240 samples past the last report.
    if (std::abs(m_lastVisualUpdateAtSample - m_globalCurSample) > 10000) {
        if (positionReport)
            positionReport(m_globalCurSample);
        m_lastVisualUpdateAtSample = m_globalCurSample;
    }
    m_globalCurSample += frames;
    if (m_globalCurSample >= count) {
        m_globalCurSample = 0;
        if (!m_loop.load()) {
            // The position is already back at 0, so the next start() plays the range anew. This
            // last block is still returned, and refill() ends at its next round.
            stop();
            if (rangeEnded)
                rangeEnded();
        }
    }
    return m_block.data();
}

const float* HeterodyneEngine::renderLiveBlock(int frames)
{
    const int64_t count = m_sampleCount.load();
    if (!m_built || frames <= 0 || frames > kBlockFrames || !m_liveSource)
        return nullptr;
    if (m_globalCurSample + frames >= count)
        m_globalCurSample = 0;
    const LiveBlockSource::Block block = m_liveSource->newestBlock();
    // A newest block too short for this slice gives null, and refill() feeds silence in its place.
    if (!block || int64_t(block->size()) < m_globalCurSample + frames)
        return nullptr;
    m_lastBlockStart = m_globalCurSample;
    mix(block->data() + m_globalCurSample, frames, frames);
    m_globalCurSample = m_globalCurSample + frames < count ? m_globalCurSample + frames : 0;
    return m_block.data();
}

int HeterodyneEngine::blockFrames() const
{
    if (m_kind == Kind::Live)
        return kBlockFrames;
    // The lower bound of 1 keeps refill() from dividing by zero when no sample count is set.
    return int(std::clamp<int64_t>(m_sampleCount.load(), 1, kBlockFrames));
}

void HeterodyneEngine::resetChain()
{
    m_resampler->clear();
    m_lowPass.reset();
    m_lowShelf.reset();
    m_limiter->reset();
    m_fifo.clear();
    m_fifoRead = 0;
    m_xmem1 = m_xmem2 = m_ymem1 = m_ymem2 = 0;
}

void HeterodyneEngine::refill(int64_t frames)
{
    // Compacting only once more than half is read means fewer samples are moved than dropped.
    if (m_fifoRead > 0 && m_fifoRead * 2 > m_fifo.size()) {
        m_fifo.erase(m_fifo.begin(), m_fifo.begin() + int64_t(m_fifoRead));
        m_fifoRead = 0;
    }
    const int band = m_bandWidth.load();
    if (band != m_appliedBandWidth) {
        m_appliedBandWidth = band;
        m_lowPass.setCoefficients(StreamingBiquad::lowPass(band, kOutputRate));
    }
    if (m_kind == Kind::Selection) {
        const double gain = m_preGainDb.load();
        if (gain != m_appliedPreGain) {
            m_appliedPreGain = gain;
            m_limiter->setPreGainDb(gain);
        }
    }
    const int block = blockFrames();
    // Enough input for the frames asked, twice over; the guard only ends a round that makes nothing.
    const double inputPerOutput = m_resampler->inputRate() / double(kOutputRate);
    // For 512 frames at 384000 Hz in blocks of 512 this is 17 + 64 = 81 rounds.
    const int64_t rounds = int64_t(double(frames) * inputPerOutput * 2.0 / double(block)) + 64;
    for (int64_t round = 0; int64_t(m_fifo.size() - m_fifoRead) < frames && round < rounds; ++round) {
        // A stop (here or on the main thread) ends the output at once: nothing more is fed.
        if (!m_running.load())
            break;
        const float* input = m_kind == Kind::Selection ? renderSelectionBlock(block) : renderLiveBlock(block);
        // A slice without input goes on as silence.
        const size_t before = m_fifo.size();
        m_resampler->process(input ? input : m_silence.data(), block, m_fifo);
        float* fresh = m_fifo.data() + before;
        const int64_t made = int64_t(m_fifo.size() - before);
        m_lowPass.process(fresh, made);
        m_lowShelf.process(fresh, made);
        m_limiter->process(fresh, made);
    }
}

void HeterodyneEngine::render(float* out, int64_t frames)
{
    if (frames <= 0)
        return;
    // exchange() clears the flag before the work, so a stop arriving during the reset marks the
    // chain again for the next pull.
    if (m_built && m_chainStale.exchange(false))
        resetChain();
    int64_t available = 0;
    // Stopped: silence at once. A range that ends within this pull gives what it made up to its end.
    if (m_built && m_running.load()) {
        refill(frames);
        available = std::min<int64_t>(frames, int64_t(m_fifo.size() - m_fifoRead));
        std::memcpy(out, m_fifo.data() + m_fifoRead, size_t(available) * sizeof(float));
        m_fifoRead += size_t(available);
    }
    if (available < frames)
        std::memset(out + available, 0, size_t(frames - available) * sizeof(float));
}
