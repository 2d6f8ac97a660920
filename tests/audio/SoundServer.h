#pragma once
// A private sound server for the tests that use real audio devices (scripts/test-sound-server): one
// per test process, started before Qt Multimedia's first use and stopped when the process ends.
// Tests that need it call SoundServer::start() in their fixture and skip when it gives false.

#include <QString>

#include <cstdint>
#include <vector>

namespace soundserver {

// Starts the server once (later calls give the first answer) and points PULSE_SERVER at it.
bool start();
// Where the input "sonvexa_mic" reads its samples (float, mono, 192 kHz).
QString inputFifo();
// Puts the input back after a test unloaded it.
void reloadInput();
// Runs a client tool of the server (pactl, paplay, parec) with PULSE_SERVER set; its exit code.
int runTool(const QString& program, const QStringList& arguments, int timeoutMs = 10000);
// Records the monitor of the default output for `seconds`: mono float samples at 44100 Hz.
// The recording runs in the background; call finish() to collect it.
class MonitorRecording {
public:
    MonitorRecording(const QString& source, int rate);
    ~MonitorRecording();
    std::vector<float> finish();

private:
    struct Impl;
    Impl* m_impl;
};
// Feeds `seconds` of a sine at 192 kHz into the input "sonvexa_mic" in the background.
class TonePlayback {
public:
    TonePlayback(double frequencyHz, double seconds);
    ~TonePlayback();

private:
    struct Impl;
    Impl* m_impl;
};

// The frequency of the strongest bin of a power spectrum of `samples` (Hz), DC left out.
double peakFrequency(const std::vector<float>& samples, double rate);

} // namespace soundserver
