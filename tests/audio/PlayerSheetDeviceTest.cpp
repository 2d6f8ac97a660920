// The player on a real (private, null) sound server: what reaches the output's monitor.

#include "audio/QZSoundPlayer.h"
#include "sound/SettingsStore.h"

#include "SoundServer.h"
#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class PlayerSheetDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!soundserver::start())
            GTEST_SKIP() << "no private sound server (pulseaudio missing?)";
        devices = std::make_unique<soundserver::TestDevices>();
        ASSERT_TRUE(devices->ready()) << "the test's output is the default";
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("s.plist")));
    }
    void TearDown() override { devices.reset(); }

    // Plays the whole sound in `mode` and returns what the output's monitor heard; `prepare` runs
    // on the open sheet before playback.
    std::vector<float> playAndRecord(int mode, std::vector<float> samples, int rate, double seconds,
                                     const std::function<void(QZSoundPlayer&)>& prepare = {})
    {
        store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), mode);
        QZSoundPlayer player(*store);
        QStringList alerts;
        player.setAlertHandler([&](const QString&, const QString& info) { alerts << info; });
        PlayerSound sound;
        sound.sampleCount = int64_t(samples.size());
        sound.samples = std::make_shared<const std::vector<float>>(std::move(samples));
        sound.sampleRate = rate;
        EXPECT_TRUE(player.setSelection(sound, 0, sound.sampleCount));
        player.show();
        QTest::qWait(50); // no alert comes: a wait for what must not happen
        EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(QLatin1Char(' ')));
        if (prepare)
            prepare(player);
        soundserver::MonitorRecording recording(devices->outputMonitor(), 44100);
        QTest::qWait(200); // the monitor hears some silence before the sound
        player.play();
        QTest::qWait(int(seconds * 1000)); // plays for as long as the recording is meant to be
        player.stopPlayback();
        return recording.finish();
    }

    std::unique_ptr<soundserver::TestDevices> devices;
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
};

// The loudest stretch of a recording (the monitor also holds the silence before playback).
std::vector<float> loudest(const std::vector<float>& samples, size_t length)
{
    if (samples.size() <= length)
        return samples;
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t at = 0; at + length <= samples.size(); at += length / 4) {
        double e = 0;
        for (size_t i = at; i < at + length; ++i)
            e += double(samples[i]) * samples[i];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = at;
        }
    }
    return {samples.begin() + int64_t(best), samples.begin() + int64_t(best + length)};
}

} // namespace

TEST_F(PlayerSheetDevice, TimeExpandedToneArrivesTenTimesLower)
{
    const auto heard = playAndRecord(QZSoundPlayer::TimeExpansionMode, testsupport::sine(40000, 500000, 500000), 500000, 1.5);
    ASSERT_GT(heard.size(), 22050u);
    EXPECT_NEAR(soundserver::peakFrequency(loudest(heard, 22050), 44100), 4000.0, 50.0);
}

TEST_F(PlayerSheetDevice, HeterodyneMixesDownToTheDifference)
{
    store->setValue(QStringLiteral("HeterodyneFreq"), 40000);
    const auto heard = playAndRecord(QZSoundPlayer::HeterodyneMode, testsupport::sine(45000, 500000, 1000000), 500000,
                                     1.2, [](QZSoundPlayer& player) {
                                         EXPECT_EQ(player.osziFreq(), 40000);
                                         player.setBandWidth(8000);
                                     });
    ASSERT_GT(heard.size(), 22050u);
    EXPECT_NEAR(soundserver::peakFrequency(loudest(heard, 22050), 44100), 5000.0, 50.0);
}

// With no output device, every Play says so; once an output comes, Play plays.
TEST(PlayerSheetDevices, PlayWithoutAnOutputSaysSoAndPlaysOnceOneCame)
{
    if (!soundserver::start())
        GTEST_SKIP() << "no private sound server (pulseaudio missing?)";
    // The server has no devices of its own; other tests' go with them.
    if (!QTest::qWaitFor([] { return QMediaDevices::audioOutputs().isEmpty(); }, 20000))
        GTEST_SKIP() << "other outputs are listed";
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("s.plist")));
    store.setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), QZSoundPlayer::TimeExpansionMode);
    QZSoundPlayer player(store);
    QStringList alerts;
    player.setAlertHandler([&](const QString& message, const QString& info) {
        EXPECT_EQ(message, QStringLiteral("Error initializing audio player"));
        alerts << info;
    });
    PlayerSound sound;
    sound.sampleCount = 50000;
    sound.samples = std::make_shared<const std::vector<float>>(testsupport::sine(40000, 500000, 50000));
    sound.sampleRate = 500000;
    ASSERT_TRUE(player.setSelection(sound, 0, sound.sampleCount));
    player.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 5000)) << "the sheet's opening alert";
    EXPECT_EQ(alerts.takeFirst(),
        QStringLiteral("An error occured when initializing the audio player. Please try again."));
    for (int press = 0; press < 2; ++press) {
        player.play();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(alerts, QStringList {QStringLiteral("No audio output device was found.")}) << "press " << press;
        alerts.clear();
    }
    soundserver::TestDevices devices;
    ASSERT_TRUE(devices.ready()) << "the test's output is the default";
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(QLatin1Char('|')));
    player.stopPlayback();
}
