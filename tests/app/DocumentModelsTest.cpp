// The sound document's observable parts: several sets of strips follow one document, the call
// information panel follows the calls model, and one rule answers which commands are possible,
// with menus and buttons re-asked whenever the document changes.
#include "AppTestSupport.h"

#include "app/CallInfoView.h"
#include "app/MainMenu.h"
#include "app/core/SoundCallsModel.h"
#include "app/core/SoundDocumentModels.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/SoundViewState.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "app/overview/SoundStripsBinding.h"
#include "framework/QZSubWindowController.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 200 000-sample mono WAVE at 500 kHz, opened with its window.
struct OpenedDocument {
    // Declared first and so destroyed last: the folder with the WAVE file outlasts the controller
    // that opened it.
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    OpenedDocument()
    {
        const QString path = dir.filePath(QStringLiteral("short.wav"));
        // 200000 samples at 500 kHz last 400 ms, so the valid selections used in the tests, which
        // reach sample 60000 at most, lie inside the sound.
        apptest::writeWave(path, 500000, 1, testsupport::sine(40000, 500000, 200000, 0.3f));
        QString error;
        // GoogleTest's fatal assertions cannot be used in a constructor, so each test checks the
        // document for null before it goes on.
        doc = apptest::openAndWait(controller, path, &error);
    }
};

