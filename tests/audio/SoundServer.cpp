#include "SoundServer.h"

#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include "sound/FFTSetupCache.h"

#include <algorithm>
#include <cerrno>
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
        if (!s.process->waitForFinished(5000))
            s.process->kill();
        s.process->waitForFinished(2000);
    }
    s.process.reset();
}

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
    return env;
}

// Polls `done` while the event loop runs, up to `timeoutMs`. Generous limits: a loaded machine
// may take seconds for what takes milliseconds alone.
template<class F>
bool waitFor(F done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool listed(const QList<QAudioDevice>& devices, const QString& name)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const QAudioDevice& d) { return QString::fromUtf8(d.id()) == name; });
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
        || QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return false;
    s.process = std::make_unique<QProcess>();
    s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // However the test process ends (a crash, a timeout's kill), the kernel stops the daemon.
    s.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    s.process->start(QStringLiteral("bash"), {scriptPath(), s.dir->path()});
    if (!s.process->waitForStarted(20000))
        return false;
    qAddPostRoutine(stopServer);
    std::signal(SIGPIPE, SIG_IGN); // a test that unloads its input must not be killed writing to it
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(s.dir->path()) + "/native");
    const QString socket = s.dir->path() + QStringLiteral("/native");
    s.ok = waitFor(
        [&] {
            return s.process->state() != QProcess::Running
                || (QFile::exists(socket) && runTool(QStringLiteral("pactl"), {QStringLiteral("info")}, 10000) == 0);
        },
        60000);
    s.ok = s.ok && s.process->state() == QProcess::Running;
    if (!s.ok)
        qWarning() << "the private sound server did not come up; see" << s.dir->path() + QStringLiteral("/server.log");
    return s.ok;
}

int runTool(const QString& program, const QStringList& arguments, int timeoutMs, QByteArray* output)
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TestDevices::TestDevices(int inputRate, bool asDefault)
    : m_inputRate(inputRate)
    , m_asDefault(asDefault)
{
    static std::atomic<int> counter {0};
    if (!start())
        return;
    // Names of this test alone, also across the test processes that run at once.
    const QString tag = QStringLiteral("svx%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    m_output = tag + QStringLiteral("_out");
    m_input = tag + QStringLiteral("_mic");
    m_fifo = server().dir->path() + QLatin1Char('/') + m_input + QStringLiteral(".fifo");
    if (!load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + m_output,
               QStringLiteral("rate=44100"), QStringLiteral("channels=1"), QStringLiteral("format=float32le")},
              m_outputModule))
        return;
    if (!load({QStringLiteral("module-pipe-source"), QStringLiteral("source_name=") + m_input,
               QStringLiteral("file=") + m_fifo, QStringLiteral("format=float32le"),
               QStringLiteral("rate=") + QString::number(inputRate), QStringLiteral("channels=1")},
              m_inputModule))
        return;
    if (asDefault
        && (runTool(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), m_output}) != 0
            || runTool(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), m_input}) != 0))
        return;
    m_ready = waitForQt();
}

TestDevices::~TestDevices()
{
    unloadInput();
    if (m_outputModule >= 0)
        runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(m_outputModule)});
}

bool TestDevices::load(const QStringList& arguments, int& module)
{
    QByteArray printed;
    if (runTool(QStringLiteral("pactl"), QStringList {QStringLiteral("load-module")} + arguments, 20000, &printed) != 0)
        return false;
    bool ok = false;
    module = printed.trimmed().toInt(&ok);
    if (!ok)
        module = -1;
    return ok;
}

bool TestDevices::waitForQt() const
{
    // Qt learns of new devices and defaults from the server's events, on its own time.
    // Qt takes a device as the default only when it learns of it while it is the server's default
    // (or when no device it lists is the default); a change of default alone it does not follow.
    // Waiting for both to be listed and, where asked, to be the defaults, is enough.
    const bool ok = waitFor(
        [this] {
            return listed(QMediaDevices::audioInputs(), m_input) && listed(QMediaDevices::audioOutputs(), m_output)
                && (!m_asDefault
                    || (QString::fromUtf8(QMediaDevices::defaultAudioInput().id()) == m_input
                        && QString::fromUtf8(QMediaDevices::defaultAudioOutput().id()) == m_output));
        },
        30000);
    if (!ok) {
        QStringList inputs, outputs;
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            inputs << QString::fromUtf8(d.id());
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            outputs << QString::fromUtf8(d.id());
        qWarning() << "Qt lists inputs" << inputs << "default" << QMediaDevices::defaultAudioInput().id() << "outputs"
                   << outputs << "default" << QMediaDevices::defaultAudioOutput().id() << "; wanted" << m_input << m_output;
    }
    return ok;
}

bool TestDevices::unloadInput()
{
    if (m_inputModule < 0)
        return false;
    const bool ok =
        runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(m_inputModule)}) == 0;
    m_inputModule = -1;
    return ok;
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
    m_impl->process.waitForStarted(20000);
    // The recorder takes a moment to connect: wait until samples arrive, so nothing played is missed.
    const QString path = m_impl->dir.filePath(QStringLiteral("monitor.raw"));
    waitFor([&] { return QFileInfo(path).size() > 0 || m_impl->process.state() == QProcess::NotRunning; }, 30000);
}

MonitorRecording::~MonitorRecording()
{
    if (m_impl->process.state() != QProcess::NotRunning) {
        m_impl->process.kill();
        m_impl->process.waitForFinished(5000);
    }
    delete m_impl;
}

std::vector<float> MonitorRecording::finish()
{
    m_impl->process.terminate();
    if (!m_impl->process.waitForFinished(10000)) {
        m_impl->process.kill();
        m_impl->process.waitForFinished(5000);
    }
    const QByteArray bytes = testsupport::readBytes(m_impl->dir.filePath(QStringLiteral("monitor.raw")));
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

struct TonePlayback::Impl {
    std::atomic<bool> stop {false};
    std::thread writer;
};

TonePlayback::TonePlayback(const TestDevices& devices, double frequencyHz, double seconds)
    : m_impl(new Impl)
{
    const int rate = devices.inputRate();
    const size_t chunk = size_t(std::max(1, rate / 100)); // 10 ms
    auto tone = std::make_shared<std::vector<float>>(testsupport::sine(frequencyHz, rate, int64_t(seconds * rate), 0.5f));
    const QByteArray fifo = QFile::encodeName(devices.inputFifo());
    // The input reads whatever the pipe holds at once: written in real time, the tone lasts. Never
    // blocks: without a reader (an input unloaded) the open fails, and a full pipe is retried, so
    // that stopping always ends the writer.
    m_impl->writer = std::thread([impl = m_impl, tone, fifo, chunk] {
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        auto next = std::chrono::steady_clock::now();
        for (size_t at = 0; at < tone->size() && !impl->stop.load();) {
            const size_t n = std::min(chunk, tone->size() - at);
            const char* bytes = reinterpret_cast<const char*>(tone->data() + at);
            size_t written = 0;
            while (written < n * sizeof(float) && !impl->stop.load()) {
                const ssize_t w = ::write(fd, bytes + written, n * sizeof(float) - written);
                if (w > 0)
                    written += size_t(w);
                else if (w < 0 && errno == EAGAIN)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                else
                    break; // the input went away
            }
            if (written < n * sizeof(float))
                break;
            at += n;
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
