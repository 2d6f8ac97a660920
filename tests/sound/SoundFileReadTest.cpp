// Reading sound files: every format the loader knows, checked field by field and sample by sample
// against fixtures the tests write themselves; bad input gives an error or a shorter sound.

#include "SoundFileTestFixtures.h"

#include "sound/QZSoundFileSpecs.h"
#include "sound/SoundContainer.h"
#include "sound/SoundFileSource.h"

#include <gtest/gtest.h>

#include <random>

using namespace soundfixtures;

namespace {

// Loading the same bytes from memory must give the same sound as loading the file.
void expectSameFromMemory(const QString& path, const SoundContainer& fromFile)
{
    // The file name goes along with the bytes because its extension takes part in choosing the
    // format: the same FLAC bytes load as "x.FLAC" and are refused as "flac-as.wav".
    auto result = SoundContainer::loadFromMemory(readBytes(path), QFileInfo(path).fileName());
    // A failed ASSERT leaves only this helper, not the calling test, but it keeps std::get below
    // from throwing on an error result.
    ASSERT_TRUE(std::holds_alternative<SoundContainer>(result)) << path.toStdString();
    const auto& fromMemory = std::get<SoundContainer>(result);
    EXPECT_EQ(fromMemory.header(), fromFile.header());
    EXPECT_EQ(*fromMemory.soundData(), *fromFile.soundData());
}

// One sample encoding as the tests need it: the libsndfile subtype to write with, and the bit
// depth and format flags compared with the stream description. The flags depend on the container
// as well: 16-bit samples are listed with 12 for WAVE and with 1 for FLAC.
struct Depth {
    const char* name;
    int subtype;
    uint32_t bits;
    uint32_t flags;
};

// Writes `frames` frames of a fixed pattern at the given depth; returns the samples the loader
// must produce, planar.
std::vector<float> writePattern(
    const QString& path, int format, const Depth& depth, int rate, int channels, int frames)
{
    // Two layouts are filled side by side. The buffers handed to libsndfile are interleaved, the
    // expected samples planar: with 2 channels and 3 frames, the first sample of channel 1 is at
    // index 1 in the former and at index 3 in the latter.
    std::vector<float> expected(size_t(frames * channels));
    std::vector<short> shorts(expected.size());
    std::vector<int> ints(expected.size());
    std::vector<float> floats(expected.size());
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const size_t at = size_t(i * channels + c);
            float& out = expected[size_t(c * frames + i)];
            // Runs through the whole signed 16-bit range, starting at -32768 for frame 0 of
            // channel 0. The offset per channel makes the channels differ, so swapped or mixed
            // channels can't pass unnoticed.
            const int v16 = int((int64_t(i) * 7919 + c * 10007) % 65536) - 32768;
            switch (depth.bits) {
            case 8: {
                const int b = int((int64_t(i) * 37 + c * 101) % 256) - 128;
                // libsndfile takes the 8-bit sample from the high byte of the short, hence the
                // factor 256. For b = -128 the short is -32768, the stored byte is 0 and the
                // expected float is -1.0.
                shorts[at] = short(b * 256);
                out = float(b) / 128.0f; // unsigned with 128 as zero
                break;
            }
            case 16:
                shorts[at] = short(v16);
                out = float(v16) / 32768.0f;
                break;
            case 24: {
                // The product needs 64 bits: at frame 4096 it is already about 4.2 billion, more
                // than an int holds.
                const int v24 = int((int64_t(i) * 7919 * 131 + c * 10007) % (1 << 24)) - (1 << 23);
                // libsndfile reads ints at full 32-bit scale and keeps the upper 24 bits, so the
                // value is moved up by 8 bits. The largest one, 8388607 * 256, still fits an int.
                ints[at] = v24 * 256;
                out = float(v24) / float(1 << 23);
                break;
            }
            default:
                if (depth.subtype == SF_FORMAT_FLOAT) {
                    // The small addend is at most 6e-6, well below the 16-bit step of about 3e-5,
                    // so a loader that passed float samples through 16 bits would fail the
                    // comparison.
                    floats[at] = float(v16) / 32768.0f + 1e-6f * float(i % 7);
                    out = floats[at];
                } else {
                    // Unsigned arithmetic wraps where signed multiplication would overflow. Frame
                    // 1 of channel 0 gives 2654435761, which as a signed value is -1640531535, or
                    // about -0.764 after scaling.
                    const auto v32 = int32_t(uint32_t(i) * 2654435761u + uint32_t(c) * 12345u);
                    ints[at] = v32;
                    // A float holds 24 significant bits, so this conversion rounds. The tests
                    // compare exactly, which means the loader has to round the same way: convert
                    // to float first, then scale by a power of two.
                    out = float(v32) * (1.0f / 2147483648.0f);
                }
            }
        }
    }
    // The sf_writef functions count frames, not single samples, so the result is compared with the
    // frame count for stereo too.
    const bool ok = writeSndfile(path, format | depth.subtype, rate, channels, [&](SNDFILE* f) {
        if (depth.bits <= 16)
            return sf_writef_short(f, shorts.data(), frames) == frames;
        if (depth.subtype == SF_FORMAT_FLOAT)
            return sf_writef_float(f, floats.data(), frames) == frames;
        return sf_writef_int(f, ints.data(), frames) == frames;
    });
    // ASSERT can't be used here because it needs a function returning void. After a failed write
    // the caller goes on, and its own checks fail as well.
    EXPECT_TRUE(ok) << path.toStdString();
    return expected;
}

} // namespace