// Times and sample positions are given separately and are not checked against each other, so
// callers must keep them consistent. At 500 kHz one millisecond is 500 samples: a start of 10 ms
// is sample 5000, and a size of 3 ms is 1500 samples.
CallMeasurements callAt(float startMs, float sizeMs, int64_t startSample, int64_t sizeSamples)
{
    CallMeasurements::Values v;
    v[QStringLiteral("Start")] = startMs;
    v[QStringLiteral("Size")] = sizeMs;
    // Values are stored as floats, which hold whole numbers exactly up to 16777216, far above the
    // positions used here.
    v[QStringLiteral("Startsample")] = float(startSample);
    v[QStringLiteral("Sizesample")] = float(sizeSamples);
    return CallMeasurements(v, 1, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

TEST(DocumentModels, TwoSetsOfStripsFollowOneDocumentsSelection)
{
    OpenedDocument f;
    ASSERT_NE(f.doc, nullptr);
    // A second set of strips, in a window of its own, registered with the same document.
    auto second = std::make_unique<SoundOverviewPanel>();
    new SoundStripsBinding(*f.doc, second.get(), false);
    second->resize(600, 300);
    second->show();
    SoundOverviewPanel* first = f.doc->windowController()->overviewPanel();

    struct Case {
        const char* name;
        std::function<void(SoundDocument&)> change;
        std::optional<int64_t> start;
        std::optional<int64_t> size;
    };
    // The cases share one document and run in order, so each starts from the selection the
    // previous one left. Deselecting gives 0 and 0, while clearing gives no values at all, and the
    // strips must keep these two states apart.
    const Case cases[] = {
        {"set",
            [](SoundDocument& d) {
                d.setSelectionStart(1000);
                d.setSelectionSize(5000);
            },
            1000, 5000},
        {"deselect all", [](SoundDocument& d) { d.deselectAll(); }, 0, 0},
        {"cleared",
            [](SoundDocument& d) {
                d.setSelectionStart(std::nullopt);
                d.setSelectionSize(std::nullopt);
            },
            std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*f.doc);
        // Both sets are checked after every change, so a set that followed only the first change,
        // or only its own window, would fail.
        for (SoundOverviewPanel* panel : {first, second.get()}) {
            EXPECT_EQ(panel->sonaOverviewController()->selectionStart(), c.start);
            EXPECT_EQ(panel->sonaOverviewController()->selectionSize(), c.size);
            EXPECT_EQ(panel->waveOverviewController()->selectionStart(), c.start);
            EXPECT_EQ(panel->waveOverviewController()->selectionSize(), c.size);
        }
    }
    // The second strips draw the selection too.
    f.doc->setSelectionStart(20000);
    // The selection now covers samples 20000 to 60000. The checks below ask the views for a
    // rectangle, because a controller could hold the right values while its view draws nothing.
    f.doc->setSelectionSize(40000);
    EXPECT_TRUE(second->waveOverview()->selectionRect().has_value());
    EXPECT_TRUE(second->sonaOverview()->selectionRect().has_value());
}

TEST(DocumentModels, ViewStateSignalsEveryAssignment)
{
    SoundViewState state;
    QSignalSpy starts(&state, &SoundViewState::selectionStartChanged);
    QSignalSpy sizes(&state, &SoundViewState::selectionSizeChanged);
    state.setSelectionStart(10);
    state.setSelectionStart(10); // an equal value reaches the views as well
    state.setSelectionSize(std::nullopt);
    // Two assignments of the same value give two signals, so the state does not compare before it
    // signals.
    EXPECT_EQ(starts.count(), 2);
    EXPECT_EQ(sizes.count(), 1);
    // A start without a size does not make a selection that commands could use.
    EXPECT_FALSE(state.hasNonEmptySelection());
    // Without a window the whole base width from 0 is the visible part.
    state.setBaseWidth(800);
    EXPECT_EQ(state.viewport().origin, 0.0);
    EXPECT_EQ(state.viewport().width, 800.0);
}

TEST(DocumentModels, CallInfoPanelFollowsTheCallsModel)
{
    SoundCallsModel calls;
    // These two calls have indices 0 and 1, so 2 is the first index outside.
    calls.setCallMeasures(std::vector<CallMeasurements> {
        callAt(10.0f, 3.0f, 5000, 1500), callAt(40.0f, 4.5f, 20000, 2250)});
    CallInfoView info;
    info.followCalls(&calls);
    info.show();

    QSignalSpy selected(&calls, &SoundCallsModel::selectedCallChanged);
    EXPECT_FALSE(calls.setSelectedCall(2)); // no such call: nothing changes
    EXPECT_EQ(selected.count(), 0);
    ASSERT_TRUE(calls.setSelectedCall(1));
    // The panel refreshes some time after the model's signal, so its text has to be waited for.
    // The comparison that follows repeats the check to print the actual text if the wait fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return info.startField()->text() == QStringLiteral("40.00"); }, 10000));
    EXPECT_EQ(info.startField()->text(), QStringLiteral("40.00"));
    // Fields show two decimals, so 4.5 ms reads 4.50.
    EXPECT_EQ(info.durationField()->text(), QStringLiteral("4.50"));
    // Only the call selected when the panel updates is shown.
    calls.setSelectedCall(0);
    calls.setSelectedCall(1);
    calls.setSelectedCall(0);
    // The panel showed 40.00 before these three changes, so the wait can end only after a refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return info.startField()->text() == QStringLiteral("10.00"); }, 10000));
    EXPECT_EQ(info.startField()->text(), QStringLiteral("10.00"));
    // A hidden panel stays as it was.
    info.hide();
    calls.setSelectedCall(1);
    apptest::wait(200); // a wait for what must not happen
    EXPECT_EQ(info.startField()->text(), QStringLiteral("10.00"));
}

TEST(DocumentModels, DeletingACallTakesItsMarksAndKeepsTheOthers)
{
    SoundCallsModel calls;
    calls.setCallMeasures(std::vector<CallMeasurements> {
        callAt(10.0f, 3.0f, 5000, 1500), callAt(40.0f, 4.5f, 20000, 2250)});
    // There is one float for each mark position. The first two marks lie in the first call,
    // samples 5000 to 6500, and the last two in the second, 20000 to 22250.
    calls.setMarks(
        std::vector<double> {5000, 6000, 20000, 21000}, std::vector<float> {80, 40, 80, 40});
    // Erasing shifts the indices: the call that was at 1 is at 0 from here on.
    calls.eraseCall(0);
    ASSERT_EQ(calls.callCount(), 1);
    ASSERT_TRUE(calls.callMarks());
    EXPECT_EQ(calls.callMarks()->callSamplesArray, (std::vector<double> {20000, 21000}));
    // Sample 20500 lies inside the remaining call, while 5500 lay inside the erased one and so has
    // no type any more.
    EXPECT_EQ(calls.callTypeAtSample(20500), calls.call(0)->callType);
    EXPECT_EQ(calls.callTypeAtSample(5500), std::nullopt);
}

TEST(DocumentModels, SaveSelectionAsWaveFollowsTheSelectionItWrites)
{
    OpenedDocument f;
    ASSERT_NE(f.doc, nullptr);
    // The action is fetched once and kept for all cases, so the document's changes must reach this
    // same object.
    QAction* item
        = f.doc->windowController()->mainMenu()->action(MainMenu::Command::SaveCallToWave);
    struct Case {
        const char* name;
        std::optional<int64_t> start;
        std::optional<int64_t> size;
        bool possible;
    };
    // Start 0 is a valid position and must not be taken for a missing one. A zero size, no values
    // and a negative start each rule the command out.
    const Case cases[] = {
        {"from sample 0", 0, 1000, true},
        {"inside", 50000, 1000, true},
        {"empty", 50000, 0, false},
        {"none", std::nullopt, std::nullopt, false},
        {"negative", -10, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start and size are set one after the other, so a mixture of two cases exists for a
        // moment; only the state after both is checked.
        f.doc->setSelectionStart(c.start);
        f.doc->setSelectionSize(c.size);
        EXPECT_EQ(f.doc->canPerform(SoundDocument::Command::SaveCallToWave), c.possible);
        // The menu item follows without its menu being opened.
        EXPECT_EQ(item->isEnabled(), c.possible);
        // Each case writes to a file named after itself, so a file from an earlier case cannot
        // make the existence check pass.
        const QString path = f.dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".wav"));
        // Writing applies the same rule as the command state: where the command is impossible, it
        // returns false and leaves no file behind, even when called directly.
        EXPECT_EQ(f.doc->writeCallWave(path), c.possible);
        EXPECT_EQ(QFileInfo::exists(path), c.possible);
    }
}

TEST(DocumentModels, CommandStateFollowsEditsAndCalls)
{
    OpenedDocument f;
    ASSERT_NE(f.doc, nullptr);
    using C = SoundDocument::Command;
    MainMenu* menu = f.doc->windowController()->mainMenu();
    // The spy is attached after opening, so it counts only the signals that the steps below cause.
    QSignalSpy changed(f.doc, &SoundDocument::commandStateChanged);
    EXPECT_FALSE(f.doc->canPerform(C::Revert));
    f.doc->setEdited(true);
    EXPECT_TRUE(f.doc->canPerform(C::Revert));
    EXPECT_TRUE(menu->action(MainMenu::Command::Revert)->isEnabled());
    // An edit alone makes reverting possible but not the call commands, which need calls.
    EXPECT_FALSE(f.doc->canPerform(C::SaveCalls));
    EXPECT_FALSE(f.doc->canPerform(C::SelectNextCall));
    f.doc->setCallMeasures(std::vector<CallMeasurements> {callAt(10.0f, 3.0f, 5000, 1500)});
    EXPECT_TRUE(f.doc->canPerform(C::SaveCalls));
    EXPECT_TRUE(menu->action(MainMenu::Command::SaveCalls)->isEnabled());
    // Stepping needs calls but no selected one, since a step from no selection goes to the first
    // call. Deleting does need a selected call, so it stays off until one is chosen.
    EXPECT_TRUE(f.doc->canPerform(C::SelectNextCall));
    EXPECT_FALSE(f.doc->canPerform(C::DeleteSelectedCall));
    f.doc->setSelectedCall(0);
    EXPECT_TRUE(f.doc->canPerform(C::DeleteSelectedCall));
    // This was the only call, so deleting it leaves neither a call to save nor one selected, and
    // both commands turn off again.
    f.doc->deleteSelectedCall();
    EXPECT_FALSE(f.doc->canPerform(C::DeleteSelectedCall));
    EXPECT_FALSE(f.doc->canPerform(C::SaveCalls));
    // How many signals the steps cause is left open; only their presence is checked.
    EXPECT_GT(changed.count(), 0);
    f.doc->setEdited(false);
}

TEST(DocumentModels, ANewChildWindowKindNeedsOnlyItsRegistration)
{
    OpenedDocument f;
    ASSERT_NE(f.doc, nullptr);
    // Kinds a subsystem declares for itself; the document knows neither.
    constexpr ChildWindowId ToneGenerator {"test.tonegenerator"};
    constexpr ChildWindowId Player {"test.player"};
    int made = 0, again = 0, first = 0;
    bool allowed = false;
    // Registration is static and so is not tied to this document. The callbacks capture local
    // variables by reference, so both kinds must be unregistered before the test returns. The
    // factory comes first, then the condition, the callback for showing an existing window again,
    // and the one for its first showing.
    SoundDocument::registerChildWindow(
        ToneGenerator,
        [&made](SoundDocument&) {
            ++made;
            return new QZSubWindowController;
        },
        [&allowed](const SoundDocument&) { return allowed; },
        [&again](QZSubWindowController&, SoundDocument&) { ++again; },
        [&first](QZSubWindowController&, SoundDocument&) { ++first; });

    // Its own condition decides; the document needs no rule of its own for the kind.
    EXPECT_FALSE(f.doc->canShowChildWindow(ToneGenerator));
    // A refused request must not run the factory either: the count of one window further down
    // includes this attempt.
    EXPECT_FALSE(f.doc->showChildWindow(ToneGenerator));
    allowed = true;
    EXPECT_TRUE(f.doc->showChildWindow(ToneGenerator));
    // The second request reuses the window. Of the two showings, one runs the first-time callback
    // and one the repeat callback, and the factory runs once.
    EXPECT_TRUE(f.doc->showChildWindow(ToneGenerator));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 1);
    QZSubWindowController* window = f.doc->childWindow(ToneGenerator);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(f.doc->childWindows().contains(window));
    // Asking for a kind that is not registered yet gives null.
    EXPECT_EQ(f.doc->childWindow(Player), nullptr);

    // A closed window leaves the document; asking again makes a new one.
    delete window;
    // No events are processed after the delete, so the document has to forget the window at once
    // and not keep a dangling pointer.
    EXPECT_EQ(f.doc->childWindow(ToneGenerator), nullptr);
    EXPECT_TRUE(f.doc->showChildWindow(ToneGenerator));
    // The factory runs a second time because the earlier window is gone.
    EXPECT_EQ(made, 2);

    // A kind registered without a condition can always be shown.
    SoundDocument::registerChildWindow(
        Player, [](SoundDocument&) { return new QZSubWindowController; });
    EXPECT_TRUE(f.doc->canShowChildWindow(Player));
    // Registering a null factory removes the kind.
    SoundDocument::registerChildWindow(Player, nullptr);
    SoundDocument::registerChildWindow(ToneGenerator, nullptr);
    // The condition would still allow this kind, as its flag was left true, so the refusal comes
    // from the missing factory.
    EXPECT_FALSE(f.doc->canShowChildWindow(ToneGenerator));
    EXPECT_FALSE(SoundDocument::hasChildFactory(Player));
}

