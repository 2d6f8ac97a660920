// A large calls file beside a sound is read in the background as the sound opens: the window keeps
// its event loop behind the "Opening sound ..." sheet and gets the calls afterwards, in a turn of
// the document's queue, carried through the edits made meanwhile, unless the calls changed, the
// sound changed in a way they cannot follow, or the document closed, while the file was read.
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "framework/ProgressController.h"
#include "tools/SoundEditCommands.h"

#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

ProgressController* visibleSheet(SoundDocument& doc)
{
    if (!doc.window())
        return nullptr;
    for (auto* sheet : doc.window()->findChildren<ProgressController*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

std::vector<CallMeasurements> fileCalls()
{
    return {apptest::makeCall(1, 2000), apptest::makeCall(2, 8000), apptest::makeCall(3, 14000)};
}

// The recording with its calls file, open, with every calls file counting as large and the read
// held at the gate until the test has done what happens meanwhile.
struct LargeCallsFile {
    apptest::NightRecording recording {500000, 0.1f, callsfile::encode(fileCalls())};
    QPointer<SoundDocument> doc;
    std::unique_ptr<testsupport::HeldPool> gate;

    LargeCallsFile()
    {
        QString error;
        doc = recording.controller.openDocument(recording.path, &error);
        EXPECT_TRUE(doc) << error.toStdString();
        if (!doc)
            return;
        // Before the window's first turn of the event loop, which reads the calls file 0.1 s on.
        doc->companionFiles().setBackgroundReadMinimumBytes(1);
        gate = std::make_unique<testsupport::HeldPool>(doc->companionFiles().callsFilePool());
        EXPECT_TRUE(QTest::qWaitFor([this] { return doc->isReadingCallsFile(); }, 10000));
    }
    ~LargeCallsFile()
    {
        if (gate)
            gate->release();
        if (doc) {
            doc->setEdited(false);
            doc->setCallMeasures(std::nullopt);
            apptest::closeAndWait(doc);
        }
    }
    void finishReading()
    {
        gate->release();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !doc->isReadingCallsFile(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return visibleSheet(*doc) == nullptr; }, 10000));
    }
};

std::vector<float> startSamples(const SoundDocument& doc)
{
    std::vector<float> out;
    for (const CallMeasurements& c : doc.callMeasures().value_or(std::vector<CallMeasurements>()))
        out.push_back(c.callData.value(QStringLiteral("Startsample")));
    return out;
}

} // namespace

TEST(DocumentAtWorkCallsFile, ALargeCallsFileIsReadBehindTheOpeningSheetAndInstalledAfterIt)
{
    LargeCallsFile f;
    ASSERT_TRUE(f.doc);
    // The window's event loop turns while the file is read: the sheet shows, no calls yet.
    ProgressController* sheet = visibleSheet(*f.doc);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->message(), QStringLiteral("Opening sound ..."));
    EXPECT_FALSE(f.doc->callMeasures());
    f.finishReading();
    EXPECT_EQ(startSamples(*f.doc), (std::vector<float> {2000, 8000, 14000}));
    // The marker points built with the read are those the window builds from the calls.
    ASSERT_TRUE(f.doc->callSamplesArray() && f.doc->callFreqsArray());
    const std::vector<double> samples = *f.doc->callSamplesArray();
    const std::vector<float> freqs = *f.doc->callFreqsArray();
    EXPECT_FALSE(samples.empty());
    f.doc->rebuildCallMarkers();
    EXPECT_EQ(*f.doc->callSamplesArray(), samples);
    EXPECT_EQ(*f.doc->callFreqsArray(), freqs);
    // The calls installed are those of the file: nothing to save.
    EXPECT_FALSE(f.doc->hasUnsavedCalls());
    EXPECT_TRUE(QTest::qWaitFor([&f] { return f.doc->isObserving(); }, 10000));
}

TEST(DocumentAtWorkCallsFile, CallsOrSoundChangedDuringTheReadAreNotReplaced)
{
    struct Case {
        const char* name;
        std::function<void(SoundDocument&)> meanwhile;
        std::vector<float> starts; // the calls afterwards
        int64_t samples;
    };
    const Case cases[] = {
        {"calls found meanwhile",
            [](SoundDocument& doc) {
                doc.setCallMeasures(std::vector {apptest::makeCall(1, 5000)});
            },
            {5000}, 20000},
        {"calls deleted meanwhile",
            [](SoundDocument& doc) { doc.setCallMeasures(std::vector<CallMeasurements>()); }, {},
            20000},
        {"calls file read again meanwhile",
            [](SoundDocument& doc) {
                const QString calls
                    = QFileInfo(doc.filePath()).path() + QStringLiteral("/night.qzCalls");
                ASSERT_TRUE(callsfile::write(calls, {apptest::makeCall(1, 6000)}));
                doc.readCallsFile(true);
            },
            {6000}, 20000},
        // The cut waits for the read, then carries the calls it installed.
        {"sound cut meanwhile",
            [](SoundDocument& doc) {
                doc.setSelectionStart(3000);
                doc.setSelectionSize(4000);
                soundediting::cutSound(doc);
                EXPECT_TRUE(doc.isEditingSound());
                EXPECT_EQ(doc.mySoundContainer()->sampleCount(), 20000) << "the cut came first";
            },
            {2000, 4000, 10000}, 16000},
        {"sound installed meanwhile beside the queue without saying how samples moved",
            [](SoundDocument& doc) {
                std::optional<SoundContainer> sound = doc.soundSnapshot();
                ASSERT_TRUE(sound && sound->cut(1000, 4000));
                doc.replaceSound(std::move(*sound));
            },
            {}, 16000},
        // The samples stay where they were: the calls lie on them as read.
        {"time expansion changed meanwhile", [](SoundDocument& doc) { doc.toggleTimeExpansion(); },
            {2000, 8000, 14000}, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LargeCallsFile f;
        ASSERT_TRUE(f.doc);
        f.doc->setBackgroundEditMinimum(std::numeric_limits<int64_t>::max());
        c.meanwhile(*f.doc);
        f.finishReading();
        EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.doc->isWorking(); }, 10000));
        EXPECT_EQ(startSamples(*f.doc), c.starts);
        EXPECT_EQ(f.doc->mySoundContainer()->sampleCount(), c.samples);
    }
}

TEST(DocumentAtWorkCallsFile, ClosingDuringTheReadInstallsNothingAndLeavesTheFile)
{
    LargeCallsFile f;
    ASSERT_TRUE(f.doc);
    const QByteArray before = f.recording.callsFile();
    f.doc->close();
    // Released before the document goes: its calls file thread is waited for then.
    f.gate->release();
    EXPECT_TRUE(QTest::qWaitFor([&f] { return f.doc.isNull(); }, 10000));
    EXPECT_EQ(f.recording.callsFile(), before);
}