TEST(SoundFileRead, WaveEveryDepthRateAndLayout)
{
    const Depth depths[] = {
        {"u8", SF_FORMAT_PCM_U8, 8, kFormatFlagIsPacked},
        {"s16", SF_FORMAT_PCM_16, 16, kFormatFlagIsSignedInteger | kFormatFlagIsPacked},
        {"s24", SF_FORMAT_PCM_24, 24, kFormatFlagIsSignedInteger | kFormatFlagIsPacked},
        {"s32", SF_FORMAT_PCM_32, 32, kFormatFlagIsSignedInteger | kFormatFlagIsPacked},
        {"f32", SF_FORMAT_FLOAT, 32, kFormatFlagIsFloat | kFormatFlagIsPacked},
    };
    // Each rate is paired with its expected time expansion; 192000 is the first rate that is not
    // expanded.
    const std::pair<int, int> rates[]
        = {{44100, 10}, {96000, 10}, {192000, 1}, {250000, 1}, {384000, 1}, {500000, 1}};
    // 4097 frames: one more than a read block of 4096, where a last frame used to go missing.
    const int frames = 4097;
    // The index also picks the container: 44100, 192000 and 384000 are written as plain WAV, the
    // other three as WAVEX. Each rate is thus tested in one of the two, but with all depths and
    // both channel counts.
    for (size_t r = 0; r < std::size(rates); ++r) {
        for (const Depth& depth : depths) {
            for (int channels : {1, 2}) {
                // Every other rate as WAVE_FORMAT_EXTENSIBLE.
                const int container = r % 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
                const auto [rate, expansion] = rates[r];
                SCOPED_TRACE(testing::Message() << depth.name << " " << rate << " Hz " << channels
                                                << " ch " << (r % 2 ? "WAVEX" : "WAV"));
                const QString path = freshPath(QStringLiteral("pattern.wav"));
                const auto expected = writePattern(path, container, depth, rate, channels, frames);

                const SoundContainer sound = loaded(path);
                const audioHeader& h = sound.header();
                EXPECT_EQ(h.samplerate, rate);
                EXPECT_EQ(h.channelCount, channels);
                EXPECT_EQ(h.sampleCount, frames);
                EXPECT_EQ(h.timeExpansion, expansion);
                EXPECT_EQ(h.fileType, FileTypes::windows_wave);
                // This field is the same for 8-bit, 24-bit and float files, so it does not tell
                // the depth of the file. The real depth is in the stream description checked
                // below.
                EXPECT_EQ(h.sampleFormat, sampleType::Sample16bitLE);
                EXPECT_EQ(h.soundStartSample, 0);
                ASSERT_TRUE(h.audioFormatDescription.has_value());
                const AudioStreamDescription& d = *h.audioFormatDescription;
                // Uncompressed data has one frame per packet, so packet and frame have the same
                // size: 24-bit stereo takes 24 / 8 * 2 = 6 bytes.
                const uint32_t bytesPerFrame = depth.bits / 8 * uint32_t(channels);
                EXPECT_EQ(d,
                    (AudioStreamDescription {double(rate), kAudioFormatLinearPCM, depth.flags,
                        bytesPerFrame, 1, bytesPerFrame, uint32_t(channels), depth.bits, 0}));
                EXPECT_TRUE(sound.soundInfoText().isEmpty());
                EXPECT_EQ(sound.activeChannel(), 0);
                // Exact equality is meant. The scale factors are powers of two, so a correct
                // conversion has no error to allow for, and a tolerance would hide a wrong scale
                // or a lost low bit.
                EXPECT_EQ(*sound.soundData(), expected);
                expectSameFromMemory(path, sound);
            }
        }
    }
}

TEST(SoundFileRead, SilentEightBitWaveIsZero)
{
    const QString path = freshPath(QStringLiteral("silence8.wav"));
    // 8-bit WAVE samples are unsigned with 0x80 in the middle. Read as signed, the same byte would
    // be -128 and the silence would turn into a constant -1.0.
    writeBytes(path, waveHeader(1, 44100, 100, 8) + QByteArray(100, '\x80'));
    const SoundContainer sound = loaded(path);
    ASSERT_EQ(sound.header().sampleCount, 100);
    EXPECT_EQ(*sound.soundData(), std::vector<float>(100, 0.0f));
}

