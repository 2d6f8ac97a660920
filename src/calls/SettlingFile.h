#pragma once
// SettlingFile: a calls file that another program may be writing in pieces, pausing between them.
// A read of it that fails while it is still changing is not told of: the file is looked at again
// once it has stood still for a few seconds (its size and time unchanged that long, or its time
// that long past), and only a read that fails then is told of. The same holds for a question
// about a changed file: it is asked once the file reads, or once it has stood still.
//
// Owned by the window's document that reads the file; main thread. The look before a question
// reads the file on a pool of its own (never Qt's, which draws images while windows wait for it),
// keeps none of its calls, stops between entries once no longer needed (a newer look or change,
// cancel(), the owner going) and is waited for when its owner goes.

#include "calls/CallsFileGuard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SettlingFile : public QObject {
    Q_OBJECT
public:
    // How long a file stands still before a failed read of it is told of.
    static constexpr int kStillMs = 3000;

    // A hook for tests, run on the look's thread before it reads the file, with the flag that
    // tells it is no longer needed. Empty in the program; any thread.
    struct Gates {
        std::function<void(const QString& path, const std::atomic<bool>& cancelled)> beforeLook;
    };
    static Gates gates();
    static void setGates(Gates gates);

    explicit SettlingFile(QObject* parent = nullptr);
    // Stops the look under way and waits for it (a block of the file at most).
    ~SettlingFile() override;

    // Tests set a long time, so that only a file whose time they set back has stood still.
    void setStillMs(int ms) { m_stillMs = ms; }
    int stillMs() const { return m_stillMs; }

    // Whether the file at `path`, whose size and time were `read` when it was read, may still be
    // being written: it changed since, or its time lies less than stillMs() back.
    bool isChanging(const QString& path, const CallsFileGuard::Version& read) const;

    // Runs `still` once the file at `path` has stood still for stillMs(); a wait asked for again
    // replaces the one before.
    void waitUntilStill(const QString& path, std::function<void()> still);
    // Reads the file at `path` off this thread before its change is told of: `tell` runs when it
    // reads, or when it does not but has stood still; while it changes, the wait above runs with
    // `lookAgain` instead. A later look, a wait or cancel() drops this one.
    void lookBeforeTelling(
        const QString& path, std::function<void()> tell, std::function<void()> lookAgain);
    // Drops the look and the wait under way.
    void cancel();
    // Drops the look under way only: the file changed again, and the change is looked at anew.
    void dropLook();
    bool isWaitingUntilStill() const { return m_poll.isActive(); }
    bool isLooking() const { return m_looking; }

private:
    void poll();
    void lookEnded(uint64_t generation, const CallsFileGuard::Version& before, bool reads);

    QString m_path;
    std::function<void()> m_still;
    std::function<void()> m_tell;
    std::function<void()> m_lookAgain;
    CallsFileGuard::Version m_seen;
    QElapsedTimer m_unchangedFor;
    QTimer m_poll;
    int m_stillMs = kStillMs;
    uint64_t m_lookGeneration = 0;
    bool m_looking = false;
    std::shared_ptr<std::atomic<bool>> m_lookCancelled = std::make_shared<std::atomic<bool>>(false);
    // Declared last: destroyed first, it waits for the look while the fields above are there.
    QThreadPool m_pool;
};
