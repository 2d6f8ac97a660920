#pragma once
// AudioManager: the one live-input engine. It opens an input device, keeps the last 2 s of samples
// and the newest block (LiveSampleQueue), hands every block to its client (tapAction, on the input
// thread), renders a live sonagram of the last second every 0.2 s as a background job and hands the
// image to its client on the main thread (sonaAction), and switches the heterodyne monitor. A tick
// that comes while the previous image is still being made is skipped, so a slow machine shows
// fewer images rather than falling behind.
//
// The program uses shared(); tests make their own with a fake input. Client calls, the tick and the
// image action run on the main thread; the input thread only appends. heterodyneFreq and
// currentSamplerate are atomics read by the input thread and the workers.

#include "audio/AudioOutput.h"
#include "audio/LiveInput.h"
#include "audio/core/AudioDevices.h"
#include "audio/core/LiveSampleQueue.h"
#include "framework/core/DocumentJobs.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class HeterodynePlayer;

class AudioManager : public QObject, public LiveBlockSource {
    Q_OBJECT
public:
    using TapAction = std::function<void(const Block& samples)>;
    using SonaAction = std::function<void(const QImage& image)>;

    static AudioManager& shared();
    // The sample rates a device offers (see AudioDevices::availableSampleRates).
    static std::vector<double> availableSampleRates(const AudioDeviceEnumerator& devices, uint32_t deviceID)
    {
        return AudioDevices::availableSampleRates(devices, deviceID);
    }
    AudioManager(std::unique_ptr<LiveInputBackend> input, AudioOutputFactory outputFactory,
                 QObject* parent = nullptr);
    ~AudioManager() override;

    // Fields the client sets before setupEngine.
    double timespan = 1.0;          // s of sound in the live sonagram
    double liveSonaInterval = 0.2;  // s between live sonagrams
    int fftSize = 512;
    int soundQueueLengthSeconds = 2;
    double sonaWidth = 512;         // wanted image columns
    std::optional<uint32_t> inputDeviceID;
    TapAction tapAction;            // input thread
    SonaAction sonaAction;          // main thread

    double currentSamplerate() const { return m_currentSamplerate.load(); }
    void setCurrentSamplerate(double rate) { m_currentSamplerate.store(rate); }
    double heterodyneFreq() const { return m_heterodyneFreq.load(); }
    void setHeterodyneFreq(double hz) { m_heterodyneFreq.store(hz); }
    bool isRunning() const { return m_isRunning; }
    int64_t globalSampleCount() const { return m_globalSampleCount.load(); }
    LiveSampleQueue& soundQueue() { return *m_queue; }
    Block newestBlock() const override { return m_queue->newestBlock(); }
    HeterodynePlayer* heterodyne() const { return m_heterodyne.get(); }

    // Stops the input, empties the queue; false without a device or with rate 0.
    bool setupEngine();
    // Opens the device and starts the sonagram timer; false (idle) when the input cannot be opened.
    // The rate becomes the one the input really delivers.
    bool start();
    void stop();
    // Makes the monitor on first use (dropped again when it cannot be built) and switches it.
    void toggleHeterodyne();

    // Input thread: one block of channel 0 (backends and tests call it).
    void receiveFrames(const float* samples, int64_t frames);
    // One live sonagram tick (the timer's; public for tests).
    void tick();
    // Waits for the sonagram workers (tests and tear-down).
    void waitForWorkers() { m_jobs.waitForAll(); }

signals:
    // The open input failed or vanished (main thread); the engine has stopped.
    void inputFailed();

private:
    void workerFinished(const QImage& image);

    std::unique_ptr<LiveInputBackend> m_input;
    AudioOutputFactory m_outputFactory;
    // Shared with the sonagram job, which copies it on its thread.
    std::shared_ptr<LiveSampleQueue> m_queue = std::make_shared<LiveSampleQueue>();
    std::atomic<double> m_currentSamplerate{48000};
    std::atomic<double> m_heterodyneFreq{20000};
    std::atomic<int64_t> m_globalSampleCount{0};
    bool m_isRunning = false;
    QTimer m_sonagramTimer;
    DocumentJobs m_jobs {nullptr, 1};
    DocumentJobs::Slot m_sonagramJob {m_jobs};
    std::unique_ptr<HeterodynePlayer> m_heterodyne;
    std::atomic<HeterodynePlayer*> m_monitor{nullptr}; // what the input thread tunes
};
