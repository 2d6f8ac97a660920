/*
 * Checks that the raw strings of the equalization modes match exactly and keep their order, and
 * that a timer's life ends with its object. Timers fire only while events are processed, so the
 * timer tests pump the loop by hand and count callbacks in locals captured by reference. A count
 * that stays put over a further spin proves the ticks have ended.
 */
#include "sound/AutoCancellingTimer.h"
#include "sound/EqualizationMode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

TEST(EqualizationMode, RawValuesAndOrder)
{
    EXPECT_EQ(equalizationModeFromRawValue(QStringLiteral("DCT Band-Stop")), EqualizationMode::dctBandStop);
    // Matching is case-sensitive: only the s of "stop" differs from the string above.
    EXPECT_FALSE(equalizationModeFromRawValue(QStringLiteral("DCT Band-stop")));
    EXPECT_FALSE(equalizationModeFromRawValue(QString()));
    QStringList names;
    for (auto mode : kAllEqualizationModes)
        names << equalizationModeRawValue(mode);
    EXPECT_EQ(names, (QStringList{"DCT Low-Pass", "DCT High-Pass", "DCT Band-Pass", "DCT Band-Stop",
                                  "Biquad Low-Pass", "Biquad High-Pass", "Flat"}));
}

namespace {
void spinEventLoop(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

TEST(AutoCancellingTimer, ReplacingOrDroppingStopsTheTicks)
{
    int oldTicks = 0, newTicks = 0;
    auto timer = std::make_unique<AutoCancellingTimer>(0.005, true, [&] { ++oldTicks; });
    spinEventLoop(40);
    EXPECT_GT(oldTicks, 0);
    timer = std::make_unique<AutoCancellingTimer>(0.005, true, [&] { ++newTicks; });
    // The new timer is built before the assignment destroys the old one, so the count is frozen
    // only after the swap.
    const int frozen = oldTicks;
    spinEventLoop(40);
    EXPECT_EQ(oldTicks, frozen);
    EXPECT_GT(newTicks, 0);
    timer.reset();
    const int frozenNew = newTicks;
    spinEventLoop(30);
    EXPECT_EQ(newTicks, frozenNew);
}

TEST(AutoCancellingTimer, OneShotFiresOnceAndOwnerCanGo)
{
    int ticks = 0;
    {
        AutoCancellingTimer once(0.001, false, [&] { ++ticks; });
        spinEventLoop(30);
        EXPECT_FALSE(once.isActive());
    }
    EXPECT_EQ(ticks, 1);

    // The callback holds its owner weakly: a dropped owner is simply skipped.
    auto owner = std::make_unique<QObject>();
    // QPointer turns null by itself once the QObject is destroyed.
    QPointer<QObject> weak(owner.get());
    int ownerTicks = 0;
    AutoCancellingTimer repeating(0.002, true, [weak, &ownerTicks] {
        if (weak)
            ++ownerTicks;
    });
    owner.reset();
    spinEventLoop(20);
    EXPECT_EQ(ownerTicks, 0);
}
