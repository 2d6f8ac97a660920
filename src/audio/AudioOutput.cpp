#include "audio/AudioOutput.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <cstring>

namespace {

// The pull device the sink reads: every read renders as many frames as the sink asks for.
class RenderDevice : public QIODevice {
public:
    explicit RenderDevice(RenderSource& source)
        : m_source(source)
    {
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 44100 * 4 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frames = maxSize / qint64(sizeof(float));
        if (frames <= 0)
            return 0;
        m_source.render(reinterpret_cast<float*>(data), frames);
        return frames * qint64(sizeof(float));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    RenderSource& m_source;
};

class QtAudioOutput : public AudioOutputPort {
public:
    explicit QtAudioOutput(RenderSource& source)
        : m_source(source)
    {
    }
    ~QtAudioOutput() override { stop(); }

    bool start() override
    {
        if (m_thread)
            return true;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(RenderSource::kOutputRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format))
            return false;

        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("audio output"));
        m_thread->start(QThread::TimeCriticalPriority);
        m_context = new QObject;
        m_context->moveToThread(m_thread.get());
        bool ok = false;
        QMetaObject::invokeMethod(
            m_context,
            [this, device, format, &ok] {
                m_device = new RenderDevice(m_source);
                m_device->open(QIODevice::ReadOnly);
                m_sink = new QAudioSink(device, format);
                m_sink->setBufferSize(format.bytesForDuration(100000));
                m_sink->start(m_device);
                ok = m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
            },
            Qt::BlockingQueuedConnection);
        if (!ok)
            stop();
        return ok;
    }

    void stop() override
    {
        if (!m_thread)
            return;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                if (m_sink)
                    m_sink->stop();
                delete m_sink;
                delete m_device;
                m_sink = nullptr;
                m_device = nullptr;
                delete m_context;
                m_context = nullptr;
            },
            Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }

private:
    RenderSource& m_source;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;
    QAudioSink* m_sink = nullptr;
    RenderDevice* m_device = nullptr;
};

} // namespace

AudioOutputFactory defaultAudioOutputFactory()
{
    return [](RenderSource& source) -> std::unique_ptr<AudioOutputPort> {
        return std::make_unique<QtAudioOutput>(source);
    };
}
