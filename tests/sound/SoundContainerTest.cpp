/*
 * Checks the sound container without any sound files: each test builds its sounds from bytes or
 * float vectors and reads back the header, the samples and the info text. The samples sit in one
 * planar float buffer, and the header says how that buffer divides into channels, so several tests
 * pair a header with a buffer that does not match it. The remaining tests cover the helpers beside
 * the container: time expansion, file type names, error texts, stream descriptions and checked
 * number conversions.
 */
#include "sound/Checked.h"
#include "sound/SoundContainer.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TimeExpansion, BoundsOfTheSlowedDownRange)
{
    // Expansion 10 holds from 44100 up to and including 191999. Both ends are tested together with
    // their outer neighbours, so an off-by-one in either comparison shows.
    const std::pair<int64_t, int> cases[] = {
        {44099, 1}, {44100, 10}, {96000, 10}, {191999, 10}, {192000, 1}, {500000, 1}, {0, 1},
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ(timeExpansionForRate(rate), expected) << rate;
}

TEST(SoundContainer, NewSoundIsHalfASecondOfRawSilence)
{
    SoundContainer sound;
    EXPECT_EQ(sound.header().samplerate, 500000);
    EXPECT_EQ(sound.header().sampleCount, 250000);
    EXPECT_EQ(sound.header().fileType, FileTypes::nocturo_raw);
    EXPECT_EQ(sound.soundData()->size(), 250000u);
    EXPECT_EQ(sound.soundInfoText(), QStringLiteral("500kHz - nocturo RAW"));
    EXPECT_EQ(sound.activeChannel(), 0);
}

TEST(SoundContainer, InitFromBytesWithoutHeader)
{
    // 7 bytes: three samples, the odd last byte ignored.
    const QByteArray bytes("\x00\x80\xFF\x7F\x00\x00\x12", 7);
    // The samples are little-endian 16-bit values divided by 32768: 00 80 is -32768 and gives
    // -1.0, FF 7F is 32767 and stays just below 1.
    SoundContainer sound(bytes, std::nullopt);
    ASSERT_EQ(sound.header().sampleCount, 3);
    EXPECT_EQ(sound.header().samplerate, 500000);
    EXPECT_EQ(sound.header().fileType, FileTypes::nocturo_raw);
    EXPECT_EQ(sound.header().timeExpansion, 1);
    EXPECT_TRUE(sound.soundInfoText().isEmpty());
    const auto& s = *sound.soundData();
    EXPECT_FLOAT_EQ(s[0], -1.0f);
    EXPECT_FLOAT_EQ(s[1], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(s[2], 0.0f);
}

TEST(SoundContainer, InitFromBytesShorterThanHeaderLeavesZeros)
{
    audioHeader header;
    // The header asks for ten samples but eight bytes hold only four. The header sets the buffer
    // size; each 0x4000 gives 16384 / 32768 = 0.5 and the other six stay zero.
    header.sampleCount = 10;
    header.fileType = FileTypes::windows_wave;
    const QByteArray bytes("\x00\x40\x00\x40\x00\x40\x00\x40", 8);
    SoundContainer sound(bytes, header);
    EXPECT_EQ(sound.header(), header);
    ASSERT_EQ(sound.soundData()->size(), 10u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ((*sound.soundData())[size_t(i)], 0.5f);
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ((*sound.soundData())[size_t(i)], 0.0f);
}

TEST(SoundContainer, InitFromSamplesSetsRateTextAndExpansion)
{
    struct Case {
        double rate;
        const char* text;
        int expansion;
    };
    // The text keeps one decimal up to 100000 Hz and drops it above, hence the neighbouring rates
    // 100000 and 100001.
    const Case cases[] = {
        {100000, "100.0kHz - Import", 10},
        {100001, "100kHz - Import", 10},
        {96000, "96.0kHz - Import", 10},
        {500000, "500kHz - Import", 1},
    };
    for (const Case& c : cases) {
        SoundContainer sound(std::vector<float>(5, 0.25f), c.rate);
        EXPECT_EQ(sound.soundInfoText(), QString::fromLatin1(c.text));
        EXPECT_EQ(sound.header().timeExpansion, c.expansion);
        EXPECT_EQ(sound.header().sampleCount, 5);
        EXPECT_EQ(sound.header().fileType, FileTypes::unkown);
    }
}

TEST(SoundContainer, MaxFrequencyIsRealTime)
{
    // Half the rate, multiplied by the expansion, in kHz: 44100 * 10 / 2 / 1000 = 220.5, while
    // 500000 has expansion 1 and gives 250.
    EXPECT_DOUBLE_EQ(SoundContainer(std::vector<float>(1), 44100).maxFrequency(), 220.5);
    EXPECT_DOUBLE_EQ(SoundContainer(std::vector<float>(1), 500000).maxFrequency(), 250.0);
}

TEST(SoundContainer, SnapshotSurvivesAnEdit)
{
    SoundContainer sound(std::vector<float>(4, 0.5f), 500000);
    const auto snapshot = sound.soundData();
    auto copy = sound.copySoundData();
    copy[0] = -1.0f;
    // Must install a new buffer and not write into the shared one, or holders of an earlier
    // snapshot would see their samples change.
    sound.setSoundData(std::move(copy));
    EXPECT_EQ((*snapshot)[0], 0.5f);
    EXPECT_EQ((*sound.soundData())[0], -1.0f);
}

TEST(SoundContainer, ChannelViewsArePlanarBlocks)
{
    SoundContainer sound(std::vector<float>{1, 2, 3, 4, 5, 6}, 500000);
    audioHeader h = sound.header();
    h.channelCount = 2;
    h.sampleCount = 3;
    sound.setHeader(h);
    // Channel 1 starts at index 1 * 3 of the buffer, which holds 4.
    EXPECT_EQ(sound.channel(1)[0], 4.0f);
    EXPECT_EQ(sound.channel(1).size(), 3u);
    EXPECT_TRUE(sound.channel(2).empty());
    h.sampleCount = 4; // longer than the buffer can hold
    sound.setHeader(h);
    // Two channels of four samples need eight values and the buffer has six, so the view is empty
    // instead of reaching past the end.
    EXPECT_TRUE(sound.channel(1).empty());
}

TEST(FileTypes, RawValuesMatchExactly)
{
    const std::pair<FileTypes, const char*> cases[] = {
        {FileTypes::nocturo_raw, "Nocturo raw"}, {FileTypes::windows_wave, "Windows wave"},
        {FileTypes::batsound_wave, "Batsound wave"}, {FileTypes::flac, "Flac"},
        {FileTypes::mp3, "MP3"}, {FileTypes::unkown, "Unknown"},
    };
    for (const auto& [type, raw] : cases) {
        EXPECT_EQ(fileTypeRawValue(type), QString::fromLatin1(raw));
        EXPECT_EQ(fileTypeFromRawValue(QString::fromLatin1(raw)), type);
    }
    // The lookup is case-sensitive: only "Windows wave" is a known name.
    EXPECT_FALSE(fileTypeFromRawValue(QStringLiteral("Windows Wave")));
    EXPECT_FALSE(fileTypeFromRawValue(QStringLiteral("")));
}

TEST(AudioError, MessagesOfTheErrors)
{
    EXPECT_EQ(audioErrorMessage(AudioError::FileFormat),
              QStringLiteral("Can't interpret file format. Sonvexa doesn't support the file format."));
    EXPECT_EQ(audioErrorMessage(AudioError::TooManyChannels),
              QStringLiteral("Too many audio channels. Sonvexa supports mono and stereo files only."));
    EXPECT_TRUE(audioErrorMessage(AudioError::OtherError).isEmpty());
}

TEST(AudioHeader, FloatStreamDescription)
{
    audioHeader h;
    EXPECT_FALSE(h.floatStreamDescription());
    h.audioFormatDescription = AudioStreamDescription{384000, kAudioFormatLinearPCM, 12, 4, 1, 4, 2, 16, 0};
    const auto d = h.floatStreamDescription();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mFormatFlags, 41u);
    // Four bytes per frame despite two channels, because in a planar layout a frame counts one
    // float of one channel.
    EXPECT_EQ(d->mBytesPerPacket, 4u);
    EXPECT_EQ(d->mBytesPerFrame, 4u);
    EXPECT_EQ(d->mBitsPerChannel, 32u);
    EXPECT_EQ(d->mChannelsPerFrame, 2u);
    EXPECT_EQ(d->mSampleRate, 384000.0);
}

TEST(Checked, ConversionsOfHostileValues)
{
    // NaN has no nearest integer, so the caller's fallback is returned; values out of range are
    // clamped to the limits instead.
    EXPECT_EQ(sonvexa::checkedInt<int>(std::numeric_limits<double>::quiet_NaN(), -7), -7);
    EXPECT_EQ(sonvexa::checkedInt<int>(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(sonvexa::checkedInt<int>(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(sonvexa::checkedInt<int64_t>(std::numeric_limits<double>::infinity()),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ(sonvexa::checkedInt<int>(-2.7), -2);
    EXPECT_EQ(sonvexa::safeDivide(1.0, 0.0, 5.0), 5.0);
}
