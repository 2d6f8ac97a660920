/*
 * Captures one input device as mono float blocks. open() builds a Qt source and a write-only sink
 * on a worker thread; the source writes into the sink, and consume() turns the bytes into floats
 * of channel 0 and gathers them into blocks for the frames handler. Three checks watch for a lost
 * device: the source's state, a watchdog on the worker thread and a poll of the device list on the
 * main thread. They all end in fail(), which reports once per open(). close() takes everything
 * down and also runs before each new open().
 */
#include "audio/LiveInput.h"

#include "audio/AudioThread.h"
#include "audio/QtAudioDevices.h"

#include <QAudioFormat>
#include <QElapsedTimer>
#include <QTimer>
#include <QAudioSource>
#include <QIODevice>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The sink the source writes into: every write is handed on as samples.
class SampleSink : public QIODevice {
public:
    SampleSink(std::function<void(const char*, qint64)> write, QObject* parent)
        : QIODevice(parent)
        , m_write(std::move(write))
    {
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_write(data, size);
        return size;
    }

private:
    std::function<void(const char*, qint64)> m_write;
};

class QtLiveInput : public LiveInputBackend {
public:
    ~QtLiveInput() override { close(); }

    bool open(uint32_t deviceID, int sampleRate, FramesHandler frames, FailureHandler failed) override
    {
        // The former input has to be gone before the handlers are replaced below, because its
        // thread uses them.
        close();
        const QAudioDevice device = QtAudioDeviceEnumerator::inputDevice(deviceID);
        if (device.isNull() || sampleRate <= 0)
            return false;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        // Cleared before the thread starts, so that a failure during this opening can be reported.
        m_failedOnce.store(false);
        m_frames = std::move(frames);
        m_failed = std::move(failed);
        m_thread = std::make_unique<AudioThread>(QStringLiteral("audio input"));
        m_context = m_thread->context();
        bool ok = false;
        m_thread->run([this, device, format, &ok] { ok = startOnThread(device, format); });
        if (!ok) {
            close();
            return false;
        }
        // The sound server moves the stream of a removed device to another one without a word, and
        // the list does not always announce its changes: it is looked at twice a second.
        m_devicePoll = std::make_unique<QTimer>();
        // Runs on the thread that called open(), so the failure handler can be called from there
        // as well as from the input thread.
        QObject::connect(m_devicePoll.get(), &QTimer::timeout, m_devicePoll.get(), [this, deviceID] {
            if (QtAudioDeviceEnumerator::inputDevice(deviceID).isNull())
                fail();
        });
        m_devicePoll->start(500);
        return true;
    }

    void close() override
    {
        // The poll goes first and also when there is no thread, so it cannot report a device that
        // is being closed.
        m_devicePoll.reset();
        if (!m_thread)
            return;
        m_thread->run([this] {
            if (m_source)
                m_source->stop();
        });
        m_thread.reset(); // the source and its sink go with the thread's context
        // The context has deleted these objects by now; the pointers are cleared so that a second
        // close() or a new open() does not meet them.
        m_source = nullptr;
        m_sink = nullptr;
        m_context = nullptr;
        // A block not yet full is dropped rather than put in front of the next input's samples.
        m_pending.clear();
    }

    int deliveredRate() const override { return m_deliveredRate.load(); }

private:
    bool startOnThread(const QAudioDevice& device, const QAudioFormat& format)
    {
        m_source = new QAudioSource(device, format, m_context);
        // 200000 microseconds: at 48000 Hz that is 9600 frames, or 38400 bytes of mono float.
        m_source->setBufferSize(format.bytesForDuration(200000));
        // The source writes into our device as data comes, on this thread.
        m_sink = new SampleSink([this](const char* data, qint64 size) { consume(data, size); }, m_context);
        m_sink->open(QIODevice::WriteOnly);
        m_source->start(m_sink);
        if (m_source->error() != QAudio::NoError)
            return false;
        // What the source reports counts from here, not what was asked for. The rate is atomic
        // because deliveredRate() can be called from another thread.
        m_deliveredRate.store(m_source->format().sampleRate());
        m_channels = std::max(1, m_source->format().channelCount());
        m_floats = m_source->format().sampleFormat() == QAudioFormat::Float;
        QObject::connect(m_source, &QAudioSource::stateChanged, m_context, [this](QAudio::State state) {
            // A stop without an error is not reported from here.
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
                fail();
        });
        // A removed device does not always say so: an input that has delivered nothing for a while
        // has failed.
        m_lastData.start();
        auto* watchdog = new QTimer(m_context);
        // With a look every 250 ms, silence of the device is noticed roughly 2.5 to 2.75 s after
        // its last data.
        QObject::connect(watchdog, &QTimer::timeout, m_context, [this] {
            if (m_lastData.elapsed() > kSilentMs
                || (m_source && (m_source->error() != QAudio::NoError || m_source->state() == QAudio::StoppedState)))
                fail();
        });
        watchdog->start(250);
        return true;
    }

    void consume(const char* data, qint64 size)
    {
        if (size > 0)
            m_lastData.restart();
        const int bytesPerSample = m_floats ? 4 : 2;
        // Stereo in 16 bits has 4 bytes per frame, so 4096 bytes are 1024 frames.
        const int64_t frames = size / (bytesPerSample * m_channels);
        for (int64_t i = 0; i < frames; ++i) {
            const char* at = data + i * bytesPerSample * m_channels; // channel 0
            float value;
            if (m_floats) {
                std::memcpy(&value, at, 4);
            } else {
                int16_t s;
                std::memcpy(&s, at, 2);
                // Brings 16-bit samples into the range of the float format: -32768 becomes -1.0
                // and 16384 becomes 0.5.
                value = float(s) / 32768.0f;
            }
            m_pending.push_back(value);
            // Writes come in any size. After two writes of 5000 frames one block of 8192 has gone
            // out and 1808 frames wait for the next write.
            if (int64_t(m_pending.size()) == kBlockFrames) {
                m_frames(m_pending.data(), kBlockFrames);
                m_pending.clear();
            }
        }
    }

    void fail()
    {
        // The exchange lets one caller through even when the poll and the input thread find the
        // failure at the same time.
        if (!m_failedOnce.exchange(true) && m_failed)
            m_failed();
    }

    static constexpr qint64 kSilentMs = 2500;

    std::unique_ptr<AudioThread> m_thread;
    QElapsedTimer m_lastData;
    std::unique_ptr<QTimer> m_devicePoll; // main thread
    QObject* m_context = nullptr;
    QAudioSource* m_source = nullptr;
    SampleSink* m_sink = nullptr;
    FramesHandler m_frames;
    FailureHandler m_failed;
    std::vector<float> m_pending;
    std::atomic<int> m_deliveredRate{0};
    std::atomic<bool> m_failedOnce{false};
    int m_channels = 1;
    bool m_floats = true;
};

} // namespace

std::unique_ptr<LiveInputBackend> makeQtLiveInput()
{
    return std::make_unique<QtLiveInput>();
}
