#pragma once
// For a test whose step must not wait on a file (a named pipe, a huge file): when the step has not
// ended after `seconds`, the watchdog notes it and from then on keeps releasing whatever a reader
// of the path waits on (a writer opens the named pipe and closes it at once, so the reader sees
// its end; a file is cut to nothing), so that the step ends and the test fails instead of hanging.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class FileWaitWatchdog {
public:
    FileWaitWatchdog(const QString& path, int seconds)
        : m_path(QFile::encodeName(path))
        , m_thread([this, seconds] { watch(seconds); })
    {
    }
    ~FileWaitWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        m_thread.join();
    }
    FileWaitWatchdog(const FileWaitWatchdog&) = delete;
    FileWaitWatchdog& operator=(const FileWaitWatchdog&) = delete;

    // Whether the step was still waiting when the time ran out.
    bool fired() const { return m_fired.load(); }

private:
    void watch(int seconds)
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop; }))
            return;
        m_fired = true;
        while (
            !m_stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) {
            struct stat info { };
            if (::stat(m_path.constData(), &info) != 0)
                continue;
            if (S_ISFIFO(info.st_mode)) {
                // Opens only while a reader waits on the other end.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            } else if (S_ISREG(info.st_mode) && info.st_size > 0) {
                [[maybe_unused]] const int cut = ::truncate(m_path.constData(), 0);
            }
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<bool> m_fired {false};
    std::thread m_thread;
};

} // namespace testsupport
