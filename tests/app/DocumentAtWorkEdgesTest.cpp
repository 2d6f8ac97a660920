// The edges of the document's queue of work: a change of the sound's header waits its turn and
// gives the sound a new version, Delete of a call during the work says why it deletes nothing, the
// window takes no click while work runs or waits, the sheet says how many commands wait, the
// distance bars stay while an edit holds the samples, and a turn ends by itself when its job is
// dropped. Jobs are held at gates; the recording is the 0.8 s of sweeps, edited in the background
// below a lowered threshold.
#include "DocumentAtWorkSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/SoundOperations.h"
#include "detail/DistanceView.h"
#include "detail/LayerWidget.h"
#include "framework/ProgressController.h"
#include "framework/QZProtoView.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

using namespace atwork;

namespace {

// The sweeps open in their window; every edit runs in the background.
struct Opened : Recording {
    Opened()
    {
        if (doc)
            doc->setBackgroundEditMinimum(0);
    }
    // Holds the queue with the cut of the first 1000 samples, waiting at `gate`.
    void holdWithCut(const Gate& gate)
    {
        atwork::holdWithCut(*doc, gate);
        ASSERT_TRUE(doc->isWorking());
    }
    void findCalls()
    {
        Recording::findCalls();
        ASSERT_TRUE(doc->callMeasures() && doc->callMeasures()->size() == size_t(kSweeps));
    }
    ProgressController* visibleSheet() const
    {
        for (ProgressController* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    QMessageBox* visibleNotice() const
    {
        for (QMessageBox* box : doc->window()->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
};

} // namespace

TEST(DocumentAtWorkHeader, ATimeExpansionChangedDuringAnEditIsKeptAndMakesANewVersion)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    ASSERT_EQ(o.doc->mySoundContainer()->header().timeExpansion, 1);
    uint64_t version = o.doc->soundVersion();
    o.doc->toggleTimeExpansion();
    EXPECT_EQ(o.doc->mySoundContainer()->header().timeExpansion, 10) << "nothing works: at once";
    EXPECT_GT(o.doc->soundVersion(), version) << "a changed header is a changed sound";
    Gate gate;
    o.holdWithCut(gate);
    version = o.doc->soundVersion();
    o.doc->toggleTimeExpansion();
    gate.open();
    o.waitUntilIdle();
    EXPECT_EQ(o.doc->mySoundContainer()->sampleCount(), kSamples - 1000) << "the cut was installed";
    EXPECT_EQ(o.doc->mySoundContainer()->header().timeExpansion, 1)
        << "the change asked for during the cut is not lost under the header the cut was lent";
    EXPECT_GE(o.doc->soundVersion(), version + 2);
}

TEST(DocumentAtWorkDelete, DeleteOfACallDuringAnEditSaysWhyItDeletesNothing)
{
    // The inspector's Delete key and the species window's delete both reach the document so.
    const struct {
        const char* name;
        std::function<void(SoundDocument&)> remove;
    } cases[] = {
        {"the selected call", [](SoundDocument& doc) { doc.models().deleteSelectedCall(); }},
        {"a call by its number", [](SoundDocument& doc) { doc.models().deleteCall(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        ASSERT_TRUE(o.doc);
        o.findCalls();
        o.doc->setSelectedCall(2);
        Gate gate;
        o.holdWithCut(gate);
        c.remove(*o.doc);
        QMessageBox* notice = o.visibleNotice();
        ASSERT_NE(notice, nullptr) << "the delete was dropped without a word";
        EXPECT_EQ(notice->text(), QStringLiteral("The call was not deleted."));
        EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("sweeps.wav")));
        notice->close();
        gate.open();
        o.waitUntilIdle();
        EXPECT_EQ(o.doc->callMeasures()->size(), size_t(kSweeps))
            << "nothing deleted, then or after";
        // Once the work has ended the delete does what it says.
        c.remove(*o.doc);
        EXPECT_EQ(o.doc->callMeasures()->size(), size_t(kSweeps - 1));
    }
}

TEST(DocumentAtWorkClicks, TheWindowTakesNoClickWhileWorkRunsOrWaitsEvenWithoutASheet)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    QList<QZProtoView*> strips = o.doc->window()->findChildren<QZProtoView*>();
    ASSERT_FALSE(strips.isEmpty());
    QZProtoView* strip = strips.first();
    const auto click = [strip](int x) {
        QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(x, strip->height() / 2));
        apptest::processQueued();
    };
    o.doc->setInsertMark(0);
    click(strip->width() / 2);
    const int64_t idleMark = o.doc->insertMark();
    ASSERT_NE(idleMark, 0) << "a click moves the insert mark while nothing works";
    Gate gate;
    o.holdWithCut(gate);
    // The moment between two sheets: the running work's sheet has gone, the next has not come.
    ProgressController* sheet = o.visibleSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->hide();
    click(strip->width() / 4);
    EXPECT_EQ(o.doc->insertMark(), idleMark) << "a click during the work moved the insert mark";
    gate.open();
    o.waitUntilIdle();
    click(strip->width() / 4);
    EXPECT_NE(o.doc->insertMark(), idleMark) << "the window takes clicks again afterwards";
}

TEST(DocumentAtWorkClicks, AReleaseWhosePressWentToADialogMovesNoInsertMark)
{
    // A dialog's button takes the press and closes; the release can then land on the strip.
    Opened o;
    ASSERT_TRUE(o.doc);
    const QList<QZProtoView*> strips = o.doc->window()->findChildren<QZProtoView*>();
    ASSERT_FALSE(strips.isEmpty());
    int stripsThatSetTheMark = 0;
    for (QZProtoView* strip : strips) {
        const QPoint middle(strip->width() / 2, strip->height() / 2);
        const auto markAfter = [&](const std::function<void()>& mouse) {
            o.doc->setInsertMark(0);
            mouse();
            apptest::processQueued();
            return o.doc->insertMark();
        };
        const auto click
            = [&] { QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, middle); };
        // The time strip takes clicks for other things; only strips whose click sets the mark
        // count.
        if (markAfter(click) == 0)
            continue;
        ++stripsThatSetTheMark;
        EXPECT_EQ(
            markAfter([&] { QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, middle); }),
            0)
            << "a release without its press moved the insert mark";
        EXPECT_NE(markAfter(click), 0) << "a whole click still moves it";
    }
    EXPECT_GE(stripsThatSetTheMark, 2) << "the waveform and the sonagram strips";
}

