/*
 * Carries live input along two paths. On the input thread receiveFrames copies each block, gives
 * it to the client and the queue, and retunes the monitor. On the main thread the timer's tick
 * chooses a stretch of the queue and starts a job that renders it, and workerFinished hands the
 * image to the client. Clients call setupEngine before start, since it empties the queue and
 * checks the device and rate.
 */
#include "audio/AudioManager.h"

#include "audio/HeterodynePlayer.h"
#include "sound/Checked.h"
#include "sound/FFTAnalyzerRecording.h"

#include <QPointer>

AudioManager& AudioManager::shared()
{
    // Allocated once and not deleted, so the destructor does not run for this instance at program
    // exit.
    static AudioManager* instance = new AudioManager(makeQtLiveInput(), defaultAudioOutputFactory());
    return *instance;
}

AudioManager::AudioManager(std::unique_ptr<LiveInputBackend> input, AudioOutputFactory outputFactory, QObject* parent)
    : QObject(parent)
    , m_input(std::move(input))
    , m_outputFactory(std::move(outputFactory))
{
    connect(&m_sonagramTimer, &QTimer::timeout, this, &AudioManager::tick);
}

AudioManager::~AudioManager()
{
    if (m_input)
        m_input->close();
    // Cleared before the monitor is destroyed, so that a later load in receiveFrames finds null.
    m_monitor.store(nullptr);
    m_heterodyne.reset();
    m_sonagramJob.cancel();
    m_jobs.waitForAll();
}

bool AudioManager::setupEngine()
{
    if (m_input)
        m_input->close();
    if (!inputDeviceID || !m_input)
        return false;
    // Written as a negation so that NaN is refused too.
    if (!(m_currentSamplerate.load() >= 1.0)) // no rate offered, or a title that is no number
        return false;
    m_queue->reset();
    // An image on its way was made from the queue just emptied.
    m_sonagramJob.cancel();
    return true;
}

bool AudioManager::start()
{
    if (!m_input || !inputDeviceID || !m_queue->exists())
        return false;
    m_isRunning = true;
    QPointer<AudioManager> self(this);
    const bool opened = m_input->open(
        *inputDeviceID, sonvexa::checkedInt<int>(m_currentSamplerate.load()),
        [this](const float* samples, int64_t frames) { receiveFrames(samples, frames); },
        [self] {
            // Queued, so that stop() does not close the input from inside the backend's own
            // callback.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    // A report that arrives after stop() or after a failed open is dropped here.
                    if (!self || !self->m_isRunning)
                        return;
                    self->stop();
                    emit self->inputFailed();
                },
                Qt::QueuedConnection);
        });
    if (!opened) {
        qInfo("Couldn't start engine: the input device could not be opened");
        m_isRunning = false;
        return false;
    }
    // The queue limit and the sonagram window follow this rate; a backend that reports 0 leaves
    // the requested one.
    if (m_input->deliveredRate() > 0)
        m_currentSamplerate.store(m_input->deliveredRate());
    qInfo("Audio engine running");
    m_sonagramTimer.start(int(liveSonaInterval * 1000));
    return true;
}

void AudioManager::stop()
{
    if (m_input)
        m_input->close();
    m_sonagramTimer.stop();
    m_isRunning = false;
    qInfo("Audio engine stopped");
}

void AudioManager::receiveFrames(const float* samples, int64_t frames)
{
    if (frames <= 0)
        return;
    // The tap and the queue share this one copy, so neither depends on the caller's buffer after
    // the return.
    auto block = std::make_shared<const std::vector<float>>(samples, samples + frames);
    if (tapAction)
        tapAction(block);
    // At 48000 Hz and 2 s the limit is 96,000 samples.
    const int64_t limit = int64_t(soundQueueLengthSeconds) * sonvexa::checkedInt<int64_t>(m_currentSamplerate.load());
    m_queue->append(block, limit);
    m_globalSampleCount += frames;
    // Set with every block, so a new frequency takes effect when the next one arrives.
    if (HeterodynePlayer* monitor = m_monitor.load())
        monitor->setOsziFreq(sonvexa::checkedInt<int64_t>(m_heterodyneFreq.load()));
}

void AudioManager::tick()
{
    if (!m_queue->exists())
        return;
    const auto window = LiveSampleQueue::tickWindow(m_queue->size(), timespan, m_currentSamplerate.load(), sonaWidth,
                                                    fftSize);
    if (!window)
        return;
    if (m_sonagramJob.isRunning())
        return;
    // The window and FFT size are captured by value and the queue by shared pointer, so the worker
    // reads none of the manager's fields.
    m_sonagramJob.start<QImage>(
        [queue = std::shared_ptr<const LiveSampleQueue>(m_queue), window = *window, size = fftSize](
            const DocumentJobs::CancelFlag&) {
            const std::vector<float> copy = queue->copy();
            // A new set-up may have emptied the queue since the tick: never read past the copy.
            if (int64_t(copy.size()) < window.start + window.length)
                return QImage();
            return FFTAnalyzerRecording::shared().liveSonagram(
                std::span<const float>(copy.data() + window.start, size_t(window.length)), 0, window.length, size, 6,
                window.overlap);
        },
        [this](const QImage& image) { workerFinished(image); });
}

void AudioManager::workerFinished(const QImage& image)
{
    // A null image, as from a queue that was emptied meanwhile, is not passed on.
    if (!image.isNull() && sonaAction)
        sonaAction(image);
}

void AudioManager::toggleHeterodyne()
{
    if (!m_heterodyne) {
        auto monitor = std::make_unique<HeterodynePlayer>(*this, m_outputFactory);
        monitor->setSampleRate(sonvexa::checkedInt<int64_t>(m_currentSamplerate.load()));
        const Block last = m_queue->newestBlock();
        monitor->setSampleCount(last ? int64_t(last->size()) : 0);
        monitor->setOsziFreq(sonvexa::checkedInt<int64_t>(m_heterodyneFreq.load()));
        if (!monitor->setupGraph())
            return; // dropped; the next toggle tries again
        m_heterodyne = std::move(monitor);
        // Published only once the graph stands, so the input thread does not see a half-built
        // monitor.
        m_monitor.store(m_heterodyne.get());
    }
    m_heterodyne->togglePlayback();
}
