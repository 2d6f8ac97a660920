// Edits of a long sound run in the background behind a progress sheet: the window's event loop
// keeps turning, the result is the one the same edit gives at once on a short sound (samples,
// calls, selection, edited flag), edits asked for meanwhile wait their turn, and closing or saving
// the document during an edit is safe.
#include "ToolsTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "framework/ProgressController.h"
#include "support/TestSupport.h"
#include "tools/SoundEditCommands.h"
#include "tools/AmplifyController.h"
#include "tools/SoundToolSheets.h"
#include "tools/ToolActions.h"
#include "tools/core/QZPastedSound.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <limits>
#include <variant>

namespace {

constexpr int64_t kCount = 20000;

using toolstest::callAt;

// A recording of noise with calls, open with its window; `background` makes every edit of it run
// as a job, however short the sound.
struct Recording {
    QTemporaryDir dir;
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    QString path;

    explicit Recording(bool background)
    {
        soundtools::registerToolActions();
        path = dir.filePath(QStringLiteral("long.wav"));
        QString error;
        EXPECT_TRUE(SoundContainer(testsupport::noise(kCount, 0.1f, 11), 500000)
                        .write(path, FileTypes::windows_wave, std::nullopt, &error));
        doc = controller.openDocument(path, &error);
        EXPECT_NE(doc, nullptr) << error.toStdString();
        if (!doc)
            return;
        EXPECT_TRUE(QTest::qWaitFor([&] { return doc->isObserving(); }, 5000));
        doc->setBackgroundEditMinimum(background ? 0 : std::numeric_limits<int64_t>::max());
        std::vector<CallMeasurements> calls;
        for (float s : {1000.0f, 5500.0f, 9000.0f, 15000.0f})
            calls.push_back(callAt(int(calls.size()) + 1, s));
        doc->setCallMeasures(std::move(calls));
        doc->rebuildCallMarkers();
    }
    ~Recording()
    {
        if (doc)
            doc->setEdited(false);
    }
    void select(int64_t start, int64_t size)
    {
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    std::vector<float> samples() const { return *doc->mySoundContainer()->soundData(); }
    std::vector<float> starts() const
    {
        std::vector<float> out;
        for (const CallMeasurements& c : *doc->callMeasures())
            out.push_back(c.callData.value(QLatin1String("Startsample")));
        return out;
    }
    ProgressController* visibleSheet() const
    {
        if (!doc || !doc->window())
            return nullptr;
        for (auto* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    void waitForEdits() const
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isEditingSound(); }, 10000));
    }
};

void putOnClipboard(std::vector<float> samples)
{
    QZPastedSound pasted;
    pasted.sizeSamples = int64_t(samples.size());
    pasted.soundData = std::move(samples);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
}

struct EditCase {
    const char* name;
    const char* message; // the progress sheet's text
    std::function<void(Recording&)> run;
};

const EditCase kEdits[] = {
    {"cut", "Cutting sound ...",
        [](Recording& r) {
            r.select(5000, 4000);
            soundediting::cutSound(*r.doc);
        }},
    {"cut to the end", "Cutting sound ...",
        [](Recording& r) {
            r.select(12000, 50000);
            soundediting::cutSound(*r.doc);
        }},
    {"paste", "Pasting sound ...",
        [](Recording& r) {
            putOnClipboard(std::vector<float>(700, 0.25f));
            r.doc->setInsertMark(5500);
            soundediting::paste(*r.doc);
        }},
    {"cut, then paste in its place", "Cutting sound ...",
        [](Recording& r) {
            putOnClipboard(std::vector<float>(3000, -0.5f));
            r.select(2000, 3000);
            r.doc->setInsertMark(2000);
            soundediting::cutSound(*r.doc);
            soundediting::paste(*r.doc);
        }},
    {"amplify", "Amplifying sound ...",
        [](Recording& r) {
            r.select(100, 900);
            auto* sheet = soundtools::amplifySound(r.doc->models());
            ASSERT_NE(sheet, nullptr);
            sheet->done(1);
        }},
};

} // namespace

TEST(NothingLostLongEdits, ABackgroundEditGivesTheSameSoundCallsAndFlagsAsAnEditAtOnce)
{
    for (const EditCase& c : kEdits) {
        Recording now(false);
        Recording later(true);
        ASSERT_TRUE(now.doc && later.doc) << c.name;
        c.run(now);
        EXPECT_FALSE(now.doc->isEditingSound()) << c.name;
        c.run(later);
        later.waitForEdits();
        EXPECT_EQ(later.samples(), now.samples()) << c.name;
        EXPECT_EQ(later.doc->mySoundContainer()->sampleCount(),
            now.doc->mySoundContainer()->sampleCount())
            << c.name;
        EXPECT_EQ(later.starts(), now.starts()) << c.name;
        EXPECT_EQ(*later.doc->callSamplesArray(), *now.doc->callSamplesArray()) << c.name;
        EXPECT_EQ(later.doc->selectionSize(), now.doc->selectionSize()) << c.name;
        EXPECT_EQ(later.doc->isEdited(), now.doc->isEdited()) << c.name;
        EXPECT_TRUE(later.doc->isEdited()) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.visibleSheet() == nullptr; }, 5000));
    }
}

