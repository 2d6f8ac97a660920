#include "SoundServer.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "sound/FFTSetupCache.h"

#include <cmath>
#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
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

// Runs while the application object goes away: the daemon stops with the tests.
void stopServer()
{
    Server& s = server();
    if (s.process && s.process->state() != QProcess::NotRunning) {
        s.process->terminate();
        if (!s.process->waitForFinished(3000))
            s.process->kill();
        s.process->waitForFinished(1000);
    }
    s.process.reset();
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
    if (!s.dir->isValid() || !QFile::exists(scriptPath())
        || QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        return false;
    s.process = std::make_unique<QProcess>();
    s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // However the test process ends (a crash, a timeout's kill), the kernel stops the daemon.
    s.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    s.process->start(QStringLiteral("bash"), {scriptPath(), s.dir->path()});
    if (!s.process->waitForStarted(5000))
        return false;
    qAddPostRoutine(stopServer);
    std::signal(SIGPIPE, SIG_IGN); // a test that unloads the input must not be killed writing to it
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(s.dir->path()) + "/native");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && s.process->state() == QProcess::Running) {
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

struct TonePlayback::Impl {
    std::atomic<bool> stop {false};
    std::thread writer;
};

TonePlayback::TonePlayback(double frequencyHz, double seconds)
    : m_impl(new Impl)
{
    constexpr int rate = 192000;
    constexpr int chunk = rate / 100; // 10 ms
    auto tone = std::make_shared<std::vector<float>>(testsupport::sine(frequencyHz, rate, int64_t(seconds * rate), 0.5f));
    const QByteArray fifo = QFile::encodeName(inputFifo());
    // The input reads whatever the pipe holds at once: written in real time, the tone lasts.
    m_impl->writer = std::thread([impl = m_impl, tone, fifo] {
        const int fd = ::open(fifo.constData(), O_WRONLY);
        if (fd < 0)
            return;
        auto next = std::chrono::steady_clock::now();
        for (size_t at = 0; at < tone->size() && !impl->stop.load(); at += chunk) {
            const size_t n = std::min<size_t>(chunk, tone->size() - at);
            if (::write(fd, tone->data() + at, n * sizeof(float)) < 0)
                break; // the input went away
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    });
}

TonePlayback::~TonePlayback()
{
    m_impl->stop.store(true);
    if (m_impl->writer.joinable())
        m_impl->writer.join();
    delete m_impl;
}

double peakFrequency(const std::vector<float>& samples, double rate)
{
    // The largest power of two that fits, through the program's plan cache (FFTW's planner is
    // shared with the code under test).
    int n = 1;
    while (n * 2 <= int(std::min<size_t>(samples.size(), size_t(FFTSetupCache::largestCachedSize))))
        n *= 2;
    if (n < 16)
        return 0;
    FFTWBuffer<float> in(static_cast<size_t>(n));
    FFTWBuffer<fftwf_complex> out(static_cast<size_t>(n / 2 + 1));
    for (int i = 0; i < n; ++i) // Hann window against leakage
        in.data()[i] = samples[size_t(i)] * float(0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    const auto plan = FFTSetupCache::realForward(n);
    fftwf_execute_dft_r2c(const_cast<fftwf_plan>(plan.get()), in.data(), out.data());
    auto magnitude = [&](int k) { return std::hypot(double(out.data()[k][0]), double(out.data()[k][1])); };
    int best = 1;
    for (int k = 1; k <= n / 2; ++k)
        if (magnitude(k) > magnitude(best))
            best = k;
    // Parabolic interpolation between the neighbouring bins.
    double offset = 0;
    if (best > 1 && best < n / 2) {
        const double a = std::log(magnitude(best - 1) + 1e-30), b = std::log(magnitude(best) + 1e-30),
                     c = std::log(magnitude(best + 1) + 1e-30);
        const double d = a - 2 * b + c;
        if (d != 0)
            offset = 0.5 * (a - c) / d;
    }
    return (best + offset) * rate / n;
}

} // namespace soundserver
