#pragma once
// AutoCancellingTimer: a timer that stops for good when its holder destroys or replaces it, so an
// object can own a repeating timer aimed at itself without keeping itself alive. The callback should
// capture its owner weakly (QPointer). Lives and fires on the thread that made it.

#include <QTimer>

#include <functional>
#include <memory>

class AutoCancellingTimerInstance;

class AutoCancellingTimer {
public:
    AutoCancellingTimer(double intervalSeconds, bool repeats, std::function<void()> callback);
    ~AutoCancellingTimer();
    AutoCancellingTimer(const AutoCancellingTimer&) = delete;
    AutoCancellingTimer& operator=(const AutoCancellingTimer&) = delete;

    bool isActive() const;

private:
    std::unique_ptr<AutoCancellingTimerInstance> m_timer;
};

// The timer's target: holds the scheduled timer and the callback.
class AutoCancellingTimerInstance : public QObject {
    Q_OBJECT
public:
    AutoCancellingTimerInstance(bool repeats, std::function<void()> callback);
    ~AutoCancellingTimerInstance() override;

    void schedule(double intervalSeconds);
    void invalidate();
    bool isActive() const { return m_timer.isActive(); }
    bool repeats() const { return m_repeats; }

private:
    void timerFired();

    const bool m_repeats;
    QTimer m_timer;
    std::function<void()> m_callback;
};
