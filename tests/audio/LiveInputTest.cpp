/*
 * Feeds the live input by hand and checks the queue, the sonagram image, the monitor and failure
 * handling, without audio hardware. `Live` joins an AudioManager to a fake backend that passes on
 * blocks of 8192 samples. listen() has to come before deliver(), because the fake gets its frames
 * handler only when it is opened and delivers nothing without one. Images and failure signals
 * arrive through the event loop, so those tests wait before they check.
 */
#include "audio/AudioManager.h"
#include "audio/HeterodynePlayer.h"

#include "LiveTestSupport.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using livetest::FakeInput;

namespace {

// `input` is taken before the fake moves into the manager, so use it only while `manager` lives.
// `outputs` is declared ahead of `manager` so that the counter the output factory writes to
// outlives it.
struct Live {
    FakeInput* input = nullptr;
    int outputs = 0;
    std::unique_ptr<AudioManager> manager;
    explicit Live(double rate)
    {
        auto fake = std::make_unique<FakeInput>();
        input = fake.get();
        manager = std::make_unique<AudioManager>(std::move(fake), livetest::countingOutputs(&outputs));
        manager->setCurrentSamplerate(rate);
        manager->inputDeviceID = 1;
    }
    bool listen() { return manager->setupEngine() && manager->start(); }
};

} // namespace

TEST(LiveInputOverlap, OverlapOfTheLiveSonagram)
{
    struct Case {
        double rate;
        float overlap;
    };
    // The first four values lie on one falling line: 0.9 minus about 0.1648 for each 48000 Hz. At
    // 384000 Hz that line would give about -0.42, and 0.05 is expected instead. 250000 Hz keeps
    // its 0.0417, so 0.05 is not a general lower limit.
    const Case cases[] = {
        {48000, 0.735205078125f}, {96000, 0.57041015625f}, {192000, 0.2408203125f},
        {250000, 0.041693115234375f}, {384000, 0.05f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(LiveSampleQueue::overlap(int64_t(c.rate), 512, 512), c.overlap) << c.rate;

    const auto full = LiveSampleQueue::tickWindow(96000, 1.0, 48000, 512, 512);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->start, 48000);
    EXPECT_EQ(full->length, 48000);
    // With less than a second queued, the window is whatever is there; at 511 samples, one short
    // of 512, there is none.
    const auto partial = LiveSampleQueue::tickWindow(1000, 1.0, 48000, 512, 512);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->start, 0);
    EXPECT_EQ(partial->length, 1000);
    EXPECT_FALSE(LiveSampleQueue::tickWindow(511, 1.0, 48000, 512, 512));
    EXPECT_FALSE(LiveSampleQueue::tickWindow(96000, 1.0, 0, 512, 512)) << "rate 0: no division, no image";
}

TEST(LiveInput, QueueKeepsTheNewestTwoSeconds)
{
    Live live(48000);
    ASSERT_TRUE(live.listen());
    std::vector<float> ramp(200000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    // 20 blocks are 163840 samples, so the ramp does not wrap and each value is its own sample
    // number. The queue keeps the last 96000, which makes the oldest 163840 - 96000 = 67840.
    live.input->deliver(ramp, 20);
    EXPECT_EQ(live.manager->soundQueue().size(), 96000);
    const auto copy = live.manager->soundQueue().copy();
    EXPECT_EQ(copy.front(), float(20 * 8192 - 96000));
    EXPECT_EQ(copy.back(), float(20 * 8192 - 1));
    EXPECT_EQ(live.manager->newestBlock()->size(), 8192u);
    EXPECT_EQ(live.manager->globalSampleCount(), 20 * 8192);

    // A new set-up empties the queue: no image until 512 samples have come again.
    int images = 0;
    live.manager->sonaAction = [&](const QImage&) { ++images; };
    live.manager->stop();
    ASSERT_TRUE(live.listen());
    EXPECT_EQ(live.manager->soundQueue().size(), 0);
    live.manager->tick();
    live.manager->waitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(images, 0);
}

TEST(LiveInput, RateZeroOrNoDeviceIsRefused)
{
    Live zero(0);
    EXPECT_FALSE(zero.manager->setupEngine());
    Live noDevice(48000);
    noDevice.manager->inputDeviceID.reset();
    EXPECT_FALSE(noDevice.manager->setupEngine());
    Live closed(48000);
    closed.input->openable = false;
    // A device that refuses to open surfaces in start(); the set-up before it still succeeds.
    ASSERT_TRUE(closed.manager->setupEngine());
    EXPECT_FALSE(closed.manager->start());
    EXPECT_FALSE(closed.manager->isRunning());
}

TEST(LiveInput, SonagramImageArrivesOnTheMainThread)
{
    Live live(384000);
    ASSERT_TRUE(live.listen());
    QImage image;
    QThread* thread = nullptr;
    live.manager->sonaAction = [&](const QImage& i) {
        image = i;
        thread = QThread::currentThread();
    };
    live.input->deliver(testsupport::sine(96000, 384000, 8192 * 4, 0.5f), 48);
    live.manager->tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image.isNull(); }, 5000));
    EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_EQ(image.height(), 256);
    auto rowLevel = [&](int row) {
        int sum = 0;
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, row));
        return sum;
    };
    int brightest = 0;
    for (int row = 0; row < image.height(); ++row)
        if (rowLevel(row) > rowLevel(brightest))
            brightest = row;
    // 96000 Hz is half of the 192000 Hz a 384000 Hz rate can hold, so the tone belongs halfway
    // through the 256 rows.
    EXPECT_EQ(brightest, 128);
    EXPECT_EQ(rowLevel(0), 0) << "row 0 black";
}

TEST(LiveInput, MonitorIsBuiltOnceAndTriesAgainAfterAFailure)
{
    Live live(384000);
    ASSERT_TRUE(live.listen());
    live.manager->toggleHeterodyne(); // no block yet: cannot be built
    EXPECT_EQ(live.manager->heterodyne(), nullptr);
    live.input->deliver(testsupport::sine(45000, 384000, 8192), 2);
    live.manager->toggleHeterodyne();
    ASSERT_NE(live.manager->heterodyne(), nullptr);
    EXPECT_TRUE(live.manager->heterodyne()->isPlaying());
    live.manager->toggleHeterodyne();
    EXPECT_FALSE(live.manager->heterodyne()->isPlaying());
    live.manager->toggleHeterodyne();
    EXPECT_TRUE(live.manager->heterodyne()->isPlaying());
    // The first toggle failed before it asked for an output, so it does not count here.
    EXPECT_EQ(live.outputs, 1) << "three toggles build one monitor";

    live.manager->setHeterodyneFreq(40000);
    live.input->deliver(testsupport::sine(45000, 384000, 8192), 1);
    EXPECT_EQ(live.manager->heterodyne()->engine().osziFreq(), 40000) << "taken with the next block";
}

TEST(LiveInput, FailureOfTheOpenInputStopsTheEngine)
{
    Live live(48000);
    ASSERT_TRUE(live.listen());
    // wait() succeeds only for a signal that comes during the wait, so the emission has to be
    // queued and not made inside failed().
    QSignalSpy failed(live.manager.get(), &AudioManager::inputFailed);
    live.input->failed();
    live.input->failed();
    EXPECT_TRUE(failed.wait(500));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(live.manager->isRunning());
}
