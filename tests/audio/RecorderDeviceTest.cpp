// The recorder and the live monitor on a real (private) sound server: tones written into its input
// "sonvexa_mic" are recorded; the monitor is heard on the null output's monitor.

#include "audio/AudioManager.h"
#include "audio/HeterodynePlayer.h"
#include "audio/QZAudioRecorder.h"
#include "audio/QtAudioDevices.h"

#include "SoundServer.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecorderDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = soundserver::start(); }
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "no private sound server (pulseaudio missing?)";
        manager = std::make_unique<AudioManager>(makeQtLiveInput(), defaultAudioOutputFactory());
        recorder = std::make_unique<QZAudioRecorder>(*manager, enumerator);
        const int mic = recorder->devicePopUp()->findData(
            QVariant::fromValue(QtAudioDeviceEnumerator::numericID("sonvexa_mic")));
        ASSERT_GE(mic, 0) << "the test input is listed";
        recorder->devicePopUp()->setCurrentIndex(mic);
        recorder->updateInputDevice();
        recorder->sampleratePopUp()->setCurrentText(QStringLiteral("192000"));
        ASSERT_EQ(recorder->sampleratePopUp()->currentText(), QStringLiteral("192000"));
        recorder->updateSamplerate();
        recorder->show();
    }
    void TearDown() override
    {
        recorder.reset();
        manager.reset();
    }

    static bool s_server;
    QtAudioDeviceEnumerator enumerator;
    std::unique_ptr<AudioManager> manager;
    std::unique_ptr<QZAudioRecorder> recorder;
};
bool RecorderDevice::s_server = false;

} // namespace

TEST_F(RecorderDevice, RecordingKeepsTheRateAndTheTone)
{
    QSignalSpy ready(recorder.get(), &QZAudioRecorder::recordingReady);
    soundserver::TonePlayback tone(50000, 4.0);
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    QTest::qWait(500);
    recorder->saveRecording();
    QTest::qWait(1000);
    recorder->saveRecording();
    ASSERT_EQ(ready.count(), 1);
    const auto samples = ready.at(0).at(0).value<std::vector<float>>();
    EXPECT_DOUBLE_EQ(ready.at(0).at(1).toDouble(), 192000.0);
    ASSERT_GT(samples.size(), 96000u);
    const std::vector<float> tail(samples.end() - 96000, samples.end());
    EXPECT_NEAR(soundserver::peakFrequency(tail, 192000), 50000.0, 100.0);
}

TEST_F(RecorderDevice, MonitorMixesTheInputDown)
{
    soundserver::TonePlayback tone(45000, 5.0);
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    QTest::qWait(400);
    manager->setHeterodyneFreq(40000);
    recorder->toggleHeterodyne();
    ASSERT_NE(manager->heterodyne(), nullptr);
    soundserver::MonitorRecording heard(QStringLiteral("sonvexa_out.monitor"), 44100);
    QTest::qWait(1500);
    const auto samples = heard.finish();
    EXPECT_TRUE(recorder->isAudioRunning());
    recorder->stopAudio();
    ASSERT_GT(samples.size(), 22050u);
    const std::vector<float> tail(samples.end() - 22050, samples.end());
    // The monitor replays the newest 8192-sample block, whose seams spread the line by some 20 Hz.
    EXPECT_NEAR(soundserver::peakFrequency(tail, 44100), 5000.0, 100.0);
}

// Last: Qt's device list may not see the input come back.
TEST_F(RecorderDevice, InputVanishingWhileRecordingKeepsTheSamples)
{
    QSignalSpy ready(recorder.get(), &QZAudioRecorder::recordingReady);
    soundserver::TonePlayback tone(30000, 4.0);
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    QTest::qWait(300);
    recorder->saveRecording();
    QTest::qWait(500);
    ASSERT_EQ(soundserver::runTool(QStringLiteral("pactl"),
                                   {QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}),
              0);
    ASSERT_TRUE(ready.wait(8000)) << "the failure ends the recording";
    EXPECT_GT(ready.at(0).at(0).value<std::vector<float>>().size(), 8192u);
    EXPECT_FALSE(recorder->isAudioRunning());
    // Put the input back for the tests after this one.
    soundserver::reloadInput();
}
