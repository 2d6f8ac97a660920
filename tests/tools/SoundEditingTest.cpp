// The sound window's Cut, Copy, Paste and Copy File Name: the samples that move, the calls and
// marker points that keep to their samples, clipboard contents of other programs, stale ranges,
// the refusal on a two-channel sound, the progress sheet, and the standard shortcuts.
#include "ToolsTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "framework/ProgressController.h"
#include "support/TestSupport.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"
#include "tools/core/QZPastedSound.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int64_t kCount = 10000;

using toolstest::callAt;

// night1.wav: 10 000 samples of noise at 500 kHz, open as a document with its window.
struct Recording {
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    Recording()
    {
        soundtools::registerToolActions();
        const QString path = dir.filePath(QStringLiteral("night1.wav"));
        QString error;
        EXPECT_TRUE(SoundContainer(testsupport::noise(kCount, 0.1f, 7), 500000)
                        .write(path, FileTypes::windows_wave, std::nullopt, &error));
        doc = controller.openDocument(path, &error);
        EXPECT_NE(doc, nullptr) << error.toStdString();
        if (doc)
            EXPECT_TRUE(QTest::qWaitFor([this] { return doc->isObserving(); }, 10000)) << "the window did not load";
    }
    ~Recording()
    {
        if (doc)
            doc->setEdited(false);
    }
    void setCalls(const std::vector<float>& starts)
    {
        std::vector<CallMeasurements> calls;
        for (float s : starts)
            calls.push_back(callAt(int(calls.size()) + 1, s));
        doc->setCallMeasures(std::move(calls));
        doc->rebuildCallMarkers();
    }
    void select(std::optional<int64_t> start, std::optional<int64_t> size)
    {
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    std::vector<float> samples() const { return *doc->mySoundContainer()->soundData(); }
    std::vector<float> callValues(const char* key) const
    {
        std::vector<float> out;
        for (const CallMeasurements& c : *doc->callMeasures())
            out.push_back(c.callData.value(QLatin1String(key)));
        return out;
    }
};

QZPastedSound excerpt(std::optional<std::vector<float>> samples, int64_t size)
{
    QZPastedSound s;
    s.sizeSamples = size;
    s.soundData = std::move(samples);
    return s;
}

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

QMimeData* mime(const QString& type, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(type, bytes);
    return data;
}

} // namespace

TEST(SoundEditing, PasteAtTheInsertMarkMovesTheCallsAndMarkerPointsThatFollow)
{
    Recording r;
    r.setCalls({4000, 5000, 6000});
    const std::vector<float> before = r.samples();
    const auto markers = *r.doc->callSamplesArray();
    ASSERT_TRUE(excerpt(std::vector<float>(1000, 0.5f), 1000).writeToClipboard(clipboard()));
    r.select(3000, 10);
    r.doc->setInsertMark(5000);

    soundediting::paste(*r.doc);

    const std::vector<float> after = r.samples();
    ASSERT_EQ(after.size(), size_t(kCount + 1000));
    EXPECT_EQ(after[4999], before[4999]);
    EXPECT_EQ(after[5000], 0.5f);
    EXPECT_EQ(after[5999], 0.5f);
    EXPECT_EQ(after[6000], before[5000]);
    // A call starting at the mark starts on the same sample as before, which has moved.
    EXPECT_EQ(r.callValues("Startsample"), (std::vector<float> {4000, 6000, 7000}));
    // Their times in ms stay their times in the recording as it was made.
    EXPECT_EQ(r.callValues("Start"), (std::vector<float> {8, 10, 12}));
    auto moved = markers;
    for (auto& m : moved)
        if (m >= 5000)
            m += 1000;
    EXPECT_EQ(*r.doc->callSamplesArray(), moved);
    EXPECT_FALSE(r.doc->selectionStart());
    EXPECT_FALSE(r.doc->selectionSize());
    EXPECT_TRUE(r.doc->isEdited());
}

TEST(SoundEditing, CutRemovesTheCallsInsideAndMovesThoseAtOrAfterItsEnd)
{
    Recording r;
    r.setCalls({500, 1000, 1500, 1999.9f, 2000, 2500});
    r.doc->setSelectedCall(0);
    const std::vector<float> before = r.samples();
    r.select(1000, 1000);
    ASSERT_EQ(r.doc->selectedCall(), 0);

    soundediting::cutSound(*r.doc);

    const std::vector<float> after = r.samples();
    ASSERT_EQ(after.size(), size_t(kCount - 1000));
    EXPECT_EQ(after[999], before[999]);
    EXPECT_EQ(after[1000], before[2000]);
    EXPECT_EQ(r.callValues("Startsample"), (std::vector<float> {500, 1000, 1500}));
    // Their times in ms stay their times in the uncut recording.
    EXPECT_EQ(r.callValues("Start"), (std::vector<float> {1, 4, 5}));
    EXPECT_FALSE(r.doc->selectedCall());
    EXPECT_EQ(r.doc->callSamplesArray()->back(), 1600.0);
    EXPECT_FALSE(r.doc->selectionSize());
    EXPECT_TRUE(r.doc->isEdited());
}

