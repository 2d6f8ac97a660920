/*
 * Runs a callback from a Qt timer whose life is tied to its holder. The constructor builds the
 * instance, which connects the timeout to itself, and schedules it at once, so a timer is active
 * as soon as it exists. Destroying the holder stops the timer before the instance goes.
 */
#include "sound/AutoCancellingTimer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

AutoCancellingTimer::AutoCancellingTimer(double intervalSeconds, bool repeats,
                                         std::function<void()> callback)
    : m_timer(std::make_unique<AutoCancellingTimerInstance>(repeats, std::move(callback)))
{
    m_timer->schedule(intervalSeconds);
}

AutoCancellingTimer::~AutoCancellingTimer()
{
    if (m_timer)
        m_timer->invalidate();
}

bool AutoCancellingTimer::isActive() const
{
    return m_timer && m_timer->isActive();
}

AutoCancellingTimerInstance::AutoCancellingTimerInstance(bool repeats,
                                                         std::function<void()> callback)
    : m_repeats(repeats)
    , m_callback(std::move(callback))
{
    m_timer.setSingleShot(!repeats);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, &AutoCancellingTimerInstance::timerFired);
}

AutoCancellingTimerInstance::~AutoCancellingTimerInstance()
{
    qInfo().noquote() << "Deinit AutoCancellingTimerInstance";
}

void AutoCancellingTimerInstance::schedule(double intervalSeconds)
{
    // The bounds keep the cast to int defined: 0.25 s gives 250 ms, -1 s gives 0, and NaN or
    // infinity counts as 0. A fraction of a millisecond is dropped.
    const double ms = std::isfinite(intervalSeconds) ? std::clamp(intervalSeconds * 1000.0, 0.0, 2.0e9) : 0.0;
    m_timer.start(int(ms));
}

void AutoCancellingTimerInstance::invalidate()
{
    m_timer.stop();
}

void AutoCancellingTimerInstance::timerFired()
{
    if (m_callback)
        m_callback();
}
