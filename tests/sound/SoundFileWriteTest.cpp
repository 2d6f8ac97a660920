// Writing sound files: raw and WAVE round trips, real-time frequencies across rate conversion, and
// failures that leave the old file alone.

#include "SoundFileTestFixtures.h"

#include "sound/SoundContainer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace soundfixtures;

namespace {

// A sound of random 16-bit values (extremes included) per channel.
SoundContainer sixteenBitSound(int64_t frames, int channels, int rate, uint32_t seed = 3)
{
    // The fixed seed yields the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    // The blocks of the channels lie one after the other: 10001 frames of 2 channels make 20002
    // floats, the second channel starting at index 10001. At least two samples are needed, because
    // the extremes below go to indices 0 and 1.
    std::vector<float> samples(size_t(frames * channels));
    // Dividing by 32768, a power of two, is exact in float. A 16-bit value therefore survives
    // writing and reading unchanged, and the tests can compare with plain equality instead of a
    // tolerance.
    for (auto& s : samples)
        s = float(value(rng)) / 32768.0f;
    samples[0] = -1.0f;
    samples[1] = 32767.0f / 32768.0f;
    SoundContainer sound(std::move(samples), rate);
    // The constructor is told only samples and rate, so the header has to state how the buffer
    // splits into channels. Without this step `channel(1)` would have no block of its own to
    // return.
    audioHeader h = sound.header();
    h.channelCount = channels;
    h.sampleCount = frames;
    sound.setHeader(h);
    return sound;
}

// A tone of `realHz` in real time, stored slowed down by `timeExpansion`: 10000 Hz with factor 10
// is stored as a 1000 Hz sine. `seconds` counts stored time, so 0.25 s at 44100 Hz gives 11025
// samples however large the factor is.
SoundContainer toneSound(double realHz, int rate, int timeExpansion, double seconds)
{
    const double storedHz = realHz / timeExpansion;
    const auto count = int64_t(seconds * rate);
    SoundContainer sound(testsupport::sine(storedHz, rate, count, 0.5f), rate);
    audioHeader h = sound.header();
    h.timeExpansion = timeExpansion;
    sound.setHeader(h);
    return sound;
}

} // namespace

// Pins scaling by 32768 with the fraction cut towards zero. -0.99999 becomes -32767.67 and so
// -32767, where rounding would give -32768; -3.5 steps become -3. 1.0 scales to 32768, one more
// than int16_t holds, and is clamped to 32767. NaN has no integer value and must come out as 0.
TEST(SoundFileWrite, SixteenBitConversionTruncatesAndClamps)
{
    const std::pair<float, int16_t> cases[] = {
        {1.0f, 32767},
        {-1.0f, -32768},
        {1.5f, 32767},
        {-1.5f, -32768},
        {0.5f, 16384},
        {-0.99999f, -32767},
        {0.99999f, 32767},
        {3.0f / 32768.0f + 1e-7f, 3},
        {-3.5f / 32768.0f, -3},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    std::vector<float> samples;
    for (const auto& c : cases)
        samples.push_back(c.first);
    const SoundContainer sound(samples, 500000);
    const auto values = sound.activeChannelInt16();
    // An assertion that ends the test, since the loop indexes `cases` by the size of `values`.
    ASSERT_EQ(values.size(), std::size(cases));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], cases[i].second) << cases[i].first;
}

TEST(SoundFileWrite, RawRoundTripKeepsTheValuesAndTheSound)
{
    for (int active : {0, 1}) {
        SCOPED_TRACE(active);
        SoundContainer sound = sixteenBitSound(10001, 2, 500000);
        sound.setActiveChannel(active);
        // Kept to compare buffers after the write: a write that mixed down or converted the open
        // sound in place would show up here or in the header.
        const auto before = sound.soundData();
        const audioHeader headerBefore = sound.header();
        const QString path = freshPath(QStringLiteral("out.raw"));
        QString error;
        ASSERT_TRUE(sound.write(path, FileTypes::nocturo_raw, 500000.0, &error))
            << error.toStdString();
        // The open sound stays as it was: stereo, same samples.
        EXPECT_EQ(sound.header(), headerBefore);
        EXPECT_EQ(sound.soundData(), before);

        // Raw files have no header, so the size is two bytes per frame of one channel, 20002. Both
        // channels would take 40004.
        EXPECT_EQ(readBytes(path).size(), 2 * 10001);
        const SoundContainer back = loaded(path);
        EXPECT_EQ(back.header().sampleCount, 10001);
        EXPECT_EQ(back.header().channelCount, 1);
        EXPECT_EQ(block(back, 0), block(sound, active));
    }
}

