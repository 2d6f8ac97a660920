// Saving sounds without losing any of them: stereo WAVE keeps both channels, the block-by-block
// writer is seamless at its block edges and across rate conversion, a full disk or a cancelled write
// leaves the old file; files cut short or empty say so when they are read.

#include "SoundFileTestFixtures.h"

#include "sound/AtomicFile.h"
#include "sound/SoundContainer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>

using namespace soundfixtures;

namespace {

// A planar sound of `channels` blocks at `rate` Hz.
SoundContainer planarSound(std::vector<float> planar, int channels, int rate)
{
    const auto frames = int64_t(planar.size()) / channels;
    SoundContainer sound(std::move(planar), rate);
    audioHeader h = sound.header();
    h.channelCount = channels;
    h.sampleCount = frames;
    sound.setHeader(h);
    return sound;
}

// Exact 16-bit values: left rises by one per frame, right falls, both wrapping.
SoundContainer rampSound(int64_t frames, int rate)
{
    std::vector<float> planar(size_t(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        planar[size_t(i)] = float(int16_t(i)) / 32768.0f;
        planar[size_t(frames + i)] = float(int16_t(-7 * i)) / 32768.0f;
    }
    return planarSound(std::move(planar), 2, rate);
}

} // namespace

TEST(NothingLostStereoWave, EveryChannelRoundTripsExactlyAcrossTheWriterBlocks)
{
    // Lengths around the writer's block of 65 536 frames, where a frame could be lost or doubled.
    for (int64_t frames : {1, 65535, 65536, 65537, 2 * 65536 + 3}) {
        SCOPED_TRACE(frames);
        const SoundContainer sound = rampSound(frames, 192000);
        const QString path = freshPath(QStringLiteral("stereo.wav"));
        QString error;
        ASSERT_TRUE(sound.write(path, FileTypes::windows_wave, 192000.0, &error))
            << error.toStdString();
        const SoundContainer back = loaded(path);
        EXPECT_EQ(back.header().channelCount, 2);
        EXPECT_EQ(back.header().sampleCount, frames);
        EXPECT_EQ(block(back, 0), block(sound, 0));
        EXPECT_EQ(block(back, 1), block(sound, 1));
        // A plain 16-bit PCM file: 44 bytes of header and the frames.
        EXPECT_EQ(readBytes(path).size(), 44 + 4 * frames);
    }
}

TEST(NothingLostStereoWave, RateConversionKeepsEachChannelsOwnTone)
{
    // Three writer blocks of input; a seam between them would break the sines' phase.
    const int rate = 500000;
    const int64_t frames = 3 * 65536 + 100;
    std::vector<float> planar = testsupport::sine(10000, rate, frames, 0.5f);
    const std::vector<float> right = testsupport::sine(25000, rate, frames, 0.25f);
    planar.insert(planar.end(), right.begin(), right.end());
    const SoundContainer sound = planarSound(std::move(planar), 2, rate);
    const QString path = freshPath(QStringLiteral("converted.wav"));
    QString error;
    ASSERT_TRUE(sound.write(path, FileTypes::windows_wave, 250000.0, &error))
        << error.toStdString();
    const SoundContainer back = loaded(path);
    ASSERT_EQ(back.header().channelCount, 2);
    EXPECT_EQ(back.header().samplerate, 250000);
    EXPECT_NEAR(double(back.header().sampleCount), frames / 2.0, 2.0);
    struct Expected {
        int channel;
        double hz;
        float amplitude;
    };
    for (const Expected e : {Expected {0, 10000, 0.5f}, Expected {1, 25000, 0.25f}}) {
        SCOPED_TRACE(e.channel);
        const std::vector<float> got = block(back, e.channel);
        // Fit the phase at the start, then the whole run must follow it (edges of the filter
        // skipped).
        const double step = 2 * std::numbers::pi * e.hz / 250000.0;
        double worst = 0;
        for (size_t i = 200; i + 200 < got.size(); ++i)
            worst = std::max(worst, std::abs(double(got[i]) - e.amplitude * std::sin(step * double(i))));
        EXPECT_LT(worst, 0.002);
    }
}

TEST(NothingLostShortWave, AFileCutShortLoadsWhatItHoldsAndTellsBothCounts)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int64_t read;
        int64_t claimed; // equal to read: nothing is reported
    };
    QByteArray stereoFrames;
    for (int i = 0; i < 1000; ++i) {
        appendLE16(stereoFrames, i);
        appendLE16(stereoFrames, -i);
    }
    const Case cases[] = {
        // Stated 96 000 stereo frames, 1 000 there.
        {"cut.wav", waveHeader(2, 192000, 96000 * 4) + stereoFrames, 1000, 96000},
        // Cut inside a frame: the whole frames count.
        {"mid-frame.wav", waveHeader(2, 192000, 96000 * 4) + stereoFrames + "\x01", 1000, 96000},
        {"whole.wav", waveHeader(2, 192000, 1000 * 4) + stereoFrames, 1000, 1000},
        // Raw files state no length; an odd byte is no sample.
        {"odd.raw", QByteArray(2001, '\x01'), 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        SoundContainer::LoadReport report;
        const auto result = SoundContainer::load(path, &report);
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(result));
        const SoundContainer& sound = std::get<SoundContainer>(result);
        EXPECT_EQ(sound.sampleCount(), c.read);
        EXPECT_EQ(report.readFrames, c.read);
        EXPECT_EQ(report.claimedFrames, c.claimed);
        EXPECT_EQ(report.isShort(), c.claimed > c.read);
    }
}

