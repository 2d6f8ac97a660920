#pragma once
// LiveInputBackend: the audio input the live engine listens to. open() starts delivering blocks of
// channel 0 as floats on the backend's own thread; failed() is called (any thread) when the device
// fails or vanishes while open. Opened and closed on the main thread.

#include <cstdint>
#include <functional>
#include <memory>

class LiveInputBackend {
public:
    using FramesHandler = std::function<void(const float* samples, int64_t frames)>;
    using FailureHandler = std::function<void()>;
    static constexpr int64_t kBlockFrames = 8192;

    virtual ~LiveInputBackend() = default;
    virtual bool open(uint32_t deviceID, int sampleRate, FramesHandler frames, FailureHandler failed) = 0;
    virtual void close() = 0;
    // The rate the open input really delivers, Hz.
    virtual int deliveredRate() const = 0;
};

// Qt Multimedia input: QAudioSource in push mode on a worker thread, re-blocked to 8192 frames.
std::unique_ptr<LiveInputBackend> makeQtLiveInput();
