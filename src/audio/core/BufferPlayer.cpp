/*
 * Plays a shared sample buffer by stepping a fractional position by the play rate and
 * interpolating between neighbouring samples. The controls set atomics that render() reads, and
 * render() hands position and power back the same way. A missing buffer counts as zero frames and
 * gives silence.
 */
#include "audio/core/BufferPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

BufferPlayer::BufferPlayer(Samples samples)
    : m_samples(std::move(samples))
{
}

void BufferPlayer::setCurrentTime(double seconds)
{
    // NaN would pass through std::clamp unchanged and reach the read index.
    if (!std::isfinite(seconds))
        seconds = 0;
    m_position.store(std::clamp(seconds * kOutputRate, 0.0, double(frameCount())));
}

void BufferPlayer::render(float* out, int64_t frames)
{
    if (frames <= 0)
        return;
    std::memset(out, 0, size_t(frames) * sizeof(float));
    const int64_t count = frameCount();
    if (!m_playing.load() || count == 0) {
        m_power.store(-160.0f);
        return;
    }
    const std::vector<float>& data = *m_samples;
    const float volume = std::clamp(m_volume.load(), 0.0f, 1.0f);
    double rate = m_rate.load();
    if (!std::isfinite(rate) || rate <= 0)
        rate = 1.0;
    double pos = m_position.load();
    double energy = 0;
    bool ended = false;
    for (int64_t i = 0; i < frames; ++i) {
        if (pos >= double(count)) {
            if (m_loops.load() != 0) {
                // The overshoot is kept: in 100 frames, position 101.5 goes on at 1.5.
                pos = std::fmod(pos, double(count));
            } else {
                ended = true;
                break;
            }
        }
        const int64_t index = int64_t(pos);
        const double frac = pos - double(index);
        const float a = data[size_t(index)];
        const float b = index + 1 < count ? data[size_t(index + 1)] : a;
        const float v = float(a + (b - a) * frac) * volume;
        out[i] = v;
        energy += double(v) * v;
        pos += rate;
    }
    m_power.store(energy > 0 ? float(10.0 * std::log10(energy / double(frames))) : -160.0f);
    if (ended) {
        // The player is rewound before the callback, so a play() or seek made in `finished` is not
        // overwritten.
        m_playing.store(false);
        m_position.store(0.0);
        if (finished)
            finished();
    } else {
        m_position.store(pos);
    }
}
