#pragma once
// HeterodynePlayer: the live heterodyne monitor of the recorder: the live kind of the heterodyne
// engine, fed with the newest input block, on the default output. Owned by AudioManager; made,
// toggled and destroyed on the main thread; osziFreq is an atomic the input thread writes.

#include "audio/AudioOutput.h"
#include "audio/core/HeterodyneEngine.h"

#include <memory>

class HeterodynePlayer {
public:
    HeterodynePlayer(const LiveBlockSource& source, AudioOutputFactory outputFactory);
    ~HeterodynePlayer();

    HeterodyneEngine& engine() { return m_engine; }
    void setSampleRate(int64_t rate) { m_engine.setSampleRate(rate); }
    void setSampleCount(int64_t count) { m_engine.setSampleCount(count); }
    void setOsziFreq(int64_t hz) { m_engine.setOsziFreq(hz); }

    // Builds the engine and opens the output; false when there is no input block yet or no output.
    bool setupGraph();
    // Starts or stops the monitor; nothing without a graph.
    void togglePlayback();
    bool isPlaying() const { return m_engine.isRunning(); }

private:
    HeterodyneEngine m_engine;
    AudioOutputFactory m_outputFactory;
    std::unique_ptr<AudioOutputPort> m_output;
};
