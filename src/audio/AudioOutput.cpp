/*
 * Plays a RenderSource through a Qt sink that lives on a thread of its own. start() checks the
 * default device and the format on the caller's thread, then builds the pull device and the sink
 * inside AudioThread::run(). From then on the sink reads the pull device, whose readData() lets
 * the source render straight into the sink's buffer. stop() halts the sink on its own thread
 * before that thread ends; the destructor calls it, so the source has to outlive the output.
 */
#include "audio/AudioOutput.h"

#include "audio/AudioThread.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <cstring>

namespace {

// The pull device the sink reads: every read renders as many frames as the sink asks for.
class RenderDevice : public QIODevice {
public:
    RenderDevice(RenderSource& source, QObject* parent)
        : QIODevice(parent)
        , m_source(source)
    {
    }
    bool isSequential() const override { return true; }
    // A steady second of mono float sound, 44100 × 4 = 176400 bytes, is reported on top of the
    // base count, so the source never looks exhausted.
    qint64 bytesAvailable() const override { return 44100 * 4 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // One float is one frame because the format is mono. Only whole frames are rendered: a
        // maxSize of 10 gives 2 frames and returns 8.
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
        m_error.clear();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            m_error = tr("No audio output device was found.");
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(RenderSource::kOutputRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            m_error = tr("The audio output “%1” cannot play 44.1 kHz mono sound.").arg(device.description());
            return false;
        }

        m_thread = std::make_unique<AudioThread>(QStringLiteral("audio output"));
        bool ok = false;
        // run() blocks until the work is done, which is why ok can be captured by reference.
        m_thread->run([this, device, format, &ok] {
            auto* io = new RenderDevice(m_source, m_thread->context());
            io->open(QIODevice::ReadOnly);
            m_sink = new QAudioSink(device, format, m_thread->context());
            // The duration is in microseconds: 0.1 s at 44100 Hz is 4410 frames, or 17640 bytes.
            m_sink->setBufferSize(format.bytesForDuration(100000));
            m_sink->start(io);
            ok = m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
        });
        if (!ok) {
            // Drops the half-built sink with its thread, so m_thread is null again and the next
            // start() begins afresh.
            stop();
            m_error = tr("The audio output “%1” could not be started.").arg(device.description());
        }
        return ok;
    }

    QString errorString() const override { return m_error; }

    void stop() override
    {
        if (!m_thread)
            return;
        m_thread->run([this] {
            if (m_sink)
                m_sink->stop();
        });
        m_thread.reset();
        m_sink = nullptr;
    }

private:
    static QString tr(const char* text) { return QCoreApplication::translate("AudioOutput", text); }

    RenderSource& m_source;
    QString m_error;
    std::unique_ptr<AudioThread> m_thread;
    QAudioSink* m_sink = nullptr; // a child of the thread's context
};

} // namespace

AudioOutputFactory defaultAudioOutputFactory()
{
    return [](RenderSource& source) -> std::unique_ptr<AudioOutputPort> {
        return std::make_unique<QtAudioOutput>(source);
    };
}