TEST(SoundFileWrite, WaveAtTheOwnRateKeepsEveryChannelExactly)
{
    // The rates lie on both sides of the limit where a file counts as slowed down, so the
    // expansion read back is checked for both kinds.
    for (int rate : {44100, 96000, 192000, 250000, 384000, 500000}) {
        SCOPED_TRACE(rate);
        SoundContainer sound = sixteenBitSound(4097, 2, rate);
        sound.setActiveChannel(1); // WAVE takes every channel whatever the active one is
        const QString path = freshPath(QStringLiteral("out.wav"));
        QString error;
        ASSERT_TRUE(sound.write(path, FileTypes::windows_wave, double(rate), &error))
            << error.toStdString();
        const SoundContainer back = loaded(path);
        EXPECT_EQ(back.header().samplerate, rate);
        EXPECT_EQ(back.header().timeExpansion, timeExpansionForRate(rate));
        EXPECT_EQ(back.header().channelCount, 2);
        EXPECT_EQ(back.header().sampleCount, 4097);
        // Stops the test before the empty optional would be dereferenced on the next line.
        ASSERT_TRUE(back.header().audioFormatDescription.has_value());
        EXPECT_EQ(back.header().audioFormatDescription->mBitsPerChannel, 16u);
        EXPECT_EQ(block(back, 0), block(sound, 0));
        EXPECT_EQ(block(back, 1), block(sound, 1));
    }
    // Without a rate the sound's own is used; other types than raw are written as WAVE.
    const SoundContainer sound = sixteenBitSound(100, 1, 250000);
    const QString path = freshPath(QStringLiteral("own.wav"));
    ASSERT_TRUE(sound.write(path, FileTypes::batsound_wave, std::nullopt));
    EXPECT_EQ(loaded(path).header().samplerate, 250000);
    EXPECT_EQ(*loaded(path).soundData(), *sound.soundData());
}

TEST(SoundFileWrite, RateConversionKeepsTheRealTimeFrequency)
{
    struct Case {
        int rate;
        int expansion;
        FileTypes type;
        double outputRate;
        int expectedRate;
        // Frames read back per frame written, which is the real-time rate of the file over that of
        // the sound. For 500 kHz saved at 96 kHz the file reads back as 960 kHz real time, so
        // 125000 frames become 240000.
        double expectedLengthRatio;
    };
    const Case cases[] = {
        {500000, 1, FileTypes::windows_wave, 250000, 250000, 0.5},
        {500000, 1, FileTypes::windows_wave, 192000, 192000, 0.384},
        {384000, 1, FileTypes::windows_wave, 500000, 500000, 500.0 / 384.0},
        // Stored rates of 44.1 … 192 kHz read back as ten times slowed down.
        {500000, 1, FileTypes::windows_wave, 96000, 96000, 960.0 / 500.0},
        {44100, 10, FileTypes::windows_wave, 500000, 500000, 500.0 / 441.0},
        // 50 kHz is a time-expanded 500 kHz: the samples stay as they are.
        {500000, 1, FileTypes::windows_wave, 50000, 50000, 1.0},
        // Raw files are 500 kHz real time: a time-expanded 38.4 kHz sound is 384 kHz real time.
        {38400, 10, FileTypes::nocturo_raw, 38400, 500000, 500.0 / 384.0},
        {96000, 10, FileTypes::nocturo_raw, 96000, 500000, 500.0 / 960.0},
        {250000, 1, FileTypes::nocturo_raw, 250000, 500000, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " x" << c.expansion << " -> " << c.outputRate
                                        << (c.type == FileTypes::nocturo_raw ? " raw" : " wave"));
        const SoundContainer sound = toneSound(10000, c.rate, c.expansion, 0.25);
        const QString path
            = freshPath(c.type == FileTypes::nocturo_raw ? QStringLiteral("tone.raw")
                                                         : QStringLiteral("tone.wav"));
        QString error;
        ASSERT_TRUE(sound.write(path, c.type, c.outputRate, &error)) << error.toStdString();
        const SoundContainer back = loaded(path);
        const audioHeader& h = back.header();
        EXPECT_EQ(h.samplerate, c.expectedRate);
        EXPECT_NEAR(
            double(h.sampleCount), double(sound.sampleCount()) * c.expectedLengthRatio, 2.0);
        // Measured at the real-time rate, so the tone must come out at 10 kHz again even when the
        // file stores it at a tenth of that.
        const double realPeak = peakFrequency(block(back, 0), double(h.realTimeRate()));
        // Allows 0.2 %, 20 Hz, plus half a bin. The shortest results have 12500 frames, of which
        // `peakFrequency` uses 8192; bins are then rate / 8192 apart and the nearest one is at
        // most rate / 16384 off.
        EXPECT_NEAR(realPeak, 10000.0, 0.002 * 10000.0 + double(h.realTimeRate()) / 16384.0);
    }
}