TEST(SoundFileRead, MonoLengthsAroundTheReadBlock)
{
    // Covers a single frame, a block of 4096 less one, exactly full, and one and two frames over,
    // then two full blocks and one frame. The last block is the one where a wrong count loses or
    // repeats samples.
    for (int frames : {1, 4095, 4096, 4097, 4098, 8193}) {
        SCOPED_TRACE(frames);
        const QString path = freshPath(QStringLiteral("mono.wav"));
        const Depth s16 {"s16", SF_FORMAT_PCM_16, 16, 12};
        const auto expected = writePattern(path, SF_FORMAT_WAV, s16, 500000, 1, frames);
        const SoundContainer sound = loaded(path);
        EXPECT_EQ(sound.header().sampleCount, frames);
        EXPECT_EQ(*sound.soundData(), expected);
    }
}

TEST(SoundFileRead, FlacMonoAndStereoArePlanar)
{
    const Depth depths[] = {{"s16", SF_FORMAT_PCM_16, 16, 1}, {"s24", SF_FORMAT_PCM_24, 24, 3}};
    for (const Depth& depth : depths) {
        for (int rate : {44100, 500000}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(testing::Message() << depth.name << " " << rate << " " << channels);
                const QString path = freshPath(QStringLiteral("pattern.flac"));
                // 5000 frames don't fit in one block of 4096, so the planar position has to carry
                // on correctly into a second, partly filled block.
                const auto expected
                    = writePattern(path, SF_FORMAT_FLAC, depth, rate, channels, 5000);
                const SoundContainer sound = loaded(path);
                const audioHeader& h = sound.header();
                EXPECT_EQ(h.fileType, FileTypes::flac);
                EXPECT_EQ(h.samplerate, rate);
                EXPECT_EQ(h.timeExpansion, timeExpansionForRate(rate));
                EXPECT_EQ(h.channelCount, channels);
                EXPECT_EQ(h.sampleCount, 5000);
                ASSERT_TRUE(h.audioFormatDescription.has_value());
                EXPECT_EQ(h.audioFormatDescription->mFormatID, kAudioFormatFLAC);
                EXPECT_EQ(h.audioFormatDescription->mFormatFlags, depth.flags);
                // Compressed frames have no fixed size in bytes, so the description gives 0 here.
                // Code that divides by this field has to expect that.
                EXPECT_EQ(h.audioFormatDescription->mBytesPerFrame, 0u);
                EXPECT_EQ(h.audioFormatDescription->mChannelsPerFrame, uint32_t(channels));
                EXPECT_EQ(*sound.soundData(), expected);
                expectSameFromMemory(path, sound);
            }
        }
    }
}

TEST(SoundFileRead, Mp3DecodesEveryFramePlanar)
{
    const int format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SF_INFO check {};
    check.samplerate = 44100;
    check.channels = 2;
    check.format = format;
    // MP3 support is optional when libsndfile is built, so the test asks first. The check looks at
    // rate and channel count as well as the format, which is why all three are set.
    if (!sf_format_check(&check))
        GTEST_SKIP() << "this libsndfile cannot write MP3";

    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const QString path = freshPath(QStringLiteral("tone.mp3"));
        const int frames = 44100 / 2;
        std::vector<float> interleaved(size_t(frames * channels));
        // The two channels get different tones and levels, so that swapped or mixed channels can
        // be told apart after lossy coding. The mono round writes only the 1000 Hz tone.
        const auto left = testsupport::sine(1000, 44100, frames, 0.5f);
        const auto right = testsupport::sine(3000, 44100, frames, 0.25f);
        for (int i = 0; i < frames; ++i) {
            interleaved[size_t(i * channels)] = left[size_t(i)];
            if (channels == 2)
                interleaved[size_t(i * 2 + 1)] = right[size_t(i)];
        }
        ASSERT_TRUE(writeSndfile(path, format, 44100, channels,
            [&](SNDFILE* f) { return sf_writef_float(f, interleaved.data(), frames) == frames; }));

        // What libsndfile itself decodes, read to the end.
        SF_INFO info {};
        // MP3 is lossy, so the written samples can't serve as the expected ones. The reference is
        // libsndfile's own decoding, which the loader must match exactly.
        SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<float> decoded;
        std::vector<float> block(4096 * size_t(channels));
        sf_count_t n = 0;
        // Reads until no frame comes back instead of relying on the length in `info`. Only n *
        // channels values are appended, as the last block is usually not full and still has older
        // samples behind them.
        while ((n = sf_readf_float(f, block.data(), 4096)) > 0)
            decoded.insert(decoded.end(), block.begin(), block.begin() + n * channels);
        sf_close(f);
        const int64_t decodedFrames = int64_t(decoded.size()) / channels;
        std::vector<float> planar(decoded.size());
        for (int64_t i = 0; i < decodedFrames; ++i)
            for (int c = 0; c < channels; ++c)
                planar[size_t(c * decodedFrames + i)] = decoded[size_t(i * channels + c)];

        const SoundContainer sound = loaded(path);
        const audioHeader& h = sound.header();
        EXPECT_EQ(h.fileType, FileTypes::mp3);
        EXPECT_EQ(h.samplerate, 44100);
        EXPECT_EQ(h.timeExpansion, 10);
        EXPECT_EQ(h.channelCount, channels);
        EXPECT_EQ(h.sampleCount, decodedFrames);
        // Encoding works in whole MP3 frames and may pad the sound, so the written length is only
        // a lower bound.
        EXPECT_GE(h.sampleCount, frames);
        ASSERT_TRUE(h.audioFormatDescription.has_value());
        EXPECT_EQ(h.audioFormatDescription->mFormatID, kAudioFormatMPEGLayer3);
        EXPECT_EQ(*sound.soundData(), planar);
        expectSameFromMemory(path, sound);
        // The tones are where they were written, each in its own block.
        EXPECT_NEAR(peakFrequency(planar, 44100), 1000, 10);
        if (channels == 2) {
            // The second channel begins after all the frames of the first. Were the samples still
            // interleaved, this half would hold both tones.
            const std::vector<float> second(planar.begin() + decodedFrames, planar.end());
            EXPECT_NEAR(peakFrequency(second, 44100), 3000, 10);
        }
    }
}