TEST(SoundEditing, CutRangesReachingOutsideTheSoundAreClamped)
{
    const struct {
        const char* name;
        std::optional<int64_t> start, size;
        int64_t remaining;
    } cases[] = {
        {"past the end", 9500, 2000, 9500},
        {"before the start", -500, 1000, 9500},
        {"wholly after the end", 12000, 100, kCount},
        {"no size", 1000, std::nullopt, kCount},
        {"no start", std::nullopt, 100, kCount},
        {"empty", 1000, 0, kCount},
    };
    for (const auto& c : cases) {
        Recording r;
        r.select(c.start, c.size);
        soundediting::cutSound(*r.doc);
        EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), c.remaining) << c.name;
        EXPECT_EQ(r.doc->isEdited(), c.remaining != kCount) << c.name;
    }
}

TEST(SoundEditing, CopyTakesExactlyTheSelectionAndPasteGivesItBack)
{
    Recording r;
    const std::vector<float> before = r.samples();
    r.select(3000, 500);
    soundediting::copy(*r.doc);
    const auto copied = QZPastedSound::readFromClipboard(clipboard());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->startSample, 3000);
    EXPECT_EQ(copied->sizeSamples, 500);
    EXPECT_EQ(*copied->soundData, std::vector<float>(before.begin() + 3000, before.begin() + 3500));
    EXPECT_FALSE(r.doc->isEdited());

    r.select(std::nullopt, std::nullopt);
    r.doc->setInsertMark(8000);
    soundediting::paste(*r.doc);
    const std::vector<float> after = r.samples();
    ASSERT_EQ(after.size(), size_t(kCount + 500));
    EXPECT_EQ(std::vector<float>(after.begin() + 8000, after.begin() + 8500), *copied->soundData);
    EXPECT_EQ(after[8500], before[8000]);
}

TEST(SoundEditing, CopyWithoutACompleteSelectionInsideTheSoundDoesNothing)
{
    const struct {
        const char* name;
        std::optional<int64_t> start, size;
    } cases[] = {
        {"no selection", std::nullopt, std::nullopt},
        {"no size", 100, std::nullopt},
        {"empty", 100, 0},
        {"past the end", 9800, 500},
        {"before the start", -10, 100},
    };
    Recording r;
    for (const auto& c : cases) {
        clipboard()->setText(QStringLiteral("keep"));
        r.select(c.start, c.size);
        soundediting::copy(*r.doc);
        EXPECT_EQ(clipboard()->text(), "keep") << c.name;
        EXPECT_FALSE(QZPastedSound::readFromClipboard(clipboard())) << c.name;
    }
}

TEST(SoundEditing, ClipboardContentsFromElsewherePasteNothingOrWhatTheyCarry)
{
    const QString type = QZPastedSound::pasteboardType();
    const struct {
        const char* name;
        QString type;
        QByteArray bytes;
        int64_t inserted;
    } cases[] = {
        {"text", QStringLiteral("text/plain"), "0.5", 0},
        {"garbage", type, "SVXS\x01", 0},
        {"call list", QStringLiteral("application/x-org.sonvexa.callObject3"), "<plist/>", 0},
        {"size beyond the samples", type, excerpt({{0.1f, 0.2f, 0.3f}}, 5).encode(), 3},
        {"size below the samples", type, excerpt({{0.1f, 0.2f, 0.3f}}, 2).encode(), 2},
        {"size 0", type, excerpt({{0.1f, 0.2f, 0.3f}}, 0).encode(), 0},
        {"no samples", type, excerpt(std::nullopt, 3).encode(), 0},
    };
    for (const auto& c : cases) {
        Recording r;
        r.setCalls({6000});
        r.doc->setInsertMark(5000);
        clipboard()->setMimeData(mime(c.type, c.bytes));
        soundediting::paste(*r.doc);
        EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), kCount + c.inserted) << c.name;
        EXPECT_EQ(r.callValues("Startsample"), (std::vector<float> {float(6000 + c.inserted)}))
            << c.name;
        EXPECT_EQ(r.doc->isEdited(), c.inserted > 0) << c.name;
    }
}

