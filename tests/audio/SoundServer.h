#pragma once
// A private sound server for the tests that use real audio devices (scripts/test-sound-server).
//
// The daemon: one per test process, in a runtime folder of its own, started before Qt Multimedia's
// first use (Qt connects to one server per process) and stopped when the process ends; CTest runs
// every test in a process of its own, so there every test has a server of its own.
// The devices: every test loads its own output (a null sink, the default output) and its own input
// (a pipe source, the default input) under names no other test uses, and unloads them at its end, so
// that nothing a test does to its devices reaches another one. Readiness is waited for by asking the
// server and Qt's device list, never by sleeping.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace soundserver {

// Starts the daemon once per process (later calls give the first answer), points PULSE_SERVER at it
// and waits until it answers.
bool start();
// Runs a client tool of the server (pactl, paplay, parec) with PULSE_SERVER set; its exit code, or
// −1 when it did not finish in time. `output` receives what it printed.
int runTool(const QString& program, const QStringList& arguments, int timeoutMs = 20000, QByteArray* output = nullptr);

// One test's devices on the process's server.
class TestDevices {
public:
    // Loads the output (44100 Hz, float, mono) and the input (`inputRate`, float, mono) and waits
    // until Qt lists both and, with `asDefault`, takes each as the default of its kind (Qt follows
    // no change of default: a test's second devices are listed only). ready() tells whether all
    // that worked.
    explicit TestDevices(int inputRate = 192000, bool asDefault = true);
    ~TestDevices();
    TestDevices(const TestDevices&) = delete;
    TestDevices& operator=(const TestDevices&) = delete;

    bool ready() const { return m_ready; }
    QString output() const { return m_output; }
    QString outputMonitor() const { return m_output + QStringLiteral(".monitor"); }
    QString input() const { return m_input; }
    int inputRate() const { return m_inputRate; }
    // Where the input reads its samples (float, mono, at the input's rate).
    QString inputFifo() const { return m_fifo; }
    // Makes the input vanish, as an unplugged device does; true when the server removed it.
    bool unloadInput();

private:
    bool load(const QStringList& arguments, int& module);
    bool waitForQt() const;

    QString m_output;
    QString m_input;
    QString m_fifo;
    int m_inputRate;
    bool m_asDefault;
    int m_outputModule = -1;
    int m_inputModule = -1;
    bool m_ready = false;
};

// Records a source of the server in the background: mono float samples at `rate`. Starts once the
// first samples arrive; call finish() to collect them.
class MonitorRecording {
public:
    MonitorRecording(const QString& source, int rate);
    ~MonitorRecording();
    std::vector<float> finish();

private:
    struct Impl;
    Impl* m_impl;
};

// Feeds `seconds` of a sine into a test's input in the background, in real time.
class TonePlayback {
public:
    TonePlayback(const TestDevices& devices, double frequencyHz, double seconds);
    ~TonePlayback();

private:
    struct Impl;
    Impl* m_impl;
};

// The frequency of the strongest bin of a power spectrum of `samples` (Hz), DC left out.
double peakFrequency(const std::vector<float>& samples, double rate);

} // namespace soundserver