TEST(NothingLostLongEdits, TheEditRunsBehindItsSheetWhileTheEventLoopTurns)
{
    for (const EditCase& c : kEdits) {
        Recording r(true);
        ASSERT_TRUE(r.doc) << c.name;
        const std::vector<float> before = r.samples();
        c.run(r);
        // The command has returned: the result arrives through the event loop, after the sheet.
        ProgressController* sheet = r.visibleSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->message(), QString::fromLatin1(c.message)) << c.name;
        EXPECT_TRUE(r.doc->isEditingSound()) << c.name;
        EXPECT_FALSE(r.doc->isEdited()) << c.name;
        r.waitForEdits();
        EXPECT_NE(r.samples(), before) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return r.visibleSheet() == nullptr; }, 5000));
    }
}

TEST(NothingLostLongEdits, TheWindowsThreadTurnsWhileTheEditWorks)
{
    Recording r(true);
    ASSERT_TRUE(r.doc);
    // The edit can only end after a timer of the window's thread has fired: it waits for it (up to
    // a deadline, so that a blocked thread fails the test instead of hanging it).
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto sawRelease = std::make_shared<std::atomic<bool>>(false);
    r.doc->editSound(QStringLiteral("Cutting sound ..."),
        [released, sawRelease](SoundContainer& sound, const DocumentJobs::CancelFlag&)
            -> SoundDocument::EditApply {
            QDeadlineTimer deadline(10000);
            while (!released->load() && !deadline.hasExpired())
                QThread::msleep(1);
            sawRelease->store(released->load());
            if (!sound.cut(0, 10))
                return {};
            return [](SoundDocument& document, SoundContainer edited) {
                document.replaceSound(std::move(edited));
            };
        });
    ASSERT_TRUE(r.doc->isEditingSound());
    QTimer::singleShot(0, r.doc, [released]() { released->store(true); });
    r.waitForEdits();
    EXPECT_TRUE(sawRelease->load());
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), kCount - 10);
    EXPECT_TRUE(r.doc->isEdited());
}

TEST(NothingLostLongEdits, ClosingTheDocumentDuringAnEditDropsItSafely)
{
    Recording r(true);
    ASSERT_TRUE(r.doc);
    r.select(1000, 8000);
    soundediting::cutSound(*r.doc);
    ASSERT_TRUE(r.doc->isEditingSound());
    r.doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.doc.isNull(); }, 10000));
    // The file was never touched.
    const auto reopened = SoundContainer::load(r.path);
    ASSERT_TRUE(std::holds_alternative<SoundContainer>(reopened));
    EXPECT_EQ(std::get<SoundContainer>(reopened).sampleCount(), kCount);
}

TEST(NothingLostLongEdits, ASaveAskedForDuringEditsWritesTheirResult)
{
    Recording r(true);
    ASSERT_TRUE(r.doc);
    // The paste waits its turn behind the cut: the save waits for both.
    QZPastedSound pasted;
    pasted.sizeSamples = 2000;
    pasted.soundData = testsupport::noise(2000, 0.1f, 5);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
    r.select(1000, 8000);
    soundediting::cutSound(*r.doc);
    soundediting::paste(*r.doc);
    ASSERT_TRUE(r.doc->isEditingSound());
    QString error;
    ASSERT_TRUE(r.doc->writeToFile(r.path, r.doc->fileType(), &error)) << error.toStdString();
    EXPECT_FALSE(r.doc->isEditingSound());
    const auto reopened = SoundContainer::load(r.path);
    ASSERT_TRUE(std::holds_alternative<SoundContainer>(reopened));
    EXPECT_EQ(std::get<SoundContainer>(reopened).sampleCount(), kCount - 8000 + 2000);
    EXPECT_EQ(std::get<SoundContainer>(reopened).soundData()->size(), size_t(kCount - 6000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.visibleSheet() == nullptr; }, 5000));
}

TEST(NothingLostLongEdits, ARefusedEditLeavesTheSoundAsItWas)
{
    Recording r(true);
    ASSERT_TRUE(r.doc);
    const std::vector<float> before = r.samples();
    // Nothing on the clipboard that is ours: nothing is asked for at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("not a sound"));
    soundediting::paste(*r.doc);
    EXPECT_FALSE(r.doc->isEditingSound());
    // An amplification of 0 dB changes nothing, in the background too.
    auto* sheet = soundtools::amplifySound(r.doc->models());
    ASSERT_NE(sheet, nullptr);
    sheet->amplifyValueField()->setText(QStringLiteral("0"));
    sheet->done(1);
    r.waitForEdits();
    EXPECT_EQ(r.samples(), before);
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), kCount);
    EXPECT_FALSE(r.doc->isEdited());
}
