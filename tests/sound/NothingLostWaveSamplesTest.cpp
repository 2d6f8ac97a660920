// WAVE files whose samples the program cannot show as stored: NaN and infinite floating-point
// samples load as silence and the load report counts them, naming the file; a depth of fewer than
// 8 bits per sample is refused with its reason rather than read as 8-bit data.
#include "SoundFileTestFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace soundfixtures;

namespace {

// A 32-bit float WAVE (format tag 3) of `samples`, interleaved over `channels`.
QByteArray floatWave(int channels, const std::vector<float>& samples)
{
    QByteArray bytes = waveHeader(channels, 44100, uint32_t(samples.size() * 4), 32, 3);
    for (float v : samples) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        appendLE32(bytes, bits);
    }
    return bytes;
}

// A PCM WAVE whose "fmt " chunk states `bits` per sample, one byte a sample.
QByteArray narrowWave(int bits)
{
    QByteArray bytes = waveHeader(1, 44100, 16, bits);
    // Byte rate and block align as for one byte a sample.
    for (int i = 0; i < 4; ++i)
        bytes[28 + i] = char((44100u >> (8 * i)) & 0xFF);
    bytes[32] = 1;
    bytes[33] = 0;
    return bytes + QByteArray(16, '\x55');
}

} // namespace

TEST(NothingLostWaveSamples, NaNAndInfiniteSamplesLoadAsSilenceAndAreCounted)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        int channels;
        std::vector<float> samples; // interleaved
        std::vector<float> loaded; // planar
        int64_t nonFinite;
    } cases[] = {
        {"nan.wav", 1, {0.5f, nan, -0.25f, inf, -inf, nan, 0.125f, 1.0f},
            {0.5f, 0, -0.25f, 0, 0, 0, 0.125f, 1.0f}, 4},
        {"stereo nan.wav", 2, {nan, 0.5f, 0.25f, -inf, 0.75f, -0.5f},
            {0, 0.25f, 0.75f, 0.5f, 0, -0.5f}, 2},
        {"finite.wav", 1, {0.5f, -0.5f, 3.0f, -1e30f}, {0.5f, -0.5f, 3.0f, -1e30f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath(QString::fromLatin1(c.name));
        writeBytes(path, floatWave(c.channels, c.samples));
        SoundContainer::LoadReport report;
        auto result = SoundContainer::load(path, &report);
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(result));
        EXPECT_EQ(samplesOf(std::get<SoundContainer>(result)), c.loaded);
        EXPECT_EQ(report.nonFiniteSamples, c.nonFinite);
        EXPECT_FALSE(report.isShort());
        if (c.nonFinite == 0) {
            EXPECT_TRUE(report.warning(path).isEmpty());
            continue;
        }
        EXPECT_EQ(report.warning(path),
            QStringLiteral("“%1” holds %2 samples that are no number (NaN or infinite): they are "
                           "shown as silence.")
                .arg(QLatin1String(c.name))
                .arg(c.nonFinite));
        // Bytes handed over in memory load the same way.
        auto fromMemory = SoundContainer::loadFromMemory(
            floatWave(c.channels, c.samples), QString::fromLatin1(c.name));
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(fromMemory));
        EXPECT_EQ(samplesOf(std::get<SoundContainer>(fromMemory)), c.loaded);
    }
}

TEST(NothingLostWaveSamples, FewerThanEightBitsPerSampleAreRefusedWithTheReason)
{
    for (int bits : {1, 4, 7}) {
        SCOPED_TRACE(bits);
        const QString path = freshPath(QStringLiteral("narrow.wav"));
        writeBytes(path, narrowWave(bits));
        for (const auto& result : {SoundContainer::load(path),
                 SoundContainer::loadFromMemory(narrowWave(bits), QStringLiteral("narrow.wav"))}) {
            ASSERT_TRUE(std::holds_alternative<AudioError>(result));
            EXPECT_EQ(std::get<AudioError>(result), AudioError::TooFewBitsPerSample);
        }
    }
    EXPECT_EQ(audioErrorMessage(AudioError::TooFewBitsPerSample, QStringLiteral("/x/narrow.wav")),
        QStringLiteral("Can't open “narrow.wav”.\nThe file states fewer than 8 bits per sample. "
                       "Sonvexa reads sounds of 8, 16, 24 or 32 bits per sample."));
    // Eight bits, stated the same way, still load.
    const QString path = freshPath(QStringLiteral("eight.wav"));
    writeBytes(path, narrowWave(8));
    EXPECT_EQ(loaded(path).sampleCount(), 16);
}
