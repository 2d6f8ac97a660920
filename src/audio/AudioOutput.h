#pragma once
// AudioOutput: plays a RenderSource on the default audio output at 44.1 kHz, float, mono. The sink
// pulls from the source on a thread of its own, so rendering never waits for the window.
//
// AudioOutputPort is the seam the player sheet and the live monitor use; tests hand them a fake
// factory that opens no device. Made, started and stopped on the main thread.

#include "audio/core/RenderSource.h"

#include <QString>

#include <functional>
#include <memory>

class AudioOutputPort {
public:
    virtual ~AudioOutputPort() = default;
    // Opens the default output and starts pulling; false when there is no output device or the
    // sink reports an error.
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Why the last start() failed, in words for the user; empty when it did not fail or the
    // output cannot tell.
    virtual QString errorString() const { return {}; }
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutputPort>(RenderSource& source)>;

// Outputs on the default audio device through Qt Multimedia.
AudioOutputFactory defaultAudioOutputFactory();
