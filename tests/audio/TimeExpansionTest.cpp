/*
 * Checks how recordings are slowed down for listening, first as files and then in a player. The
 * file tests write generated tones, read them back and compare length and strongest frequency with
 * what a listener should hear. The player tests pull blocks from the player by hand, without a
 * sound device, so the position after each block is exact and follows from the number of frames
 * asked for.
 */
#include "audio/core/BufferPlayer.h"
#include "audio/core/TimeExpansion.h"

#include "SoundServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TimeExpansion, DeclaredRateAndPositionRate)
{
    struct Case {
        int64_t rate;
        double declared;
        int64_t perSecond;
    };
    // The switch lies just above 96000 Hz: 96000 is declared as it is, 96001 as a tenth of itself.
    // The samples per played second are whole and may lie a little below the declared rate, as
    // 11020 does for 11025.
    const Case cases[] = {
        {44100, 44100, 44100}, {22050, 22050, 22050}, {11025, 11025, 11020}, {96000, 96000, 96000},
        {96001, 9600.1, 9600}, {150000, 15000, 15000}, {500000, 50000, 50000},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(timeexpansion::declaredRate(c.rate), c.declared) << c.rate;
        EXPECT_EQ(timeexpansion::samplesPerPlayedSecond(c.rate), c.perSecond) << c.rate;
    }
}

TEST(TimeExpansion, FileHoldsTheRangeAt44100)
{
    struct Case {
        int rate;
        double tone;
        int64_t frames;
        double heard;
    };
    // Each input lasts one second. The one at 500 kHz is declared as 50 kHz and so plays for 10 s:
    // 10 × 44100 = 441000 frames, with the 40 kHz tone heard at 4 kHz.
    const Case cases[] = {
        {500000, 40000, 441000, 4000}, // ten times slower
        {96000, 10000, 44100, 10000},  // real speed
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1playSound.aiff").arg(c.rate));
        const auto samples = testsupport::sine(c.tone, c.rate, c.rate, 0.5f);
        QString error;
        ASSERT_TRUE(timeexpansion::writeFile(samples, c.rate, path, &error)) << qPrintable(error);
        const auto back = timeexpansion::readFile(path);
        EXPECT_NEAR(double(back.size()), double(c.frames), 1.0);
        EXPECT_NEAR(soundserver::peakFrequency(back, 44100), c.heard, 5.0);
    }
}

TEST(TimeExpansion, FailureLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xplaySound.aiff"));
    const auto samples = testsupport::sine(1000, 44100, 1000);
    EXPECT_FALSE(timeexpansion::writeFile(samples, 0, path, nullptr));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(timeexpansion::writeFile(samples, 44100, dir.filePath(QStringLiteral("no/such/dir.aiff")), nullptr));
    EXPECT_TRUE(timeexpansion::makeTemporaryPath().endsWith(QStringLiteral("playSound.aiff")));
    EXPECT_NE(timeexpansion::makeTemporaryPath(), timeexpansion::makeTemporaryPath());
}

TEST(TimeExpansionPlayer, PlaysLoopsAndPausesWhereItStood)
{
    auto samples = std::make_shared<const std::vector<float>>(44100 * 4, 0.25f);
    BufferPlayer player(samples);
    int finished = 0;
    player.finished = [&] { ++finished; };
    std::vector<float> out(44100);
    player.render(out.data(), 44100);
    EXPECT_EQ(out[100], 0.0f) << "not playing yet";
    player.setVolume(1.0f);
    player.play();
    player.render(out.data(), 44100);
    EXPECT_FLOAT_EQ(out[100], 0.25f);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);
    player.pause();
    player.play();
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0) << "a pause keeps the position";
    for (int i = 0; i < 3; ++i)
        player.render(out.data(), 44100);
    // One second was played before the pause, so these three end exactly at the buffer's 4 s. The
    // end is reported only by the next block, which finds nothing left.
    EXPECT_EQ(finished, 0);
    player.render(out.data(), 100);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player.isPlaying());

    player.setNumberOfLoops(-1);
    player.play();
    for (int i = 0; i < 6; ++i)
        player.render(out.data(), 44100);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(finished, 1);
    // Playing after the end began again at 0: six seconds through a buffer of four wrap once and
    // stand at 2 s.
    EXPECT_NEAR(player.currentTime(), 2.0, 1e-6);
}

TEST(TimeExpansionPlayer, RateReadsFasterAndSlower)
{
    auto samples = std::make_shared<const std::vector<float>>(44100 * 10, 0.0f);
    for (const double rate : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        BufferPlayer player(samples);
        player.setRate(rate);
        player.play();
        std::vector<float> out(4410);
        player.render(out.data(), 4410);
        EXPECT_NEAR(player.currentTime(), 0.1 * rate, 1e-9) << rate;
    }
}