TEST(SoundFileRead, CompressedExtensionsInAnyCase)
{
    // The open dialog offers "*.FLAC" and "*.MP3": such files load like their lower-case kin.
    struct Case {
        const char* name;
        int format;
        FileTypes type;
    };
    const Case cases[] = {
        {"upper.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, FileTypes::flac},
        {"mixed.fLaC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, FileTypes::flac},
        {"upper.MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, FileTypes::mp3},
        {"mixed.Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, FileTypes::mp3},
    };
    const auto tone = testsupport::sine(1000, 44100, 4410, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SF_INFO check {};
        check.samplerate = 44100;
        check.channels = 1;
        check.format = c.format;
        // Only this row is left out; a skip of the whole test would also drop the FLAC rows.
        if (!sf_format_check(&check))
            continue; // this libsndfile cannot write MP3
        const QString path = freshPath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeSndfile(path, c.format, 44100, 1,
            [&](SNDFILE* f) { return sf_writef_float(f, tone.data(), 4410) == 4410; }));
        const SoundContainer sound = loaded(path);
        EXPECT_EQ(sound.header().fileType, c.type);
        // An exact count would hold for FLAC only, since MP3 may add padding.
        EXPECT_GE(sound.header().sampleCount, 4410);
        expectSameFromMemory(path, sound);
    }
}

TEST(SoundFileRead, RawFilesOfAnOddLengthInAnyCase)
{
    for (const char* name : {"rec.raw", "REC.RAW"}) {
        SCOPED_TRACE(name);
        const QString path = freshPath(QString::fromLatin1(name));
        // 2n + 1 bytes with n = 3: the last byte is no sample.
        writeBytes(path, QByteArray("\x00\x80\xFF\x7F\x34\x12\x55", 7));
        // A raw file has no header, so rate, channel count and type are fixed values and only the
        // sample count depends on the file: 7 / 2 = 3. The third sample, 34 12, is 0x1234 = 4660,
        // about 0.142.
        const SoundContainer sound = loaded(path);
        const audioHeader& h = sound.header();
        EXPECT_EQ(h.samplerate, 500000);
        EXPECT_EQ(h.channelCount, 1);
        EXPECT_EQ(h.sampleCount, 3);
        EXPECT_EQ(h.timeExpansion, 1);
        EXPECT_EQ(h.fileType, FileTypes::nocturo_raw);
        // The description is that of the decoded buffer, not of the file: 4 bytes and 32 bits per
        // sample, although the file stores 16-bit values.
        EXPECT_EQ(h.audioFormatDescription,
            (AudioStreamDescription {500000.0, kAudioFormatLinearPCM, 41, 4, 1, 4, 1, 32, 0}));
        EXPECT_EQ(*sound.soundData(),
            (std::vector<float> {-1.0f, 32767.0f / 32768.0f, 0x1234 / 32768.0f}));
        expectSameFromMemory(path, sound);
    }
}

TEST(SoundFileRead, HandParsedVariant)
{
    // "fmt " at 0, one channel at 8, 250000 Hz at 12, "data" at 24: the samples from byte 28.
    QByteArray mono("fmt ");
    // There is no RIFF header in front, so the offsets count from "fmt " itself. The two 16-bit
    // fields fill bytes 8 to 11, the rate bytes 12 to 15, and eight zero bytes pad up to the tag
    // at 24.
    appendLE32(mono, 16);
    appendLE16(mono, 1);
    appendLE16(mono, 0);
    appendLE32(mono, 250000);
    mono.append(QByteArray(8, '\0'));
    mono.append("data");
    const int values[] = {1, -1, 32767, -32768, 1000, -1000, 0, 42, 7, -7};
    for (int v : values)
        appendLE16(mono, v);
    const QString monoPath = freshPath(QStringLiteral("variant.wav"));
    writeBytes(monoPath, mono);

    const auto header = QZSoundFileSpecs::shared().audioHeader(monoPath);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->samplerate, 250000);
    EXPECT_EQ(header->timeExpansion, 1);
    EXPECT_EQ(header->soundStartSample, 28);
    // The file is 48 bytes long: 28 before the samples and 20 for the ten values, so this gives
    // 10.
    EXPECT_EQ(header->sampleCount, (mono.size() - 28) / 2);
    EXPECT_EQ(header->fileType, FileTypes::batsound_wave);
    // This variant is parsed without a stream description, so code using the header must cope with
    // the missing value and rely on the sample format and start position.
    EXPECT_FALSE(header->audioFormatDescription.has_value());
    const SoundContainer sound = loaded(monoPath);
    std::vector<float> expected;
    for (int v : values)
        expected.push_back(float(v) / 32768.0f);
    EXPECT_EQ(*sound.soundData(), expected);
    expectSameFromMemory(monoPath, sound);

    // Two channels: interleaved frames become two planar blocks; a trailing part frame is dropped.
    QByteArray stereo = mono;
    stereo[8] = 2;
    // 21 bytes now follow the tag: five stereo frames of 4 bytes and one byte that belongs to no
    // frame.
    stereo.append('\x01');
    const QString stereoPath = freshPath(QStringLiteral("variant2.wav"));
    writeBytes(stereoPath, stereo);
    const SoundContainer two = loaded(stereoPath);
    EXPECT_EQ(two.header().channelCount, 2);
    EXPECT_EQ(two.header().sampleCount, 5);
    std::vector<float> planar;
    // The ten values are now read as pairs. Channel 0 gets 1, 32767, 1000, 0, 7 and channel 1 gets
    // -1, -32768, -1000, 42, -7.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            planar.push_back(float(values[2 * i + c]) / 32768.0f);
    EXPECT_EQ(*two.soundData(), planar);

    // No "data" tag: an empty sound whose samples would start at the end of the file.
    QByteArray untagged = mono.left(24) + QByteArray(16, '\x11');
    const QString untaggedPath = freshPath(QStringLiteral("untagged.wav"));
    writeBytes(untaggedPath, untagged);
    const auto noData = QZSoundFileSpecs::shared().audioHeader(untaggedPath);
    ASSERT_TRUE(noData.has_value());
    // The header is still returned when the tag is missing. The start equals the file size, here
    // 40, so nothing is left to read after it.
    EXPECT_EQ(noData->sampleCount, 0);
    EXPECT_EQ(noData->soundStartSample, untagged.size());
}

TEST(SoundFileRead, MoreThanTwoChannelsIsTooManyChannels)
{
    const Depth s16 {"s16", SF_FORMAT_PCM_16, 16, 12};
    // Both containers are tried because each is described in its own way, yet the error must be
    // the specific one and not the general format error.
    for (int format : {SF_FORMAT_WAV, SF_FORMAT_FLAC}) {
        const QString path = freshPath(
            format == SF_FORMAT_WAV ? QStringLiteral("three.wav") : QStringLiteral("three.flac"));
        writePattern(path, format, s16, 96000, 3, 100);
        const auto result = SoundContainer::load(path);
        ASSERT_TRUE(std::holds_alternative<AudioError>(result));
        EXPECT_EQ(std::get<AudioError>(result), AudioError::TooManyChannels);
    }
    EXPECT_EQ(audioErrorMessage(AudioError::TooManyChannels),
        QStringLiteral("Too many audio channels. Sonvexa supports mono and stereo files only."));
}

namespace {

// A FLAC file whose STREAMINFO claims 2^36 − 1 frames while it holds `frames`.
QByteArray flacClaimingHugeLength(int frames)
{
    const QString path = freshPath(QStringLiteral("claim.flac"));
    const Depth s16 {"s16", SF_FORMAT_PCM_16, 16, 1};
    writePattern(path, SF_FORMAT_FLAC, s16, 48000, 1, frames);
    QByteArray bytes = readBytes(path);
    // The patch is applied only if the file is long enough and really FLAC, so a failed write
    // can't lead to an access past the end.
    if (bytes.size() > 26 && bytes.startsWith("fLaC")) {
        // Bytes 18 … 25: rate (20 bits), channels (3), bits (5), total samples (36).
        bytes[21] = char(bytes[21] | 0x0F);
        // The total is 36 bits long: its top four are the low half of byte 21, set above with the
        // upper half kept because it still belongs to the bit depth. These four bytes are the
        // other 32 bits.
        for (int i = 22; i < 26; ++i)
            bytes[i] = char(0xFF);
    }
    return bytes;
}

// An RF64 file whose ds64 chunk claims 2^40 bytes of data in a file of about 1 kB.
QByteArray rf64ClaimingHugeLength()
{
    QByteArray b("RF64");
    // In RF64 a 32-bit size of 0xFFFFFFFF means that the real size is in the ds64 chunk. The data
    // chunk below uses the same marker.
    appendLE32(b, 0xFFFFFFFF);
    b.append("WAVEds64");
    appendLE32(b, 28);
    const uint64_t huge = uint64_t(1) << 40;
    // The 64-bit fields are file size, data size and sample count, each written low half first.
    // The count is half the data size because a mono 16-bit sample takes 2 bytes. With the 4-byte
    // table length after them they make up the 28 bytes stated above.
    for (uint64_t v : {huge + 100, huge, huge / 2}) {
        appendLE32(b, uint32_t(v));
        appendLE32(b, uint32_t(v >> 32));
    }
    appendLE32(b, 0);
    // Skips the 12 bytes of "RIFF", size and "WAVE" and takes the format chunk: 8 bytes of tag and
    // length, then 16 of content.
    QByteArray fmt = waveHeader(1, 500000, 0).mid(12, 24);
    b.append(fmt);
    b.append("data");
    appendLE32(b, 0xFFFFFFFF);
    b.append(QByteArray(1000, '\x01'));
    return b;
}

} // namespace

TEST(SoundFileRead, BadInputGivesAnErrorOrAShorterSound)
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    QByteArray random(4096, '\0');
    for (auto& c : random)
        c = char(rng());
    QByteArray handRate0("fmt ");
    appendLE32(handRate0, 16);
    appendLE16(handRate0, 1);
    appendLE16(handRate0, 0);
    appendLE32(handRate0, 0);
    handRate0.append(QByteArray(8, '\0') + "data" + QByteArray(20, '\x05'));
    // Keeps the first 12 bytes and puts in a valid rate, so the zero-rate check can't answer
    // first. The file ends right after the tag and has no samples.
    QByteArray handEmpty = handRate0.left(12);
    appendLE32(handEmpty, 500000);
    handEmpty.append("data");
    QByteArray handThree = handRate0;
    handThree[8] = 3;
    // Makes the rate 68 Hz instead of 0, so the channel count alone is at fault. In this variant
    // three channels give the general format error, unlike the TooManyChannels of regular WAVE and
    // FLAC files.
    handThree[12] = 0x44;
    const QByteArray validHeader = waveHeader(1, 44100, 200);

    QString doublePath = freshPath(QStringLiteral("double.wav"));
    // Doubles, and the mu-law samples below, are valid WAVE data that libsndfile can write. They
    // stand for files that are well formed but have an encoding the loader refuses.
    writeSndfile(doublePath, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 1, [](SNDFILE* f) {
        const double v[4] = {0.1, 0.2, 0.3, 0.4};
        return sf_writef_double(f, v, 4) == 4;
    });
    QString ulawPath = freshPath(QStringLiteral("ulaw.wav"));
    writeSndfile(ulawPath, SF_FORMAT_WAV | SF_FORMAT_ULAW, 44100, 1, [](SNDFILE* f) {
        const short v[4] = {1, 2, 3, 4};
        return sf_writef_short(f, v, 4) == 4;
    });
    QString flacPath = freshPath(QStringLiteral("x.flac"));
    writePattern(flacPath, SF_FORMAT_FLAC, {"s16", SF_FORMAT_PCM_16, 16, 1}, 44100, 1, 100);
    QString wavPath = freshPath(QStringLiteral("x.wav"));
    writePattern(wavPath, SF_FORMAT_WAV, {"s16", SF_FORMAT_PCM_16, 16, 12}, 44100, 1, 100);

    struct Case {
        const char* name;
        QByteArray bytes;
        // Doubles as the switch for what is expected: with a value the file must load with that
        // many frames, without one it must fail. Rows that name no error expect FileFormat.
        std::optional<int64_t> frames; // absent: `error`
        AudioError error = AudioError::FileFormat;
    };
    const Case cases[] = {
        {"empty.wav", QByteArray(), std::nullopt},
        {"empty.raw", QByteArray(), std::nullopt, AudioError::EmptyFile},
        {"three.wav", QByteArray("abc"), std::nullopt},
        {"three.raw", QByteArray("abc"), 1},
        {"truncated.wav", validHeader.left(20), std::nullopt},
        {"random.wav", random, std::nullopt},
        {"random.flac", random, std::nullopt},
        {"random.mp3", random.left(1000), std::nullopt},
        {"riff.wav", QByteArray("RIFF") + random.left(100), std::nullopt},
        // A data chunk of 4 GB in a file of 1 kB holds what the file holds.
        {"huge.wav", waveHeader(1, 44100, 0xFFFFFFF0) + QByteArray(980, '\x02'), 490},
        {"huge64.wav", rf64ClaimingHugeLength(), 500},
        {"hugeclaim.flac", flacClaimingHugeLength(3000), 3000},
        {"rate0.wav", waveHeader(1, 0, 20) + QByteArray(20, '\x03'), std::nullopt,
            AudioError::ZeroSampleRate},
        {"rate0-variant.wav", handRate0, std::nullopt, AudioError::ZeroSampleRate},
        // A header and no frames is an empty sound, in either WAVE kind.
        {"header-only.wav", waveHeader(2, 192000, 0), std::nullopt, AudioError::EmptyFile},
        {"header-only-variant.wav", handEmpty, std::nullopt,
            AudioError::EmptyFile},
        {"three-channel-variant.wav", handThree, std::nullopt},
        // 12-bit samples sit in 16-bit containers and load as those.
        {"twelve-bit.wav", waveHeader(1, 44100, 20, 12) + QByteArray(20, '\x03'), 10},
        {"double.wav", readBytes(doublePath), std::nullopt},
        {"ulaw.wav", readBytes(ulawPath), std::nullopt},
        // The FLAC extension is tested in any case; compressed data under another one is not
        // described.
        {"x.FLAC", readBytes(flacPath), 100},
        {"x.Flac", readBytes(flacPath), 100},
        {"flac-as.wav", readBytes(flacPath), std::nullopt},
        // Uncompressed data under a compressed file's extension is refused by the decoder.
        {"pcm.mp3", readBytes(wavPath), std::nullopt},
        {"pcm.flac", readBytes(wavPath), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        // Both ways of loading must agree on the outcome, the error code included. The printed
        // flag tells which of them failed.
        for (bool fromMemory : {false, true}) {
            const auto result = fromMemory
                ? SoundContainer::loadFromMemory(c.bytes, QString::fromLatin1(c.name))
                : SoundContainer::load(path);
            if (!c.frames) {
                ASSERT_TRUE(std::holds_alternative<AudioError>(result)) << fromMemory;
                EXPECT_EQ(std::get<AudioError>(result), c.error) << fromMemory;
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<SoundContainer>(result)) << fromMemory;
            const SoundContainer& sound = std::get<SoundContainer>(result);
            EXPECT_EQ(sound.header().sampleCount, *c.frames) << fromMemory;
            // Holds for mono and stereo: the buffer has exactly the frames of the header for each
            // channel, so a header that claims too much must be corrected to what was decoded.
            EXPECT_EQ(int64_t(sound.soundData()->size()), *c.frames * sound.header().channelCount);
        }
    }
}

TEST(SoundFileRead, MissingAndUnreadableFilesSaySoAndNameTheFile)
{
    const QString folder = freshPath(QStringLiteral("folder.wav"));
    // A folder with a sound file's extension, so the name alone doesn't give it away and the
    // loader has to look at what the path is.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString locked = freshPath(QStringLiteral("locked.wav"));
    writeBytes(locked, waveHeader(1, 44100, 20) + QByteArray(20, '\x03'));
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Tries the read instead of assuming that the permission took effect; the locked case is added
    // below only if opening fails.
    const bool permissionsBind = !QFile(locked).open(QIODevice::ReadOnly); // root reads anyway
    const QString garbage = freshPath(QStringLiteral("garbage.wav"));
    writeBytes(garbage, QByteArray("not a sound at all"));

    struct Case {
        QString path;
        AudioError error;
        const char* line; // the second line of the message
    };
    std::vector<Case> cases = {
        {freshPath(QStringLiteral("missing.wav")), AudioError::FileNotFound, "The file doesn't exist."},
        {freshPath(QStringLiteral("missing.raw")), AudioError::FileNotFound, "The file doesn't exist."},
        {freshPath(QStringLiteral("missing.flac")), AudioError::FileNotFound, "The file doesn't exist."},
        {folder, AudioError::NotAFile, "It is a folder, not a file"},
        {garbage, AudioError::FileFormat, "Can't interpret file format. Sonvexa doesn't support the file format."},
    };
    if (permissionsBind)
        cases.push_back({locked, AudioError::FileUnreadable,
                         "The file can't be read. Check that it is a file and that you may read it."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto result = SoundContainer::load(c.path);
        ASSERT_TRUE(std::holds_alternative<AudioError>(result));
        EXPECT_EQ(std::get<AudioError>(result), c.error);
        // With a path the message has two lines: the first names the file without its folder, the
        // second gives the reason. The quotes are typographic, so the text is compared as Unicode.
        EXPECT_EQ(audioErrorMessage(c.error, c.path),
                  QStringLiteral("Can't open “%1”.\n").arg(QFileInfo(c.path).fileName()) + QString::fromUtf8(c.line));
    }
    // OtherError has no text of its own, so a general sentence takes the second line when a path
    // is given.
    EXPECT_EQ(audioErrorMessage(AudioError::OtherError, QStringLiteral("/x/y.wav")),
              QStringLiteral("Can't open “y.wav”.\nThe file could not be opened."));
    // Gives the owner read access again, so that no unreadable file is left behind.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(SoundFileRead, StatedLengthsAreNotTrusted)
{
    // The fixtures of the bad-input table really claim what they are said to claim.
    const auto flac = QZSoundFileSpecs::shared().audioHeader(
        SoundFileSource::fromBytes(flacClaimingHugeLength(3000), QStringLiteral("claim.flac")));
    ASSERT_TRUE(flac.has_value());
    // For FLAC the header passes the claimed length on unchanged, while the table above expects
    // 3000 frames after loading. A buffer sized by this number would need 256 GiB for one channel
    // of floats, so the count has to come from decoding.
    EXPECT_EQ(flac->sampleCount, (int64_t(1) << 36) - 1);
    const auto wave = QZSoundFileSpecs::shared().audioHeader(SoundFileSource::fromBytes(
        waveHeader(1, 44100, 0xFFFFFFF0) + QByteArray(980, '\x02'), QStringLiteral("huge.wav")));
    ASSERT_TRUE(wave.has_value());
    // For WAVE the header is already limited by the file: 980 bytes of 16-bit mono are 490 frames,
    // whatever the data chunk claims.
    EXPECT_EQ(wave->sampleCount, 490);
}

TEST(SoundFileRead, HandParsedTagFoundAcrossReadChunks)
{
    // The tag sits where a file read in chunks of 256 kB from offset 13 is cut.
    const int64_t tagAt = 13 + 256 * 1024 - 2;
    QByteArray bytes("fmt ");
    appendLE32(bytes, 16);
    appendLE16(bytes, 1);
    appendLE16(bytes, 0);
    appendLE32(bytes, 500000);
    // The first chunk ends before byte 13 + 262144 = 262157 and the tag starts two bytes earlier,
    // so "da" lies in one chunk and "ta" in the next. A search that looks at each chunk by itself
    // would miss it. The filler byte can't form a tag of its own.
    bytes.append(QByteArray(qsizetype(tagAt) - bytes.size(), '\x01'));
    bytes.append("data");
    for (int v : {100, -200, 300})
        appendLE16(bytes, v);
    const QString path = freshPath(QStringLiteral("long-variant.wav"));
    writeBytes(path, bytes);
    const SoundContainer sound = loaded(path);
    EXPECT_EQ(sound.header().soundStartSample, tagAt + 4);
    EXPECT_EQ(
        *sound.soundData(), (std::vector<float> {100 / 32768.0f, -200 / 32768.0f, 300 / 32768.0f}));
    expectSameFromMemory(path, sound);
}

TEST(SoundFileRead, TruncatedAndMutatedFilesGiveAnErrorOrAConsistentSound)
{
    const Depth s16 {"s16", SF_FORMAT_PCM_16, 16, 12};
    // The flags are not read by writePattern and not compared in this test, so the same entry can
    // serve both WAVEX and FLAC.
    const Depth s24 {"s24", SF_FORMAT_PCM_24, 24, 3};
    struct Seed {
        const char* name;
        int format;
        Depth depth;
    };
    const Seed seeds[] = {
        {"seed.wav", SF_FORMAT_WAV, s16},
        {"seedx.wav", SF_FORMAT_WAVEX, s24},
        {"seed.flac", SF_FORMAT_FLAC, s24},
    };
    std::mt19937 rng(11);
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const QString path = freshPath(QString::fromLatin1(seed.name));
        writePattern(path, seed.format, seed.depth, 96000, 2, 700);
        const QByteArray original = readBytes(path);
        std::vector<QByteArray> variants;
        // Cuts after each of the first 0 to 119 bytes, so the file ends once inside every header
        // field in that range, and also between fields.
        for (qsizetype cut = 0; cut < std::min<qsizetype>(original.size(), 120); ++cut)
            variants.push_back(original.left(cut));
        for (int i = 0; i < 150; ++i) {
            QByteArray mutated = original;
            const int flips = 1 + int(rng() % 8);
            // Three picks out of four fall in the first 64 bytes, the rest anywhere in the file. A
            // new byte may equal the old one, so a variant can also come out unchanged, which the
            // checks below allow.
            for (int f = 0; f < flips; ++f) {
                // Mostly in the header, where the sizes and formats are.
                const qsizetype at = qsizetype(rng() % (rng() % 4 ? 64 : uint32_t(mutated.size())));
                mutated[at] = char(rng());
            }
            variants.push_back(mutated);
        }
        for (const QByteArray& bytes : variants) {
            const auto result
                = SoundContainer::loadFromMemory(bytes, QString::fromLatin1(seed.name));
            // An error is a valid outcome and needs no further check. What may not happen is a
            // crash or a sound whose header and buffer disagree.
            if (const auto* sound = std::get_if<SoundContainer>(&result)) {
                const audioHeader& h = sound->header();
                ASSERT_GE(h.channelCount, 1);
                ASSERT_LE(h.channelCount, 2);
                ASSERT_GE(h.sampleCount, 0);
                // Code that finds a channel at c * sampleCount depends on this equality; a larger
                // count in the header would lead it past the end of the buffer.
                ASSERT_EQ(int64_t(sound->soundData()->size()), h.sampleCount * h.channelCount);
                // FLAC is left out because compression can put many frames into few bytes, for
                // example in silence. Uncompressed frames take at least one byte each, so there a
                // larger count could only come from a false claim.
                if (seed.format != SF_FORMAT_FLAC) { // uncompressed: never more frames than bytes
                    ASSERT_LE(h.sampleCount, bytes.size());
                }
            }
        }
    }
}
