#pragma once
// What the benchmarks of work behind a window measure: the longest time the window's thread went
// without handling an event (BlockWatch, for main_thread_blocked_ms) and how far the process's peak
// memory rose (PeakWatch, for peak_bytes). Main thread.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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

// How long the window's thread kept events waiting, from start() to stop(): a thread of its own
// posts a small event to the main thread every couple of milliseconds (one at a time, the next
// once the last was handled), as input and repaints arrive, and the stretches between their
// handling are measured. stop() gives the longest stretch; totalMs() adds up the stretches a user
// notices (over kNoticedMs), so that many short holds show as well as one long one. Nested event
// loops (a sheet, a question, a save that waits) turn it as the window's own loop does.
class BlockWatch {
public:
    static constexpr double kNoticedMs = 50.0;

    BlockWatch() = default;
    BlockWatch(const BlockWatch&) = delete;
    BlockWatch& operator=(const BlockWatch&) = delete;
    ~BlockWatch() { stopPosting(); }

    void start()
    {
        stopPosting();
        m_worst = 0;
        m_total = 0;
        m_pending = false;
        m_clock.start();
        m_last = 0;
        m_running = true;
        m_poster = std::thread([this] { post(); });
    }
    // The longest stretch in milliseconds.
    double stop()
    {
        stopPosting();
        tick();
        return longestMs();
    }
    double longestMs() const { return double(m_worst) / 1e6; }
    double totalMs() const { return double(m_total) / 1e6; }

private:
    class Receiver : public QObject {
    public:
        explicit Receiver(BlockWatch& watch)
            : m_watch(watch)
        {
        }
        bool event(QEvent* event) override
        {
            if (event->type() != kTickType)
                return QObject::event(event);
            m_watch.m_pending = false;
            m_watch.tick();
            return true;
        }

    private:
        BlockWatch& m_watch;
    };
    static constexpr QEvent::Type kTickType = QEvent::Type(QEvent::User + 7301);

    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 stretch = now - m_last;
        m_worst = std::max(m_worst, stretch);
        if (double(stretch) / 1e6 > kNoticedMs)
            m_total += stretch;
        m_last = now;
    }
    void post()
    {
        while (m_running) {
            if (!m_pending.exchange(true))
                QCoreApplication::postEvent(&m_receiver, new QEvent(kTickType));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void stopPosting()
    {
        m_running = false;
        if (m_poster.joinable())
            m_poster.join();
        QCoreApplication::removePostedEvents(&m_receiver, kTickType);
        m_pending = false;
    }

    Receiver m_receiver {*this};
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_total = 0;
    std::atomic<bool> m_pending {false};
    std::atomic<bool> m_running {false};
    std::thread m_poster;
};

// Turns the event loop until `done` holds or `ms` pass; the result of `done`.
inline bool turnUntil(const std::function<bool()>& done, int ms = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline void turnEventLoop(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace benchwatch
