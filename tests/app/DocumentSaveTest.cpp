// Saving and opening sound documents through the shown window without losing anything: Ctrl+S of an
// edited stereo WAVE keeps both channels, a save runs behind its sheet while the window keeps
// turning, a failed save names the file and the reason and keeps the old file, and a file cut short
// opens with a word to the user.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

// Interleaved stereo: a slow ramp on the left, a different one on the right.
std::vector<float> stereoFrames(int64_t frames)
{
    std::vector<float> interleaved(size_t(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        interleaved[size_t(2 * i)] = float((i * 37) % 60000 - 30000) / 32768.0f;
        interleaved[size_t(2 * i + 1)] = float((i * 11) % 50000 - 25000) / 32768.0f;
    }
    return interleaved;
}

std::vector<float> block(const SoundContainer& sound, int c)
{
    const auto span = sound.channel(c);
    return {span.begin(), span.end()};
}

using apptest::reopened;

// Opens a stereo WAVE of `frames` frames at 192 kHz and cuts frames 1000 … 1999 out of it.
struct EditedStereo {
    QTemporaryDir dir;
    SoundDocController controller;
    QString path;
    SoundDocument* doc = nullptr;
    SoundContainer edited;

    explicit EditedStereo(int64_t frames, const char* name = "stereo.wav")
    {
        path = dir.filePath(QLatin1String(name));
        apptest::writeWave(path, 192000, 2, stereoFrames(frames));
        QString error;
        doc = apptest::openAndWait(controller, path, &error);
        if (!doc)
            return;
        edited = *doc->soundSnapshot();
        edited.cut(1000, 1000);
        doc->replaceSound(edited);
    }

    void pressCtrlS()
    {
        QWidget* focus = apptest::keyboardFocus(*doc->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    }

    // The file holds the edited sound, every channel to the sample.
    void expectSavedExactly()
    {
        EXPECT_FALSE(doc->isEdited());
        const SoundContainer back = reopened(path);
        EXPECT_EQ(back.channelCount(), 2);
        EXPECT_EQ(back.sampleCount(), edited.sampleCount());
        EXPECT_EQ(block(back, 0), block(edited, 0));
        EXPECT_EQ(block(back, 1), block(edited, 1));
    }
};

} // namespace

TEST(NothingLostStereoSave, CtrlSOfAnEditedStereoWaveKeepsBothChannelsSampleExact)
{
    EditedStereo s(96000);
    ASSERT_NE(s.doc, nullptr);
    ASSERT_EQ(s.edited.channelCount(), 2);
    EXPECT_EQ(s.edited.sampleCount(), 95000);
    s.pressCtrlS();
    s.expectSavedExactly();
}

TEST(LargeSaves, TheSaveRunsBehindItsSheetWhileTheEventLoopTurns)
{
    // About 4 MB of file: enough to see the loop turn, small enough for every test run.
    EditedStereo s(1000000, "long.wav");
    ASSERT_NE(s.doc, nullptr);
    int ticks = 0;
    bool sheetSeen = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        ++ticks;
        for (auto* sheet : s.doc->window()->findChildren<ProgressController*>())
            sheetSeen = sheetSeen
                || (sheet->isVisible() && sheet->message() == QStringLiteral("Saving sound ..."));
    });
    ticker.start();
    s.pressCtrlS();
    const int ticksDuringSave = ticks;
    ticker.stop();
    EXPECT_GT(ticksDuringSave, 0);
    EXPECT_TRUE(sheetSeen);
    s.expectSavedExactly();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (auto* sheet : s.doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible())
                return false;
        return true;
    }, 10000)) << "the save sheet goes once the save ended";
}

TEST(FailureMessages, ASaveOverTheFileSizeLimitNamesTheFileAndReasonAndKeepsTheOldFile)
{
    EditedStereo s(96000, "limited.wav");
    ASSERT_NE(s.doc, nullptr);
    const QByteArray before = apptest::readBytes(s.path);
    auto shown = apptest::answerNextMessageBox(QMessageBox::Ok);

    // As the program does at start: past the limit a write fails instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);
    atomicfile::ignoreFileSizeLimitSignal();
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    s.pressCtrlS();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->isEmpty(); }, 10000)) << "no error message";
    EXPECT_EQ(*shown,
        QStringLiteral("Error saving document\n“limited.wav” could not be written: File too large"));
    EXPECT_EQ(apptest::readBytes(s.path), before);
    EXPECT_TRUE(s.doc->isEdited());
    // Nothing was left beside it.
    EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("limited.wav")});
}

TEST(NothingLostShortWave, OpeningAFileCutShortSaysSoAndOpensWhatItHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut short.wav"));
    apptest::writeWave(path, 192000, 2, stereoFrames(96000));
    QByteArray bytes = apptest::readBytes(path);
    bytes.truncate(44 + 4 * 30000 + 3); // 30 000 whole frames and part of one
    apptest::writeBytes(path, bytes);

    auto shown = apptest::answerNextMessageBox(QMessageBox::Ok);
    SoundDocController controller;
    QString error;
    SoundDocument* doc = apptest::openAndWait(controller, path, &error);
    ASSERT_NE(doc, nullptr) << error.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->isEmpty(); }, 10000)) << "no warning";
    EXPECT_EQ(*shown,
        QStringLiteral("“cut short.wav” holds fewer samples than its header claims: 30000 of "
                       "96000 samples were read."));
    EXPECT_EQ(doc->mySoundContainer()->sampleCount(), 30000);
    EXPECT_EQ(doc->mySoundContainer()->channelCount(), 2);

    // A whole file says nothing.
    const QString whole = dir.filePath(QStringLiteral("whole.wav"));
    apptest::writeWave(whole, 192000, 2, stereoFrames(1000));
    SoundDocument* wholeDoc = apptest::openAndWait(controller, whole, &error);
    ASSERT_NE(wholeDoc, nullptr);
    EXPECT_TRUE(wholeDoc->loadWarning().isEmpty());
}

TEST(FailureMessages, EmptyAndRatelessWavesAreRefusedWithTheirMessage)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int rate;
        int64_t frames;
        QString expected;
    };
    const Case cases[] = {
        {"empty.wav", 192000, 0,
            QStringLiteral("Can't open “empty.wav”.\nSound file contains no audio samples. Empty "
                           "soundfiles can't be loaded.")},
        {"rate0.wav", 0, 100,
            QStringLiteral("Can't open “rate0.wav”.\nThe file states a sample rate of 0 Hz. "
                           "Sonvexa can't load a sound without a sample rate.")},
    };
    SoundDocController controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        apptest::writeWave(path, c.rate, 2, stereoFrames(c.frames));
        QString error;
        EXPECT_EQ(controller.openDocument(path, &error), nullptr);
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_TRUE(controller.documents().isEmpty());
}

TEST(LargeSaves, ClosingTheDocumentDuringASaveLeavesTheOldFileAndNoDanglingDocument)
{
    EditedStereo s(1000000, "closed.wav");
    ASSERT_NE(s.doc, nullptr);
    const QByteArray before = [&] {
        QFile f(s.path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QPointer<SoundDocument> doc = s.doc;
    // The document closes (as on Quit) as soon as its save sheet shows.
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&]() {
        if (!doc || !doc->window())
            return;
        for (auto* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible()) {
                closer.stop();
                doc->close();
                return;
            }
    });
    closer.start();
    s.pressCtrlS();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.isNull(); }, 10000));
    QFile f(s.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // Either the save finished before the close or it was abandoned: never a part-written file.
    EXPECT_TRUE(after == before || reopened(s.path).sampleCount() == s.edited.sampleCount());
}