// Built without a document, the handle's commands change the models alone: the selected call
// steps round, the selection follows it, and indices outside the calls change nothing.
TEST(DocumentModels, PlainHandleStepsThroughCallsAndWraps)
{
    enum class Step { Next, Previous };
    struct Case {
        const char* name;
        std::optional<int> selected;
        Step step;
        int expected;
    };
    // With three calls the valid indices are 0 to 2. From 2 the next step gives 0, and from 0 the
    // previous step gives 2; with nothing selected, a step enters from the matching end.
    const Case cases[] = {
        {"next from none is the first", std::nullopt, Step::Next, 0},
        {"previous from none is the last", std::nullopt, Step::Previous, 2},
        {"next after the last wraps", 2, Step::Next, 0},
        {"previous before the first wraps", 0, Step::Previous, 2},
        {"next in the middle", 1, Step::Next, 2},
    };
    const std::vector<CallMeasurements> calls {callAt(10.0f, 3.0f, 5000, 1500),
        callAt(40.0f, 4.5f, 20000, 2250), callAt(80.0f, 2.0f, 40000, 1000)};
    for (const Case& c : cases) {
        // Fresh models for each case, so no selection carries over from the one before.
        SoundDocumentModels models;
        models.setCallMeasures(calls);
        models.callsModel().setSelectedCall(c.selected);
        c.step == Step::Next ? models.selectNextCall() : models.selectPreviousCall();
        EXPECT_EQ(models.selectedCall(), c.expected) << c.name;
        // These repeat the sample positions of the calls above, by index. Stepping from none to
        // call 0, for example, must select 1500 samples from 5000.
        const int64_t starts[] = {5000, 20000, 40000};
        const int64_t sizes[] = {1500, 2250, 1000};
        EXPECT_EQ(models.selectionStart(), starts[c.expected]) << c.name;
        EXPECT_EQ(models.selectionSize(), sizes[c.expected]) << c.name;
    }

    SoundDocumentModels empty;
    // Wrapping round has no valid index when there are no calls, so both steps must leave the
    // selection empty.
    empty.selectNextCall();
    empty.selectPreviousCall();
    EXPECT_EQ(empty.selectedCall(), std::nullopt) << "no calls, nothing to step to";

    SoundDocumentModels models;
    models.setCallMeasures(calls);
    // The spy comes after the calls are set, so signals from that step are not counted.
    QSignalSpy selected(&models, &SoundDocumentModels::selectedCallChanged);
    // One below the first index, one past the last, and one far outside.
    for (int index : {-1, 3, 100})
        models.setSelectedCall(index);
    EXPECT_EQ(models.selectedCall(), std::nullopt);
    EXPECT_EQ(selected.count(), 0);
}

