// Sound files that hold less than their headers state (a FLAC cut short, an RF64 file whose "ds64"
// chunk claims terabytes) still open with what is there, and the load report says so, naming the
// file, as it does for a WAVE file cut short.
#include "SoundFileTestFixtures.h"

#include <gtest/gtest.h>

using namespace soundfixtures;

namespace {

constexpr int kRate = 192000;

// One second of noise at 192 kHz, mono, as libsndfile writes it in `format`.
QByteArray oneSecond(int format, const QString& name)
{
    const QString path = freshPath(name);
    std::vector<float> samples = testsupport::noise(kRate, 0.2f, 7);
    for (float& v : samples)
        v = std::clamp(v, -0.9f, 0.9f);
    // In blocks: libsndfile's FLAC writer takes only part of one large call.
    EXPECT_TRUE(writeSndfile(path, format, kRate, 1, [&samples](SNDFILE* f) {
        for (size_t at = 0; at < samples.size(); at += 4096) {
            const auto n = sf_count_t(std::min<size_t>(4096, samples.size() - at));
            if (sf_writef_float(f, samples.data() + at, n) != n)
                return false;
        }
        return true;
    }));
    return readBytes(path);
}

void putLE64(QByteArray& bytes, qsizetype at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The RF64 file with the data size of its "ds64" chunk set to `dataBytes`.
QByteArray withDs64DataSize(QByteArray rf64, uint64_t dataBytes)
{
    const qsizetype ds64 = rf64.indexOf("ds64");
    EXPECT_EQ(ds64, 12);
    putLE64(rf64, ds64 + 8 + 8, dataBytes);
    return rf64;
}

// The FLAC file with the total samples of its STREAMINFO set to 0 (unknown).
QByteArray withUnknownLength(QByteArray flac)
{
    EXPECT_TRUE(flac.startsWith("fLaC"));
    // STREAMINFO's 36-bit total follows rate, channels and bits in bytes 18 … 25 of the file.
    flac[21] = char(flac[21] & 0xF0);
    for (int i = 22; i < 26; ++i)
        flac[i] = 0;
    return flac;
}

} // namespace

TEST(NothingLostTruncatedSounds, FilesHoldingLessThanTheirHeadersAreReportedByName)
{
    const QByteArray flac
        = oneSecond(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, QStringLiteral("whole.flac"));
    const QByteArray rf64
        = oneSecond(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, QStringLiteral("whole.wav"));
    ASSERT_GT(flac.size(), 60000);
    ASSERT_TRUE(rf64.startsWith("RF64"));
    constexpr uint64_t kTerabyte = uint64_t(1) << 40;
    struct Case {
        const char* name;
        QByteArray bytes;
        int64_t claimed; // 0: nothing to report
    };
    const Case cases[] = {
        {"cut.flac", flac.left(30000), kRate},
        {"whole.flac", flac, 0},
        // A stream that does not state its length claims nothing.
        {"unknown length.flac", withUnknownLength(flac).left(30000), 0},
        {"lying ds64.wav", withDs64DataSize(rf64, kTerabyte), int64_t(kTerabyte / 2)},
        {"ds64 beyond any file.wav", withDs64DataSize(rf64, uint64_t(1) << 62), int64_t(1) << 61},
        {"whole rf64.wav", rf64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        SoundContainer::LoadReport report;
        auto result = SoundContainer::load(path, &report);
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(result));
        const int64_t frames = std::get<SoundContainer>(result).sampleCount();
        EXPECT_EQ(report.readFrames, frames);
        if (c.claimed == 0) {
            EXPECT_FALSE(report.isShort());
            EXPECT_TRUE(report.warning(path).isEmpty());
            continue;
        }
        EXPECT_GT(frames, 0);
        EXPECT_LE(frames, kRate);
        EXPECT_EQ(report.claimedFrames, c.claimed);
        EXPECT_EQ(report.warning(path),
            QStringLiteral(
                "“%1” holds fewer samples than its header claims: %2 of %3 samples were read.")
                .arg(QLatin1String(c.name))
                .arg(frames)
                .arg(c.claimed));
    }
}
