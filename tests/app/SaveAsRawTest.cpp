// Saving in the recorder's raw format works on a copy of the sound.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/RawExport.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {
SoundContainer stereoSound(int rate, int64_t frames)
{
    // Two constant channels tell at once which one was exported.
    std::vector<float> samples(size_t(frames), 0.25f);
    samples.insert(samples.end(), size_t(frames), 0.75f);
    SoundContainer sound(std::vector<float>(size_t(frames)), rate);
    audioHeader h = sound.header();
    h.channelCount = 2;
    h.fileType = FileTypes::windows_wave;
    sound.setHeader(h);
    sound.setSoundData(std::move(samples));
    sound.setActiveChannel(1);
    return sound;
}

// Linear interpolation: enough to check the rates the export asks for.
void linearResample(SoundContainer& sound, int rate)
{
    const std::span<const float> in = sound.channel(0);
    const double ratio = double(rate) / sound.header().samplerate;
    const auto n = int64_t(std::floor(double(in.size()) * ratio));
    std::vector<float> out(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double x = double(i) / ratio;
        const auto j = size_t(x);
        const double t = x - double(j);
        out[size_t(i)] = j + 1 < in.size() ? float((1 - t) * in[j] + t * in[j + 1]) : in[j];
    }
    audioHeader h = sound.header();
    h.sampleCount = n;
    sound.setHeader(h);
    sound.setSoundData(std::move(out));
}
} // namespace

TEST(RawExport, ActiveChannelAtTheRealTimeRate)
{
    struct Case {
        const char* name;
        int rate; // stored rate
        int requestedFrom; // rate the resampler must be asked to convert from
    };
    const Case cases[] = {
        {"a 384 kHz recording converts from 384 kHz", 384000, 384000},
        {"a time-expanded 50 kHz recording converts from its real 500 kHz: no conversion", 50000,
            0},
        {"a time-expanded 44.1 kHz recording converts from 441 kHz", 44100, 441000},
        {"a 500 kHz recording is written as it is", 500000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundContainer sound = stereoSound(c.rate, 4410);
        audioHeader h = sound.header();
        h.timeExpansion = timeExpansionForRate(c.rate);
        sound.setHeader(h);
        int askedFrom = 0;
        const auto raw
            = rawexport::rawExportSound(sound, [&askedFrom](SoundContainer& s, int rate) {
                  askedFrom = s.header().samplerate;
                  EXPECT_EQ(rate, 500000);
                  linearResample(s, rate);
              });
        ASSERT_TRUE(raw);
        EXPECT_EQ(askedFrom, c.requestedFrom);
        EXPECT_EQ(raw->channelCount(), 1);
        EXPECT_EQ(raw->header().samplerate, 500000);
        EXPECT_EQ(raw->header().timeExpansion, 1);
        EXPECT_EQ(raw->header().fileType, FileTypes::nocturo_raw);
        EXPECT_EQ(int64_t(raw->soundData()->size()), raw->sampleCount());
        // The second (active) channel, of amplitude 0.75.
        EXPECT_FLOAT_EQ(
            *std::min_element(raw->soundData()->begin(), raw->soundData()->end()), 0.75f);
        EXPECT_FLOAT_EQ(
            *std::max_element(raw->soundData()->begin(), raw->soundData()->end()), 0.75f);
        // The original is untouched.
        EXPECT_EQ(sound.channelCount(), 2);
        EXPECT_EQ(sound.sampleCount(), 4410);
        EXPECT_EQ(sound.header().samplerate, c.rate);
    }
    // A conversion that is needed but not available gives nothing.
    EXPECT_FALSE(rawexport::rawExportSound(stereoSound(384000, 100), nullptr));
}

TEST(SaveAsRaw, AFailedSaveLeavesTheFileAndTheSoundAsTheyWere)
{
    apptest::ScopedSoundOperations keep;
    soundOperations().resample = nullptr; // the 384 kHz sound cannot be converted
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/old.raw");
    apptest::writeBytes(path, QByteArray("previous contents"));

    SoundDocController controller;
    SoundDocument* doc = controller.newDocument();
    doc->replaceSound(stereoSound(384000, 3840));
    const auto before = doc->mySoundContainer()->soundData();

    auto alert = apptest::answerNextMessageBox(QMessageBox::Ok); // "RAW supports only mono"
    QString error;
    EXPECT_FALSE(doc->saveToFile(path, QStringLiteral("Nocturo raw"), &error));
    EXPECT_EQ(*alert, QStringLiteral("RAW supports only mono"));
    EXPECT_EQ(error, QStringLiteral("Error saving document"));
    EXPECT_EQ(apptest::readBytes(path), QByteArray("previous contents"));
    EXPECT_EQ(doc->mySoundContainer()->soundData(), before);
    EXPECT_EQ(doc->mySoundContainer()->channelCount(), 2);
    EXPECT_TRUE(doc->isEdited());
    EXPECT_TRUE(doc->filePath().isEmpty());
}

TEST(SaveAsRaw, StereoWaveAt384kHzBecomesA500kHzRawOfTheActiveChannel)
{
    if (!apptest::soundFilesAvailable())
        GTEST_SKIP() << "the sound-file reader and writer are not built in yet";
    if (!SoundDocument::canResample())
        GTEST_SKIP() << "resampling is not wired in yet";
    QTemporaryDir dir;
    const QString wave = dir.path() + QStringLiteral("/stereo.wav");
    const int64_t frames = 38400; // 0.1 s
    std::vector<float> interleaved;
    const auto left = testsupport::sine(20000, 384000, frames, 0.25f);
    const auto right = testsupport::sine(20000, 384000, frames, 0.75f);
    for (int64_t i = 0; i < frames; ++i) {
        interleaved.push_back(left[size_t(i)]);
        interleaved.push_back(right[size_t(i)]);
    }
    apptest::writeWave(wave, 384000, 2, interleaved);

    SoundDocController controller;
    QString error;
    SoundDocument* doc = controller.openDocument(wave, &error);
    ASSERT_NE(doc, nullptr) << error.toStdString();
    doc->setSelectedChannel(1);

    const QString raw = dir.path() + QStringLiteral("/stereo.raw");
    auto alert = apptest::answerNextMessageBox(QMessageBox::Ok);
    ASSERT_TRUE(doc->saveToFile(raw, QStringLiteral("Nocturo raw"), &error)) << error.toStdString();

    // 0.1 s at 500 kHz, 16-bit: about 50 000 samples of the louder channel.
    const QByteArray bytes = apptest::readBytes(raw);
    EXPECT_NEAR(double(bytes.size()) / 2.0, 50000.0, 50.0);
    int peak = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(
            peak, std::abs(int(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8))));
    EXPECT_NEAR(peak, 0.75 * 32768, 0.03 * 32768);

    // The open document is still the stereo 384 kHz sound.
    EXPECT_EQ(doc->mySoundContainer()->channelCount(), 2);
    EXPECT_EQ(doc->mySoundContainer()->header().samplerate, 384000);
    EXPECT_EQ(doc->mySoundContainer()->sampleCount(), frames);
    EXPECT_EQ(doc->fileType(), QStringLiteral("Nocturo raw"));
    EXPECT_EQ(QFileInfo(doc->filePath()).fileName(), QStringLiteral("stereo.raw"));
    EXPECT_FALSE(doc->isEdited());
}
