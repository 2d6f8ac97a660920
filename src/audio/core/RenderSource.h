#pragma once
// RenderSource: something that fills buffers of 44.1 kHz mono float samples for an audio output.
// render() runs on the output's audio thread; it fills every frame it is asked for (silence when
// there is nothing to play) and never blocks.

#include <cstdint>

class RenderSource {
public:
    static constexpr int kOutputRate = 44100;

    virtual ~RenderSource() = default;
    virtual void render(float* out, int64_t frames) = 0;
};
