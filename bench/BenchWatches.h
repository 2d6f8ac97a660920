#pragma once
// What the benchmarks of work behind a window measure: the longest time the window's thread went
// without turning its event loop (BlockWatch, for main_thread_blocked_ms) and how far the process's
// peak memory rose (PeakWatch, for peak_bytes). Main thread.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace benchwatch {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 where there is none.
inline int64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Resets the peak to what the process holds now and remembers that.
struct PeakWatch {
    int64_t before = 0;
    void start()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        before = statusBytes("VmRSS");
    }
    int64_t rise() const { return std::max<int64_t>(statusBytes("VmHWM") - before, 0); }
};

// The longest stretch without a turn of the event loop, from start() to stop().
struct BlockWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    BlockWatch()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this]() { tick(); });
    }
    void start()
    {
        worst = 0;
        last = 0;
        clock.start();
        timer.start();
    }
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
    double stop()
    {
        tick();
        timer.stop();
        return double(worst) / 1e6;
    }
};

inline void turnEventLoop(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace benchwatch
