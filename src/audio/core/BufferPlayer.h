#pragma once
// BufferPlayer: plays a buffer of 44.1 kHz samples with volume, loop, play rate, current time and a
// level meter: the player of the time-expansion and real-time modes. A play rate other than 1 reads
// the buffer faster or slower (speed and pitch change together).
//
// The main thread sets the buffer before the player is handed to an output and controls it through
// atomics; render() runs on the audio thread. A test may call render() itself as its clock.

#include "audio/core/RenderSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BufferPlayer : public RenderSource {
public:
    using Samples = std::shared_ptr<const std::vector<float>>;

    explicit BufferPlayer(Samples samples);

    int64_t frameCount() const { return m_samples ? int64_t(m_samples->size()) : 0; }
    double duration() const { return double(frameCount()) / kOutputRate; }

    void play() { m_playing.store(true); }
    void pause() { m_playing.store(false); }
    bool isPlaying() const { return m_playing.load(); }
    // Seconds from the start of the buffer.
    double currentTime() const { return m_position.load() / kOutputRate; }
    void setCurrentTime(double seconds);
    void setVolume(float volume) { m_volume.store(volume); }
    float volume() const { return m_volume.load(); }
    // −1 plays endlessly, 0 once.
    void setNumberOfLoops(int loops) { m_loops.store(loops); }
    int numberOfLoops() const { return m_loops.load(); }
    void setRate(double rate) { m_rate.store(rate); }
    double rate() const { return m_rate.load(); }
    // Average power of the last rendered block, dB (−160 for silence).
    float averagePower() const { return m_power.load(); }

    // Audio thread: the end of the buffer was reached without looping (the player has paused and
    // stands at the start again).
    std::function<void()> finished;

    void render(float* out, int64_t frames) override;

private:
    Samples m_samples;
    std::atomic<double> m_position{0.0}; // frames, fractional when the rate is not 1
    std::atomic<bool> m_playing{false};
    std::atomic<float> m_volume{0.5f};
    std::atomic<int> m_loops{0};
    std::atomic<double> m_rate{1.0};
    std::atomic<float> m_power{-160.0f};
};
