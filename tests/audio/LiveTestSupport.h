#pragma once
// Stand-ins for the live input's hardware: an enumerator with fixed devices and an input the test
// feeds itself.

#include "audio/AudioOutput.h"
#include "audio/LiveInput.h"
#include "audio/core/AudioDevices.h"

#include <functional>
#include <memory>
#include <vector>

namespace livetest {

struct FakeEnumerator : AudioDeviceEnumerator {
    std::vector<Device> list;
    uint32_t defaultInput = 0;
    // What the window asked to run when devices come or go; the test runs it after changing `list`.
    mutable std::function<void()> changed;
    std::vector<Device> devices() const override { return list; }
    uint32_t defaultInputDevice() const override { return defaultInput; }
    void watchDevices(QObject*, std::function<void()> f) const override { changed = std::move(f); }
};

// Opens when `openable`; the test delivers blocks through `frames` and failures through `failed`.
struct FakeInput : LiveInputBackend {
    bool openable = true;
    int rate = 0;
    int opens = 0;
    FramesHandler frames;
    FailureHandler failed;
    bool open(uint32_t, int sampleRate, FramesHandler f, FailureHandler fail) override
    {
        if (!openable)
            return false;
        ++opens;
        rate = sampleRate;
        frames = std::move(f);
        failed = std::move(fail);
        return true;
    }
    void close() override { frames = nullptr; }
    int deliveredRate() const override { return rate; }
    // Delivers `blocks` blocks of 8192 samples of `signal` (cycled), as the input thread would.
    void deliver(const std::vector<float>& signal, int blocks, int64_t* offset = nullptr)
    {
        int64_t at = offset ? *offset : 0;
        std::vector<float> block(static_cast<size_t>(LiveInputBackend::kBlockFrames));
        for (int b = 0; b < blocks && frames; ++b) {
            for (auto& x : block)
                x = signal.empty() ? 0.0f : signal[size_t(at++ % int64_t(signal.size()))];
            frames(block.data(), kBlockFrames);
        }
        if (offset)
            *offset = at;
    }
};

struct CountingOutput : AudioOutputPort {
    bool start() override { return true; }
    void stop() override {}
};

inline AudioOutputFactory countingOutputs(int* made)
{
    return [made](RenderSource&) {
        ++*made;
        return std::unique_ptr<AudioOutputPort>(std::make_unique<CountingOutput>());
    };
}

} // namespace livetest
