// The recorder and the live monitor on a real (private) sound server: tones written into the test's
// own input are recorded; the monitor is heard on the monitor of the test's own output.

#include "audio/AudioManager.h"
#include "audio/HeterodynePlayer.h"
#include "audio/QZAudioRecorder.h"
#include "audio/QtAudioDevices.h"

#include "SoundServer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window is built on the manager, and the manager's input comes from the test's own sound
// server, so SetUp goes from server to devices to manager to window. Each step needs the one
// before it, and TearDown undoes them in reverse.
class RecorderDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, but TearDown still runs. The
        // pointers are then null, and reset on a null unique_ptr does nothing.
        if (!soundserver::start())
            GTEST_SKIP() << "no private sound server (pulseaudio missing?)";
        devices = std::make_unique<soundserver::TestDevices>(192000);
        ASSERT_TRUE(devices->ready()) << "the test's devices are listed";
        manager = std::make_unique<AudioManager>(makeQtLiveInput(), defaultAudioOutputFactory());
        recorder = std::make_unique<QZAudioRecorder>(*manager, enumerator);
        // Each popup entry carries a numeric ID as uint32_t, derived from the UTF-8 device name.
        // If another input were the default, the tests would record from a device that gets no
        // tone, so setup stops here.
        ASSERT_EQ(recorder->devicePopUp()->currentData().value<uint32_t>(),
                  QtAudioDeviceEnumerator::numericID(devices->input().toUtf8()))
            << "the test's input is the default";
        recorder->show();
    }
    void TearDown() override
    {
        recorder.reset();
        manager.reset();
        devices.reset();
    }
    // Waits (generously: a loaded machine starts slowly) until the queue holds `samples`.
    bool waitForInput(int64_t samples)
    {
        // The size is read anew at each poll, so the wait ends at the first poll that sees enough
        // samples, and the queue may hold more than asked by then.
        return waitUntil([&] { return manager->soundQueue().size() >= samples; });
    }
    // Waits until the running recording lasts `seconds`, by its duration field.
    bool waitForRecording(double seconds)
    {
        return waitUntil([&] { return recorder->recordingDurationField()->text().toDouble() >= seconds; });
    }
    // Tests the condition before the clock, so one that already holds returns true without
    // waiting. Between polls qWait runs the event loop for 20 ms; a plain sleep would block the
    // queued calls and timers that may bring the awaited change. After 30 s it returns false,
    // which the callers turn into a failed assertion.
    template<class F>
    static bool waitUntil(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 30000)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    QtAudioDeviceEnumerator enumerator;
    std::unique_ptr<soundserver::TestDevices> devices;
    std::unique_ptr<AudioManager> manager;
    std::unique_ptr<QZAudioRecorder> recorder;
};

} // namespace

TEST_F(RecorderDevice, RecordingKeepsTheRateAndTheTone)
{
    QSignalSpy ready(recorder.get(), &QZAudioRecorder::recordingReady);
    soundserver::TonePlayback tone(*devices, 50000, 60.0);
    // startRecorder begins listening. The first saveRecording starts a recording from what is
    // heard, and the second one ends it.
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    ASSERT_TRUE(waitForInput(96000)) << "the input delivers";
    recorder->saveRecording();
    ASSERT_TRUE(waitForRecording(1.0));
    recorder->saveRecording();
    // No event loop runs between the call that ends the recording and this check, so the signal
    // has to be emitted within saveRecording itself.
    ASSERT_EQ(ready.count(), 1);
    const auto samples = ready.at(0).at(0).value<std::vector<float>>();
    EXPECT_DOUBLE_EQ(ready.at(0).at(1).toDouble(), 192000.0);
    ASSERT_GT(samples.size(), 96000u);
    // The last 96000 samples are 0.5 s at 192000 Hz. Taking the end leaves out the start, where
    // the tone may not have arrived yet, and the size check above keeps the iterator inside the
    // vector. Half a second resolves about 2 Hz, far finer than the tolerance of 100 Hz.
    const std::vector<float> tail(samples.end() - 96000, samples.end());
    EXPECT_NEAR(soundserver::peakFrequency(tail, 192000), 50000.0, 100.0);
}

