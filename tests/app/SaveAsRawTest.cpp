// Saving in the recorder's raw format works on a copy of the sound.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <sys/resource.h>

namespace {
SoundContainer stereoSound(int rate, int64_t frames)
{
    // Two constant channels tell at once which one was exported.
    std::vector<float> samples(size_t(frames), 0.25f);
    // The channels lie one after the other, not interleaved: all 0.25 samples first, then all 0.75
    // samples.
    samples.insert(samples.end(), size_t(frames), 0.75f);
    SoundContainer sound(std::vector<float>(size_t(frames)), rate);
    audioHeader h = sound.header();
    // The container starts as mono with `frames` samples. The header is switched to two channels
    // before the block of twice that length goes in.
    h.channelCount = 2;
    h.fileType = FileTypes::windows_wave;
    sound.setHeader(h);
    sound.setSoundData(std::move(samples));
    sound.setActiveChannel(1);
    return sound;
}

} // namespace

TEST(SaveAsRaw, AFailedSaveLeavesTheFileAndTheSoundAsTheyWere)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/old.raw");
    apptest::writeBytes(path, QByteArray("previous contents"));

    SoundDocController controller;
    SoundDocument* doc = controller.newDocument();
    doc->replaceSound(stereoSound(384000, 3840));
    // Kept to show afterwards that the document still holds the very same sample buffer.
    const auto before = doc->mySoundContainer()->soundData();

    auto alert = apptest::answerNextMessageBox(QMessageBox::Ok); // "RAW supports only mono"
    QString error;
    // A file-size limit makes the write fail half-way, whoever runs the test (root included).
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with "File too large" instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 3840 frames at 384 kHz last 10 ms, about 5000 samples or 10000 bytes at 500 kHz and 16 bits,
    // so 1024 bytes are soon used up. Only the soft limit is lowered, because an ordinary process
    // could not raise the hard one again.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = doc->saveToFile(path, QStringLiteral("Nocturo raw"), &error);
    // The limit holds for the whole process, so it is lifted before anything else is written, and
    // before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(*alert, QStringLiteral("RAW supports only mono"));
    EXPECT_EQ(error,
        QStringLiteral("Error saving document\n“old.raw” could not be written: File too large"));
    EXPECT_EQ(apptest::readBytes(path), QByteArray("previous contents"));
    EXPECT_EQ(doc->mySoundContainer()->soundData(), before);
    EXPECT_EQ(doc->mySoundContainer()->channelCount(), 2);
    // A failed save must not mark the sound as saved or give the document the new path.
    EXPECT_TRUE(doc->isEdited());
    EXPECT_TRUE(doc->filePath().isEmpty());
}

TEST(SaveAsRaw, StereoWaveAt384kHzBecomesA500kHzRawOfTheActiveChannel)
{
    QTemporaryDir dir;
    const QString wave = dir.path() + QStringLiteral("/stereo.wav");
    const int64_t frames = 38400; // 0.1 s
    std::vector<float> interleaved;
    const auto left = testsupport::sine(20000, 384000, frames, 0.25f);
    // Same tone, three times the amplitude: the peak in the exported file tells which channel was
    // written.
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
    // Prepared before saving, because a stereo sound brings up the mono-only message and the save
    // waits for its answer.
    auto alert = apptest::answerNextMessageBox(QMessageBox::Ok);
    ASSERT_TRUE(doc->saveToFile(raw, QStringLiteral("Nocturo raw"), &error)) << error.toStdString();

    // 0.1 s at 500 kHz, 16-bit: about 50 000 samples of the louder channel.
    const QByteArray bytes = apptest::readBytes(raw);
    EXPECT_NEAR(double(bytes.size()) / 2.0, 50000.0, 50.0);
    int peak = 0;
    // Each sample is two bytes, low byte first. The cast to int16_t restores the sign, and the
    // loop condition leaves out an odd last byte.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(
            peak, std::abs(int(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8))));
    // The right channel peaks near 24576 and the left one would reach only about 8192, far outside
    // the tolerance of 983.
    EXPECT_NEAR(peak, 0.75 * 32768, 0.03 * 32768);

    // The open document is still the stereo 384 kHz sound.
    EXPECT_EQ(doc->mySoundContainer()->channelCount(), 2);
    EXPECT_EQ(doc->mySoundContainer()->header().samplerate, 384000);
    EXPECT_EQ(doc->mySoundContainer()->sampleCount(), frames);
    // Only the file type, path and edited state follow the save; the samples in memory are not
    // replaced by the converted copy.
    EXPECT_EQ(doc->fileType(), QStringLiteral("Nocturo raw"));
    EXPECT_EQ(QFileInfo(doc->filePath()).fileName(), QStringLiteral("stereo.raw"));
    EXPECT_FALSE(doc->isEdited());
}
