#include "SoundServer.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace soundserver {
namespace {

QString scriptPath()
{
    return QStringLiteral(SONVEXA_TEST_DATA "/../../scripts/test-sound-server");
}

struct Server {
    bool started = false;
    bool ok = false;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> process;
};

Server& server()
{
    static Server s;
    return s;
}

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
    return env;
}

} // namespace

bool start()
{
    Server& s = server();
    if (s.started)
        return s.ok;
    s.started = true;
    // A short path: the socket name must fit a Unix socket address.
    s.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/svxsnd-XXXXXX"));
    if (!s.dir->isValid() || !QFile::exists(scriptPath()))
        return false;
    s.process = std::make_unique<QProcess>();
    s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s.process->start(QStringLiteral("bash"),
                     {scriptPath(), s.dir->path(), QString::number(QCoreApplication::applicationPid())});
    if (!s.process->waitForStarted(5000))
        return false;
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(s.dir->path()) + "/native");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (QFile::exists(s.dir->path() + QStringLiteral("/native"))
            && runTool(QStringLiteral("pactl"), {QStringLiteral("info")}, 3000) == 0) {
            s.ok = true;
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

int runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

struct MonitorRecording::Impl {
    QTemporaryDir dir;
    QProcess process;
};

MonitorRecording::MonitorRecording(const QString& source, int rate)
    : m_impl(new Impl)
{
    m_impl->process.setProcessEnvironment(toolEnvironment());
    m_impl->process.setStandardOutputFile(m_impl->dir.filePath(QStringLiteral("monitor.raw")));
    m_impl->process.start(QStringLiteral("parec"),
                          {QStringLiteral("--device=") + source, QStringLiteral("--format=float32le"),
                           QStringLiteral("--channels=1"), QStringLiteral("--rate=") + QString::number(rate),
                           QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    m_impl->process.waitForStarted(5000);
    // The recorder takes a moment to connect: wait until samples arrive, so nothing played is missed.
    QElapsedTimer timer;
    timer.start();
    const QString path = m_impl->dir.filePath(QStringLiteral("monitor.raw"));
    while (timer.elapsed() < 5000 && QFileInfo(path).size() == 0)
        QThread::msleep(20);
}

MonitorRecording::~MonitorRecording()
{
    if (m_impl->process.state() != QProcess::NotRunning) {
        m_impl->process.kill();
        m_impl->process.waitForFinished(2000);
    }
    delete m_impl;
}

std::vector<float> MonitorRecording::finish()
{
    m_impl->process.terminate();
    m_impl->process.waitForFinished(5000);
    const QByteArray bytes = testsupport::readBytes(m_impl->dir.filePath(QStringLiteral("monitor.raw")));
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

struct TonePlayback::Impl {
    QTemporaryDir dir;
    QProcess process;
};

QString inputFifo()
{
    return server().dir ? server().dir->path() + QStringLiteral("/input.fifo") : QString();
}

void reloadInput()
{
    runTool(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=sonvexa_mic"),
             QStringLiteral("file=") + inputFifo(), QStringLiteral("format=float32le"), QStringLiteral("rate=192000"),
             QStringLiteral("channels=1")});
}

TonePlayback::TonePlayback(double frequencyHz, double seconds)
    : m_impl(new Impl)
{
    constexpr int rate = 192000;
    const auto tone = testsupport::sine(frequencyHz, rate, int64_t(seconds * rate), 0.5f);
    const QString path = m_impl->dir.filePath(QStringLiteral("tone.raw"));
    testsupport::writeBytes(path, QByteArray(reinterpret_cast<const char*>(tone.data()), qsizetype(tone.size() * 4)));
    // The input reads the pipe at its own pace, so the tone arrives in real time.
    m_impl->process.setStandardOutputFile(inputFifo(), QIODevice::Append);
    m_impl->process.start(QStringLiteral("cat"), {path});
    m_impl->process.waitForStarted(5000);
}

TonePlayback::~TonePlayback()
{
    if (m_impl->process.state() != QProcess::NotRunning) {
        m_impl->process.kill();
        m_impl->process.waitForFinished(2000);
    }
    delete m_impl;
}

double peakFrequency(const std::vector<float>& samples, double rate)
{
    const int n = int(samples.size());
    if (n < 16)
        return 0;
    std::vector<float> in(samples);
    for (int i = 0; i < n; ++i) // Hann window against leakage
        in[size_t(i)] *= float(0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    std::vector<fftwf_complex> out(size_t(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    int best = 1;
    double bestPower = -1;
    for (int k = 1; k <= n / 2; ++k) {
        const double p = double(out[size_t(k)][0]) * out[size_t(k)][0] + double(out[size_t(k)][1]) * out[size_t(k)][1];
        if (p > bestPower) {
            bestPower = p;
            best = k;
        }
    }
    // Parabolic interpolation between the neighbouring bins.
    double offset = 0;
    if (best > 1 && best < n / 2) {
        auto mag = [&](int k) {
            return std::log(std::hypot(double(out[size_t(k)][0]), double(out[size_t(k)][1])) + 1e-30);
        };
        const double a = mag(best - 1), b = mag(best), c = mag(best + 1);
        const double d = a - 2 * b + c;
        if (d != 0)
            offset = 0.5 * (a - c) / d;
    }
    return (best + offset) * rate / n;
}

} // namespace soundserver
