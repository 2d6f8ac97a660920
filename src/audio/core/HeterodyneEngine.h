#pragma once
// HeterodyneEngine: makes ultrasound audible as a heterodyne detector does. Input samples are
// high-pass filtered (50 Hz), multiplied by a table oscillator at `osziFreq`, converted to 44.1 kHz,
// low-pass filtered to the band width, cut below 10 Hz and limited to full scale.
//
// Two kinds share the construction: the player sheet's engine cycles through a copy of the
// selection and reports its position; the live monitor cycles through the newest input block.
//
// Set-up and the sample source change on the main thread while the engine is stopped; render() and
// the renderers run on the audio thread. osziFreq, bandWidth, preGain, loop and running are atomics
// that either side may touch at any time. The callbacks run on the audio thread: post from them.
//
// A stop (a pause, or the end of a range played without loop) silences the output with the next
// pull and clears the 44.1 kHz chain on the audio thread, so that no tone buffered in the converter,
// the filters or the limiter's look-ahead comes out later or at the next start.

#include "audio/core/LiveBlockSource.h"
#include "audio/core/OutputFilters.h"
#include "audio/core/RenderSource.h"
#include "audio/core/StreamingResampler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class HeterodyneEngine : public RenderSource {
public:
    enum class Kind { Selection, Live };
    using Samples = std::shared_ptr<const std::vector<float>>;

    static constexpr int kWaveArraySize = 200000;
    // The selection engine plays any range that holds a sample; a range shorter than a block is
    // read in blocks of its own length.
    static constexpr int64_t kMinimumSamples = 1;
    static constexpr int kBlockFrames = 512; // input samples per renderer call
    static constexpr int kDefaultBandWidth = 3000;

    explicit HeterodyneEngine(Kind kind);
    ~HeterodyneEngine() override;

    Kind kind() const { return m_kind; }

    // The rate the converter takes the input at: the stored rate, or ten times it for recordings
    // kept time-expanded (selection below 192000 Hz, live below 96000 Hz).
    static int64_t converterInputRate(Kind kind, int64_t sampleRate);
    // Table increment per input sample. The oscillator runs at osziFreq ÷ 10 exactly when the
    // converter takes the rate × 10, so that the heard difference is the one in real time.
    static int64_t oscillatorStep(Kind kind, int64_t sampleRate, int64_t osziFreq);

    // --- Set-up (main thread, stopped) -----------------------------------------------------------
    void setSampleRate(int64_t rate) { m_sampleRate = rate; }
    int64_t sampleRate() const { return m_sampleRate; }
    void setSampleCount(int64_t count) { m_sampleCount.store(count); }
    int64_t sampleCount() const { return m_sampleCount.load(); }
    // Selection engine: its copy of the range.
    void setSamples(Samples samples);
    // Live engine: where the newest block comes from (not owned; must outlive the engine).
    void setLiveSource(const LiveBlockSource* source) { m_liveSource = source; }
    // Builds the chain. False, building nothing, without samples (selection), without an input
    // block (live) or with an unusable rate. The read position becomes 0.
    bool setup();
    bool isBuilt() const { return m_built; }

    // --- Controls (any thread) -------------------------------------------------------------------
    void setOsziFreq(int64_t hz) { m_osziFreq.store(hz); }
    int64_t osziFreq() const { return m_osziFreq.load(); }
    void setBandWidth(int hz) { m_bandWidth.store(hz); }
    int bandWidth() const { return m_bandWidth.load(); }
    // Limiter pre-gain in dB; the live engine applies none.
    void setPreGain(double db) { m_preGainDb.store(db); }
    double preGain() const { return m_preGainDb.load(); }
    void setLoop(bool loop) { m_loop.store(loop); }
    void start() { m_running.store(m_built); }
    // The read position stays, so that the next start goes on from there.
    void stop()
    {
        m_running.store(false);
        m_chainStale.store(true);
    }
    bool isRunning() const { return m_running.load(); }

    // Audio thread: a played position (samples from the range start), at most one per 10000
    // samples; and the end of a range played without loop (the engine has stopped itself).
    std::function<void(int64_t)> positionReport;
    std::function<void()> rangeEnded;

    // --- Audio thread ----------------------------------------------------------------------------
    void render(float* out, int64_t frames) override;
    // The next `frames` heterodyned input-rate samples, or null when the input holds too few.
    const float* renderSelectionBlock(int frames);
    const float* renderLiveBlock(int frames);
    // Where the last block started, and the read position (for tests and the position report).
    int64_t lastBlockStart() const { return m_lastBlockStart; }
    int64_t globalCurSample() const { return m_globalCurSample; }

private:
    // Heterodynes `available` input samples and silence after them, `frames` in all, into m_block.
    void mix(const float* in, int available, int frames);
    void refill(int64_t frames);
    // Empties the converter, the filters, the limiter and the output queue (audio thread).
    void resetChain();
    int blockFrames() const;

    const Kind m_kind;
    int64_t m_sampleRate;
    std::atomic<int64_t> m_sampleCount{0};
    std::atomic<Samples> m_samples;
    const LiveBlockSource* m_liveSource = nullptr;
    bool m_built = false;

    std::atomic<int64_t> m_osziFreq{20000};
    std::atomic<int> m_bandWidth{kDefaultBandWidth};
    std::atomic<double> m_preGainDb{24.0};
    std::atomic<bool> m_loop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_chainStale{false}; // set by every stop; the audio thread clears the chain

    // High-pass and oscillator state (audio thread after set-up).
    double m_b0 = 0, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_xmem1 = 0, m_xmem2 = 0, m_ymem1 = 0, m_ymem2 = 0;
    int64_t m_incr = 0;
    std::vector<double> m_sine;
    int64_t m_globalCurSample = 0;
    int64_t m_lastBlockStart = 0;
    int64_t m_lastVisualUpdateAtSample = -100000000;
    std::vector<float> m_block;

    // The 44.1 kHz chain.
    std::unique_ptr<StreamingResampler> m_resampler;
    StreamingBiquad m_lowPass;
    StreamingBiquad m_lowShelf;
    std::unique_ptr<PeakLimiter> m_limiter;
    int m_appliedBandWidth = 0;
    double m_appliedPreGain = 0;
    std::vector<float> m_fifo;
    size_t m_fifoRead = 0;
    std::vector<float> m_silence;
};