TEST(SoundEditing, AnInsertMarkLeftBeyondTheEndByACutPastesAtTheEnd)
{
    Recording r;
    r.doc->setInsertMark(9000);
    r.select(0, 5000);
    soundediting::cutSound(*r.doc);
    ASSERT_EQ(r.doc->mySoundContainer()->sampleCount(), 5000);
    r.doc->setInsertMark(9000); // the mark the strips kept
    ASSERT_TRUE(excerpt({{0.25f, -0.25f}}, 2).writeToClipboard(clipboard()));
    soundediting::paste(*r.doc);
    const std::vector<float> after = r.samples();
    ASSERT_EQ(after.size(), 5002u);
    EXPECT_EQ(after[5000], 0.25f);
    EXPECT_EQ(after[5001], -0.25f);
}

TEST(SoundEditing, TwoChannelSoundsRefusePasteAndCopyTheShownChannel)
{
    Recording r;
    std::vector<float> planar(2 * 5000);
    for (size_t i = 0; i < planar.size(); ++i)
        planar[i] = i < 5000 ? 0.1f : -0.2f;
    r.doc->replaceSound(toolstest::planarSound(planar, 500000, 2));
    r.setCalls({1000, 3000});
    r.doc->setEdited(false);

    r.doc->setSelectedChannel(1);
    r.select(100, 3);
    soundediting::copy(*r.doc);
    const auto copied = QZPastedSound::readFromClipboard(clipboard());
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied->soundData, (std::vector<float> {-0.2f, -0.2f, -0.2f}));

    r.doc->setInsertMark(2000);
    soundediting::paste(*r.doc);
    EXPECT_EQ(r.samples(), planar);
    EXPECT_EQ(r.callValues("Startsample"), (std::vector<float> {1000, 3000}));
    EXPECT_FALSE(r.doc->isEdited());
}

TEST(SoundEditing, CopyFilenameGivesTheFileNameAndNothingForAnUntitledDocument)
{
    Recording r;
    soundediting::copyFilename(*r.doc);
    EXPECT_EQ(clipboard()->text(), "night1.wav");

    std::unique_ptr<SoundDocument> untitled
        = SoundDocument::makeFromRecording(std::vector<float>(100, 0.0f), 500000);
    soundediting::copyFilename(*untitled);
    const QMimeData* left = clipboard()->mimeData();
    EXPECT_TRUE(!left || !left->hasText());
}

TEST(SoundEditing, StandardShortcutsReachTheCommandsAndTheProgressSheetCloses)
{
    Recording r;
    QWidget* window = r.doc->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    MainMenu* menu = r.doc->windowController()->mainMenu();
    for (const char* id : {"Cut", "Copy", "Paste", "CopyFilename"})
        ASSERT_NE(menu->registeredAction(QLatin1String(id)), nullptr) << id;
    EXPECT_FALSE(menu->registeredAction(QStringLiteral("Copy"))->isEnabled());

    r.select(1000, 100);
    EXPECT_TRUE(menu->registeredAction(QStringLiteral("Copy"))->isEnabled());
    QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    auto* progress = window->findChild<ProgressController*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->message(), "Copying sound ...");
    QPointer<ProgressController> sheet(progress);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 10000)) << "the copy's sheet stays";
    ASSERT_TRUE(QZPastedSound::readFromClipboard(clipboard()));

    // The offscreen platform does not hand activation back when a sheet closes; a desktop does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), kCount - 100);
    r.doc->setInsertMark(0);
    QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), kCount);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->findChild<ProgressController*>() == nullptr; }, 10000));
}

TEST(SoundEditing, PasteUnderAnotherSheetLeavesThatSheetOpen)
{
    Recording r;
    // The call generator's sheet is open while it pastes its call.
    auto* other = new QDialog(r.doc->window());
    other->open();
    EXPECT_TRUE(QTest::qWaitFor([other] { return other->isVisible(); }, 10000));
    ASSERT_TRUE(excerpt({{0.1f, 0.2f}}, 2).writeToClipboard(clipboard()));
    soundediting::paste(*r.doc);
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.doc->window()->findChild<ProgressController*>() == nullptr; }, 10000));
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), kCount + 2);
    EXPECT_EQ(r.doc->window()->findChild<ProgressController*>(), nullptr);
    EXPECT_TRUE(other->isVisible());
    other->reject();
}