TEST(FailureMessages, EmptyAndRatelessFilesSayWhatIsWrong)
{
    EXPECT_EQ(audioErrorMessage(AudioError::EmptyFile, QStringLiteral("/x/empty.wav")),
        QStringLiteral("Can't open “empty.wav”.\nSound file contains no audio samples. Empty "
                       "soundfiles can't be loaded."));
    EXPECT_EQ(audioErrorMessage(AudioError::ZeroSampleRate, QStringLiteral("/x/rate0.wav")),
        QStringLiteral("Can't open “rate0.wav”.\nThe file states a sample rate of 0 Hz. Sonvexa "
                       "can't load a sound without a sample rate."));
}

TEST(LargeSaves, ACancelledWriteLeavesTheOldFile)
{
    const QString path = freshPath(QStringLiteral("keep.wav"));
    const QByteArray old("the old file");
    writeBytes(path, old);
    const SoundContainer sound = rampSound(200000, 500000);
    std::atomic<bool> cancel {true};
    for (FileTypes type : {FileTypes::windows_wave, FileTypes::nocturo_raw}) {
        QString error;
        EXPECT_FALSE(sound.write(path, type, 500000.0, &error, QString(), &cancel));
        EXPECT_EQ(error, QStringLiteral("The save was cancelled."));
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(filesBeside(path), QStringList {QStringLiteral("keep.wav")});
    }
}

// Runs in a private mount namespace on a 256 kB tmpfs (see the test below): a save that does not
// fit fails with the system's reason and leaves the old file and nothing else.
TEST(NothingLostFullDisk, ASaveThatDoesNotFitKeepsTheOldFileAndSaysWhy)
{
    const QString fullDisk = qEnvironmentVariable("SONVEXA_FULL_DISK");
    if (fullDisk.isEmpty()) {
        QTemporaryDir mountPoint;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SONVEXA_FULL_DISK"), mountPoint.path());
        env.insert(QStringLiteral("SELF"), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
            {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$SONVEXA_FULL_DISK\" || exit 77; "
                               "exec \"$SELF\" --gtest_filter=NothingLostFullDisk.*")});
        if (!child.waitForFinished(120000))
            child.kill();
        const QString output = QString::fromUtf8(child.readAll());
        if (child.error() == QProcess::FailedToStart || child.exitCode() == 77
            || (child.exitCode() != 0 && output.contains(QStringLiteral("unshare"))))
            GTEST_SKIP() << "no private tmpfs can be mounted here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    const QString path = fullDisk + QStringLiteral("/recording.wav");
    const QByteArray old(100 * 1024, '\x5a');
    ASSERT_TRUE(atomicfile::write(path, old));
    for (FileTypes type : {FileTypes::windows_wave, FileTypes::nocturo_raw}) {
        SCOPED_TRACE(int(type));
        // 400 kB of 16-bit samples beside the 100 kB already there.
        const SoundContainer sound = rampSound(100000, 500000);
        QString error;
        EXPECT_FALSE(sound.write(path, type, 500000.0, &error));
        EXPECT_EQ(error, QStringLiteral("No space left on device"));
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(filesBeside(path), QStringList {QStringLiteral("recording.wav")});
    }
}
