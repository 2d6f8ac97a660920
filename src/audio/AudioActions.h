#pragma once
// Registers playback and recording with the program: the sound window's Play command and the
// Window ▸ Recorder opener, whose one recorder window lives as long as the program and turns each
// recording into a new untitled document with its window. Called once at start-up, before the
// first window opens.

#include "audio/AudioOutput.h"

#include <functional>
#include <memory>

class AudioDeviceEnumerator;
class AudioManager;
class QZAudioRecorder;

namespace audioactions {

// What the commands use of the machine; empty members take the real devices. Tests hand fakes.
struct AudioServices {
    std::function<AudioManager&()> audioManager;
    std::function<std::unique_ptr<AudioDeviceEnumerator>()> makeDeviceEnumerator;
    AudioOutputFactory playerOutputs;
};

void registerAudioActions(AudioServices services = {});

// Window ▸ Recorder: makes the recorder on first use and shows it.
void showRecorder();
// The recorder window, null before its first showing.
QZAudioRecorder* recorder();
// Drops the recorder and its device list (tests, before their fake services go).
void releaseRecorder();

} // namespace audioactions
