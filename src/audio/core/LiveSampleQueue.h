#pragma once
// LiveSampleQueue: the newest input samples of the live input, oldest first, trimmed to a number of
// seconds, and the newest block as a whole. The input thread appends; the sonagram workers and the
// recorder copy; one lock guards the queue. The newest block is swapped atomically, so the heterodyne
// monitor's audio thread takes it without the lock.

#include "audio/core/LiveBlockSource.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class LiveSampleQueue : public LiveBlockSource {
public:
    // The window one live-sonagram tick hands its worker: start in the queue copy, length, overlap.
    struct Window {
        int64_t start = 0;
        int64_t length = 0;
        float overlap = 0;
    };

    // Empties the queue (a new set-up); the newest block stays until the next one arrives.
    void reset();
    bool exists() const { return m_exists.load(); }
    // Input thread: makes `block` the newest block, appends it, trims to `limit` samples.
    void append(Block block, int64_t limit);
    Block newestBlock() const override { return m_last.load(); }
    int64_t size() const;
    // The whole queue as one array, oldest first.
    std::vector<float> copy() const;

    // The overlap of a tick: (1 − hop ÷ fftSize) × 0.9 with hop = n ÷ sonaWidth, 0.05 when negative.
    static float overlap(int64_t n, double sonaWidth, int fftSize);
    // The window of a tick over a queue of `queued` samples; none when it holds fewer than fftSize.
    static std::optional<Window> tickWindow(int64_t queued, double timespan, double samplerate, double sonaWidth,
                                            int fftSize);

private:
    mutable std::mutex m_mutex;
    std::deque<float> m_queue;
    std::atomic<bool> m_exists{false};
    std::atomic<Block> m_last;
};