TEST(DocumentModels, PlainHandleDeletesCallsAndMovesTheSelection)
{
    const std::vector<CallMeasurements> calls {callAt(10.0f, 3.0f, 5000, 1500),
        callAt(40.0f, 4.5f, 20000, 2250), callAt(80.0f, 2.0f, 40000, 1000)};
    SoundDocumentModels models;
    models.setCallMeasures(calls);
    models.setSelectedCall(1);
    // Deleting the middle call moves the selection to the one before it, index 0, and the selected
    // samples move along to that call's start, 5000.
    models.deleteSelectedCall();
    ASSERT_EQ(models.callCount(), 2);
    EXPECT_EQ(models.selectedCall(), 0) << "the previous call";
    EXPECT_EQ(models.selectionStart(), 5000);
    // Now the first call is deleted. One call remains, but the selection does not jump forward to
    // it.
    models.deleteSelectedCall();
    EXPECT_EQ(models.callCount(), 1);
    EXPECT_EQ(models.selectedCall(), std::nullopt) << "none before the first";

    // Setting the calls again brings back all three for the second half of the test.
    models.setCallMeasures(calls);
    models.setSelectedCall(2);
    models.deleteCall(5); // outside the calls
    EXPECT_EQ(models.callCount(), 3);
    // The deleted call is not the selected one. The selection is dropped rather than shifted from
    // index 2 to 1, and the selected samples are cleared with it.
    models.deleteCall(0);
    EXPECT_EQ(models.callCount(), 2);
    EXPECT_EQ(models.selectedCall(), std::nullopt);
    EXPECT_EQ(models.selectionStart(), std::nullopt);
    EXPECT_EQ(models.selectionSize(), std::nullopt);
}

// Windows let go of the document when its handle says closing; the handle still answers then.
TEST(DocumentModels, DocumentHandleSaysClosingBeforeItGoes)
{
    auto* doc = new SoundDocument;
    // This pointer turns null when the models object is destroyed, so it tells apart a handle that
    // is closing from one that is gone.
    QPointer<SoundDocumentModels> handle(&doc->models());
    int closings = 0;
    bool answeredWhileClosing = false;
    // The lambda captures locals by reference. That holds because the connection ends with its
    // sender, which is deleted before these locals go out of scope.
    QObject::connect(handle.data(), &SoundDocumentModels::closing, [&] {
        ++closings;
        // Checking the pointer and then asking for the call count shows that the signal comes
        // while the models object is still whole.
        answeredWhileClosing = handle && handle->callCount() == 0;
    });
    delete doc;
    // Windows release the document on this signal, so it must come exactly once.
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(answeredWhileClosing);
    EXPECT_TRUE(handle.isNull());
}