TEST(SoundFileWrite, FailureLeavesTheOldFileAsItWas)
{
    const QString path = freshPath(QStringLiteral("keep.wav"));
    // Plain text rather than a sound, so any byte written to the path shows in the comparisons
    // below.
    const QByteArray old("the old file");
    writeBytes(path, old);

    // A sound without a rate cannot be converted to another one.
    SoundContainer noRate(std::vector<float>(100, 0.25f), 0.0);
    QString error;
    EXPECT_FALSE(noRate.write(path, FileTypes::windows_wave, 44100.0, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(path), old);

    // Rates that no file can have.
    const SoundContainer sound = sixteenBitSound(100, 1, 500000);
    for (double rate : {0.0, -44100.0, std::nan(""), 1e12}) {
        // Cleared on each round, or the text of the previous failure would satisfy the check that
        // this one reports an error.
        error.clear();
        EXPECT_FALSE(sound.write(path, FileTypes::windows_wave, rate, &error)) << rate;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readBytes(path), old);
    }

    // A folder that does not exist.
    error.clear();
    const QString nowhere = QFileInfo(path).path() + QStringLiteral("/missing/out.raw");
    EXPECT_FALSE(sound.write(nowhere, FileTypes::nocturo_raw, std::nullopt, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A header that claims more samples than the sound holds.
    SoundContainer inconsistent = sixteenBitSound(100, 1, 500000);
    audioHeader h = inconsistent.header();
    // Ten times the 100 samples held: a writer that trusted the header would read past the end of
    // the buffer. Both file types have to refuse it.
    h.sampleCount = 1000;
    inconsistent.setHeader(h);
    for (FileTypes type : {FileTypes::windows_wave, FileTypes::nocturo_raw})
        EXPECT_FALSE(inconsistent.write(path, type, 500000.0));
    EXPECT_EQ(readBytes(path), old);
    // Checked last, so it covers all the failed writes to this path. Hidden files are listed too,
    // which would reveal a temporary file left behind.
    EXPECT_EQ(filesBeside(path), QStringList {QStringLiteral("keep.wav")});
}

TEST(SoundFileWrite, SuccessReplacesTheOldFileWholly)
{
    const QString path = freshPath(QStringLiteral("replace.wav"));
    // Far longer than the new file, whose 50 samples take only 100 bytes. The new sound must load
    // from the same path, with no second file beside it.
    writeBytes(path, QByteArray(100000, 'x'));
    const SoundContainer sound = sixteenBitSound(50, 1, 500000);
    ASSERT_TRUE(sound.write(path, FileTypes::windows_wave, 500000.0));
    const SoundContainer back = loaded(path);
    EXPECT_EQ(*back.soundData(), *sound.soundData());
    EXPECT_EQ(filesBeside(path), QStringList {QStringLiteral("replace.wav")});
}

TEST(SoundFileWrite, RawMonoAlertTexts)
{
    // These texts are compared word for word, so a change of wording has to be made here as well.
    EXPECT_EQ(SoundContainer::rawMonoAlertMessage(), QStringLiteral("RAW supports only mono"));
    EXPECT_EQ(SoundContainer::rawMonoAlertInformativeText(),
        QStringLiteral("The RAW format supports mono only. Thus for export the currently "
                       "active channel is exported. The other channel is ignored and will "
                       "not be contained within the RAW file."));
}