TEST_F(RecorderDevice, MonitorMixesTheInputDown)
{
    soundserver::TonePlayback tone(*devices, 45000, 60.0);
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    ASSERT_TRUE(waitForInput(8192));
    // Mixing 45000 Hz with 40000 Hz gives a difference of 5000 Hz, the line expected in the output
    // below. The input tone itself lies above 22050 Hz, half the rate at which the output is
    // recorded.
    manager->setHeterodyneFreq(40000);
    recorder->toggleHeterodyne();
    ASSERT_NE(manager->heterodyne(), nullptr);
    soundserver::MonitorRecording heard(devices->outputMonitor(), 44100);
    QTest::qWait(1500); // the length of the monitor's recording
    const auto samples = heard.finish();
    // Checked before stopAudio, since it must show that listening went on while the monitor
    // played.
    EXPECT_TRUE(recorder->isAudioRunning());
    recorder->stopAudio();
    ASSERT_GT(samples.size(), 22050u);
    const std::vector<float> tail(samples.end() - 22050, samples.end());
    // The monitor replays the newest 8192-sample block, whose seams spread the line by some 20 Hz.
    EXPECT_NEAR(soundserver::peakFrequency(tail, 44100), 5000.0, 100.0);
}

TEST_F(RecorderDevice, InputVanishingWhileRecordingKeepsTheSamples)
{
    QSignalSpy ready(recorder.get(), &QZAudioRecorder::recordingReady);
    soundserver::TonePlayback tone(*devices, 30000, 60.0);
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    ASSERT_TRUE(waitForInput(8192));
    recorder->saveRecording();
    // 0.1 s at 192000 Hz is 19200 samples, so the recording is already longer than the 8192
    // samples required below when the input goes.
    ASSERT_TRUE(waitForRecording(0.1));
    ASSERT_TRUE(devices->unloadInput());
    // Nothing calls saveRecording a second time here; the loss of the device alone has to end the
    // recording and hand over its samples.
    ASSERT_TRUE(ready.wait(30000)) << "the failure ends the recording";
    EXPECT_GT(ready.at(0).at(0).value<std::vector<float>>().size(), 8192u);
    EXPECT_FALSE(recorder->isAudioRunning());
}

// Without an input the recorder says so; an input plugged in while the window is open is listed
// and chosen, and listed no more once it is gone.
TEST(RecorderDeviceList, FollowsInputsThatComeAndGo)
{
    if (!soundserver::start())
        GTEST_SKIP() << "no private sound server (pulseaudio missing?)";
    // Devices of earlier tests may take a moment to leave Qt's list, so this waits for it to
    // empty. Inputs that stay belong to the machine, and the test cannot start from an empty list
    // with them.
    if (!QTest::qWaitFor([] { return QMediaDevices::audioInputs().isEmpty(); }, 20000))
        GTEST_SKIP() << "other inputs are listed";
    QtAudioDeviceEnumerator enumerator;
    AudioManager manager(makeQtLiveInput(), defaultAudioOutputFactory());
    QZAudioRecorder recorder(manager, enumerator);
    recorder.show();
    EXPECT_EQ(recorder.devicePopUp()->count(), 0);
    EXPECT_FALSE(recorder.startAudioButton()->isEnabled());
    EXPECT_TRUE(recorder.helpField()->text().startsWith(QStringLiteral("No audio input device was found.")))
        << qPrintable(recorder.helpField()->text());

    // findData compares whole QVariants and gives -1 when nothing matches, so the ID is wrapped as
    // the same uint32_t type that the popup's entries hold.
    auto listed = [&recorder](uint32_t id) { return recorder.devicePopUp()->findData(QVariant::fromValue(id)) >= 0; };
    // The devices are created after the window on purpose: the window has to notice them by
    // itself, without being rebuilt.
    soundserver::TestDevices devices(192000);
    ASSERT_TRUE(devices.ready());
    const uint32_t input = QtAudioDeviceEnumerator::numericID(devices.input().toUtf8());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(input); }, 20000)) << "the new input is listed";
    EXPECT_EQ(recorder.devicePopUp()->currentData().value<uint32_t>(), input);
    EXPECT_TRUE(recorder.startAudioButton()->isEnabled());
    EXPECT_TRUE(recorder.sampleratePopUp()->findText(QStringLiteral("192000")) >= 0);
    EXPECT_FALSE(recorder.helpField()->text().startsWith(QStringLiteral("No audio input device was found.")));

    ASSERT_TRUE(devices.unloadInput());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(input); }, 20000)) << "the input that went is not listed";
}