TEST(DocumentAtWorkWaiting, TheSheetSaysHowManyCommandsWaitBehindTheWork)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    Gate gate;
    o.holdWithCut(gate);
    ProgressController* sheet = o.visibleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->waitingText(), QString());
    o.doc->setSelectionStart(1000);
    o.doc->setSelectionSize(2000);
    soundediting::cutSound(*o.doc);
    EXPECT_EQ(sheet->waitingText(), QStringLiteral("1 more command waits its turn"));
    o.doc->toggleTimeExpansion();
    EXPECT_EQ(sheet->waitingText(), QStringLiteral("2 more commands wait their turn"));
    gate.open();
    o.waitUntilIdle();
    EXPECT_EQ(o.doc->mySoundContainer()->sampleCount(), kSamples - 1000 - 2000);
    EXPECT_EQ(o.doc->mySoundContainer()->header().timeExpansion, 10);
}

TEST(DocumentAtWorkTurn, AnOperationWhoseJobIsDroppedEndsItsTurnByItself)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    Gate search;
    soundOperations().beforeSearch = [state = search.state()](const std::atomic<bool>&) {
        ++state->waiting;
        state->opened.wait();
    };
    o.doc->findCalls();
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.holds(); }, 10000));
    // A cut waits behind the search; then the search's job is dropped without delivering.
    o.doc->setSelectionStart(0);
    o.doc->setSelectionSize(1000);
    soundediting::cutSound(*o.doc);
    o.doc->jobs().cancelAll();
    search.open();
    o.waitUntilIdle();
    EXPECT_EQ(o.doc->mySoundContainer()->sampleCount(), kSamples - 1000)
        << "the queue went on after the dropped search";
}

TEST(DocumentAtWorkDistanceBars, TheBarsStayWhileAnEditHoldsTheSamples)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    o.findCalls();
    std::vector<CallMeasurements> calls = *o.doc->callMeasures();
    for (CallMeasurements& call : calls)
        call.callDist = std::vector<float> {-30, 45};
    o.doc->setCallMeasures(calls);
    o.doc->setVisibleSamples(0, kSamples);
    SettingsStore settings(o.dir.filePath(QStringLiteral("distance.plist")));
    DistanceView view(&o.doc->models(), &settings);
    view.resize(1000, 100);
    view.plotView()->resize(1000, 100);
    const auto darkPixels = [&view]() {
        const QImage image = view.plotView()->renderImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) == 255 && qGray(image.pixel(x, y)) < 30 ? 1 : 0;
        return n;
    };
    const int before = darkPixels();
    ASSERT_GT(before, 0) << "the bars of the calls show";
    Gate gate;
    o.holdWithCut(gate);
    EXPECT_EQ(darkPixels(), before) << "the bars went away while the edit held the samples";
    gate.open();
    o.waitUntilIdle();
    EXPECT_GT(darkPixels(), 0);
}

TEST(DocumentAtWorkWaiting, EachCtrlVPressedDuringAPasteMakesOnePasteThatWaitsItsTurn)
{
    Opened o;
    ASSERT_TRUE(o.doc);
    constexpr int64_t kPasted = 3000;
    QZPastedSound pasted;
    pasted.sizeSamples = kPasted;
    pasted.soundData = testsupport::noise(kPasted, 0.002f, 31);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
    o.doc->setSelectionStart(std::nullopt);
    o.doc->setSelectionSize(std::nullopt);
    o.doc->setInsertMark(1000);
    Gate gate;
    o.holdWithCut(gate);
    ProgressController* sheet = o.visibleSheet();
    ASSERT_NE(sheet, nullptr);
    for (int press = 1; press <= 3; ++press) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            focused = QApplication::activeWindow() ? QApplication::activeWindow() : sheet;
        QTest::keyClick(focused, Qt::Key_V, Qt::ControlModifier);
        apptest::processQueued();
    }
    EXPECT_EQ(sheet->waitingText(), QStringLiteral("3 more commands wait their turn"));
    gate.open();
    o.waitUntilIdle();
    EXPECT_EQ(o.doc->mySoundContainer()->sampleCount(), kSamples - 1000 + 3 * kPasted)
        << "three presses, three pastes";
}
