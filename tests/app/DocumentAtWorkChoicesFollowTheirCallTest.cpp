// A call chosen in any window while the document works is the call the user chose, wherever the
// work before the choice's turn moves it: a cut before it, a paste or a conversion of the sample
// rate. Where that work cuts the call or replaces the calls with others (a search, a Revert, a read
// of the calls file), the choice selects nothing and says so, and the cut after it cuts nothing.
// Tab and the species window's steps go from the call selected in their turn. The expected result
// of every case is an idle copy given the same clicks and keys one after another, each waited for,
// whose clicks go to the rows as they are then shown.
#include "DocumentAtWorkWindows.h"

#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "inspect/CallListController.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"

#include <QApplication>
#include <QListView>
#include <QToolButton>

#include <functional>
#include <string>

using namespace atwork;

namespace {

// Where the call is chosen.
enum class Way {
    CallListRow, // a row clicked in the detached call list
    SpeciesOverview, // an item clicked in the species window's file overview
    InspectorStripTab, // Tab on the call inspector's strip of calls
    InspectorStripBacktab, // Shift+Tab there
    SpeciesNext, // the species window's next-call button
    SpeciesPrevious, // its previous-call button
    DetailSonagramTab, // Tab in the detail sonagram
    SoundWindowTab, // Tab in the sound window
};

// The work the choice waits behind, held at its gate.
enum class Work {
    CutEarlier, // Ctrl+X of call 1
    CutOfTheCall, // Ctrl+X of call 3
    PasteBefore, // Ctrl+V at the start of call 2
    RateConversion, // the samples converted to 250 kHz
    FindOther, // Find Calls, where the calls read from the calls file lie elsewhere
    FindSame, // Find Calls again, which finds the calls where they lie
    Revert, // Revert to Saved, whose sound had no calls
    ReadCallsFile, // Load Calls, whose file holds calls that lie elsewhere
};

const char* name(Way w)
{
    switch (w) {
    case Way::CallListRow:
        return "a row of the call list";
    case Way::SpeciesOverview:
        return "an item of the species window's file overview";
    case Way::InspectorStripTab:
        return "Tab on the inspector's strip";
    case Way::InspectorStripBacktab:
        return "Shift+Tab on the inspector's strip";
    case Way::SpeciesNext:
        return "the species window's next call";
    case Way::SpeciesPrevious:
        return "the species window's previous call";
    case Way::DetailSonagramTab:
        return "Tab in the detail sonagram";
    case Way::SoundWindowTab:
        return "Tab in the sound window";
    }
    return "";
}

const char* name(Work w)
{
    switch (w) {
    case Work::CutEarlier:
        return "a cut of an earlier call";
    case Work::CutOfTheCall:
        return "a cut of the call";
    case Work::PasteBefore:
        return "a paste before the call";
    case Work::RateConversion:
        return "a conversion to 250 kHz";
    case Work::FindOther:
        return "Find Calls finding other calls";
    case Work::FindSame:
        return "Find Calls finding the same calls";
    case Work::Revert:
        return "Revert to Saved";
    case Work::ReadCallsFile:
        return "a read of the calls file";
    }
    return "";
}

bool byRow(Way w)
{
    return w == Way::CallListRow || w == Way::SpeciesOverview;
}

// Calls that lie between the sweeps (3 ms each, from 10 ms on every 100 ms): what a search of the
// recording does not find.
QByteArray callsBetweenTheSweeps()
{
    std::vector<CallMeasurements> calls;
    for (int k = 0; k < kSweeps; ++k)
        calls.push_back(apptest::makeCall(k + 1, float(5000 + 50000 * k)));
    return callsfile::encode(calls);
}

NeuronalSpeciesID* species(const Shown& s)
{
    return qobject_cast<NeuronalSpeciesID*>(s.child(childwindows::NeuronalSpecies));
}

void openWindow(Shown& s, Way way)
{
    SoundDocument& doc = *s.doc;
    switch (way) {
    case Way::CallListRow:
        showDetachedCallList(doc);
        break;
    case Way::SpeciesOverview:
    case Way::SpeciesNext:
    case Way::SpeciesPrevious:
        ASSERT_TRUE(doc.showChildWindow(childwindows::NeuronalSpecies));
        if (way == Way::SpeciesOverview) {
            // The overview opens once the calls were classified, with every call as an item.
            SettingsStore::standard().setValue(
                keyString(DefaultsKey::CoreMLDropLowQualityInOverview), false);
            NeuronalSpeciesID* window = species(s);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window->perCallRun().isRunning(); }, 60000));
            window->showMultiCallWindow();
        }
        break;
    case Way::InspectorStripTab:
    case Way::InspectorStripBacktab:
        ASSERT_TRUE(doc.showChildWindow(childwindows::Inspector));
        break;
    case Way::DetailSonagramTab:
        ASSERT_TRUE(doc.showChildWindow(childwindows::Sonagram));
        break;
    case Way::SoundWindowTab:
        break;
    }
}

// The window shows the calls as they are now (an idle copy's click goes to the row then shown).
void waitForRows(Shown& s, Way way)
{
    const int calls = s.doc->models().callCount();
    if (way == Way::CallListRow) {
        QListView* rows = inspectactions::callListOf(*s.doc)->controller()->callViewController();
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows->model()->rowCount() == calls; }, 10000));
    } else if (way == Way::SpeciesOverview) {
        NeuronalSpeciesID* window = species(s);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !window->perCallRun().isRunning()
                    && int(window->multipleCallsWindow()->items().size()) == calls;
            },
            60000));
    }
}

// The document done with the choice, and the call list showing its selected call (a call 0.1 s
// later, none at once).
void waitForTheViews(Shown& s, Way way)
{
    s.waitUntilIdle();
    apptest::processQueued();
    if (way != Way::CallListRow)
        return;
    const CallListController* list = inspectactions::callListOf(*s.doc)->controller();
    const int selected = s.doc->selectedCall().value_or(-1);
    if (selected >= 0)
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->selectedRow() == selected; }, 10000));
    EXPECT_EQ(list->selectedRow(), selected)
        << "the call list highlights a call the document has not selected";
}

// The user's choice: the row or item `row` as the window shows it now, or the way's key or button;
// without `settle` nothing else happens after it (no turn of the event loop).
void choose(Shown& s, Way way, int row, bool settle = true)
{
    switch (way) {
    case Way::CallListRow: {
        QListView* rows = inspectactions::callListOf(*s.doc)->controller()->callViewController();
        const QRect shown = rows->visualRect(rows->model()->index(row, 0));
        ASSERT_FALSE(shown.isEmpty());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, shown.center());
        break;
    }
    case Way::SpeciesOverview: {
        const auto& items = species(s)->multipleCallsWindow()->items();
        ASSERT_LT(size_t(row), items.size());
        QTest::mouseClick(items[size_t(row)], Qt::LeftButton);
        break;
    }
    case Way::InspectorStripTab:
    case Way::InspectorStripBacktab: {
        auto* inspector
            = qobject_cast<QZCallsInspectorController*>(s.child(childwindows::Inspector));
        ASSERT_NE(inspector, nullptr);
        // The strip of calls has the keyboard, as after a click on it.
        QWidget* strip = inspector->callOverview();
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Tab,
            way == Way::InspectorStripBacktab ? Qt::ShiftModifier : Qt::NoModifier);
        break;
    }
    case Way::SpeciesNext:
        QTest::mouseClick(species(s)->navigateRight(), Qt::LeftButton);
        break;
    case Way::SpeciesPrevious:
        QTest::mouseClick(species(s)->navigateLeft(), Qt::LeftButton);
        break;
    case Way::DetailSonagramTab: {
        auto* sonagram = qobject_cast<QZSonagramWindow*>(s.child(childwindows::Sonagram));
        ASSERT_NE(sonagram, nullptr);
        QWidget* view = sonagram->sonaViewCtrl()->view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Tab);
        break;
    }
    case Way::SoundWindowTab: {
        // The waveform strip has the keyboard, as after a click on it.
        QWidget* strip = s.doc->windowController()->overviewPanel()->waveOverview();
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Tab);
        break;
    }
    }
    if (settle)
        apptest::processQueued();
}

// The recording, its calls and the call selected before the work, for `work`.
void prepare(Shown& s, Work work)
{
    SoundDocument& doc = *s.doc;
    const auto findCalls = [&] {
        QSignalSpy found(&doc, &SoundDocument::findCallsFinished);
        doc.findCalls();
        EXPECT_TRUE(found.wait(60000));
        s.waitUntilIdle();
    };
    if (work == Work::Revert) {
        // The saved sound has no calls: those found on the edited one are gone with the Revert.
        doc.setInsertMark(1000);
        press(*doc.window(), QKeySequence::Paste);
        s.waitUntilIdle();
    }
    if (work != Work::FindOther)
        findCalls();
    ASSERT_EQ(doc.models().callCount(), kSweeps);
    const int selected = work == Work::CutOfTheCall                 ? 3
        : work == Work::PasteBefore || work == Work::RateConversion ? 2
                                                                    : 1;
    doc.setSelectedCall(selected);
    s.waitUntilIdle();
}

// Starts the work; `settle` waits for it on the idle copy.
void startWork(Shown& s, Work work)
{
    SoundDocument& doc = *s.doc;
    switch (work) {
    case Work::CutEarlier:
    case Work::CutOfTheCall:
        press(*doc.window(), QKeySequence::Cut);
        break;
    case Work::PasteBefore:
        press(*doc.window(), QKeySequence::Paste);
        break;
    case Work::RateConversion:
        doc.applySamplerate(250000, true);
        break;
    case Work::FindOther:
    case Work::FindSame:
        press(*doc.window(), QKeySequence(QStringLiteral("Ctrl+F")));
        break;
    case Work::Revert:
        doc.setBackgroundRevertMinimumBytes(0);
        doc.revertToSaved();
        break;
    case Work::ReadCallsFile:
        doc.loadqzCalls();
        break;
    }
    apptest::processQueued();
}

struct Case {
    Way way;
    Work work;
    int row = 3; // the row or item clicked while the work is held (row ways)
    // The row showing the same call once the work has ended; none: the call is gone, and the idle
    // copy selects nothing with Ctrl+Shift+A instead.
    std::optional<int> rowAfter = 3;
};

std::string title(const Case& c)
{
    return std::string(name(c.way)) + " behind " + name(c.work);
}

QMessageBox* goneNotice(const Shown& s)
{
    for (QMessageBox* box : s.doc->window()->findChildren<QMessageBox*>())
        if (box->isVisible()
            && box->text() == QStringLiteral("The call you chose is no longer there."))
            return box;
    return nullptr;
}

// The case given to a fresh copy of the recording, then Ctrl+X: with `held` the work held at its
// gate while the choice and the cut are given, otherwise everything one after another. `told`
// says whether the user was told of a call gone.
Outcome run(const Case& c, bool held, bool* told = nullptr)
{
    putNoiseOnClipboard();
    const bool withFile = c.work == Work::FindOther || c.work == Work::ReadCallsFile;
    Shown s(false, withFile ? callsBetweenTheSweeps() : QByteArray());
    if (!s.doc)
        return {};
    prepare(s, c.work);
    openWindow(s, c.way);
    waitForRows(s, c.way);
    s.waitUntilIdle();
    std::optional<JobGate> jobs;
    std::optional<testsupport::HeldPool> read;
    if (held) {
        jobs.emplace();
        read.emplace(s.doc->companionFiles().callsFilePool());
    }
    startWork(s, c.work);
    if (held) {
        EXPECT_TRUE(s.doc->isWorking()) << "the work is held";
        const uint64_t version = s.doc->soundVersion();
        const uint64_t generation = s.doc->callsModel().callsGeneration();
        choose(s, c.way, c.row);
        press(*s.doc->window(), QKeySequence::Cut);
        EXPECT_EQ(s.doc->soundVersion(), version) << "something ran before its turn";
        EXPECT_EQ(s.doc->callsModel().callsGeneration(), generation)
            << "the calls changed before the work ended";
        jobs->release();
        read->release();
    } else {
        s.waitUntilIdle();
        waitForRows(s, c.way);
        if (!byRow(c.way))
            choose(s, c.way, 0);
        else if (c.rowAfter)
            choose(s, c.way, *c.rowAfter);
        else
            press(*s.doc->window(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
        s.waitUntilIdle();
        press(*s.doc->window(), QKeySequence::Cut);
    }
    s.waitUntilIdle();
    apptest::processQueued();
    if (told) {
        // A choice tells in its turn, and every turn has ended.
        QMessageBox* notice = goneNotice(s);
        *told = notice != nullptr;
        if (notice) {
            EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("sweeps.wav")));
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr)
                << "the notice holds the window's keys";
        }
    }
    waitForTheViews(s, c.way);
    return outcomeOf(s);
}

void expectFollows(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(title(c));
        const Outcome expected = run(c, false);
        if (::testing::Test::HasFatalFailure())
            return;
        bool told = false;
        const Outcome got = run(c, true, &told);
        expectSame(got, expected);
        // A step goes from the call selected in its turn: there is always one to go from.
        const bool gone = byRow(c.way) && !c.rowAfter;
        EXPECT_EQ(told, gone) << (gone ? "the user was not told that the call is gone"
                                       : "the user was told of a call gone");
    }
}

} // namespace

TEST(DocumentAtWorkChoicesFollowTheirCall, ACallChosenByItsRowIsThatCallWhereverTheWorkMovesIt)
{
    expectFollows({
        // Row 3 was the fourth sweep; with the second cut out it shows in row 2.
        {Way::CallListRow, Work::CutEarlier, 3, 2},
        {Way::SpeciesOverview, Work::CutEarlier, 3, 2},
        {Way::CallListRow, Work::PasteBefore},
        {Way::SpeciesOverview, Work::PasteBefore},
        {Way::CallListRow, Work::RateConversion},
        {Way::SpeciesOverview, Work::RateConversion},
        // A search that finds the call where it lies again finds that call.
        {Way::CallListRow, Work::FindSame},
    });
}

TEST(DocumentAtWorkChoicesFollowTheirCall, ACallGoneInItsTurnSelectsNothingAndIsTold)
{
    expectFollows({
        {Way::CallListRow, Work::CutOfTheCall, 3, std::nullopt},
        {Way::SpeciesOverview, Work::CutOfTheCall, 3, std::nullopt},
        {Way::CallListRow, Work::FindOther, 3, std::nullopt},
        {Way::SpeciesOverview, Work::FindOther, 3, std::nullopt},
        {Way::CallListRow, Work::Revert, 3, std::nullopt},
        {Way::SpeciesOverview, Work::Revert, 3, std::nullopt},
        {Way::CallListRow, Work::ReadCallsFile, 3, std::nullopt},
        {Way::SpeciesOverview, Work::ReadCallsFile, 3, std::nullopt},
    });
}

// Every step behind each of `works`.
std::vector<Case> steps(std::initializer_list<Work> works)
{
    std::vector<Case> cases;
    for (Way way : {Way::InspectorStripTab, Way::InspectorStripBacktab, Way::SpeciesNext,
             Way::SpeciesPrevious, Way::DetailSonagramTab, Way::SoundWindowTab})
        for (Work work : works)
            cases.push_back({way, work});
    return cases;
}

TEST(DocumentAtWorkChoicesFollowTheirCall, AStepBehindACutGoesFromTheCallSelectedInItsTurn)
{
    expectFollows(steps({Work::CutEarlier, Work::Revert}));
}

TEST(DocumentAtWorkChoicesFollowTheirCall, AStepBehindNewCallsGoesFromTheCallSelectedInItsTurn)
{
    expectFollows(steps({Work::FindOther, Work::ReadCallsFile}));
}

TEST(DocumentAtWorkChoicesFollowTheirCall, ACommandRightAfterAChoiceActsOnTheChosenCall)
{
    // With a selection dragged before, the call is chosen and Ctrl+X pressed at once, without a
    // turn of the event loop between; the idle copy waits a while between the two.
    for (Way way : {Way::CallListRow, Way::SpeciesOverview, Way::InspectorStripTab,
             Way::SpeciesNext, Way::DetailSonagramTab, Way::SoundWindowTab}) {
        SCOPED_TRACE(name(way));
        std::optional<Outcome> expected;
        for (bool atOnce : {false, true}) {
            putNoiseOnClipboard();
            Shown s(false);
            ASSERT_TRUE(s.doc);
            QSignalSpy found(s.doc.data(), &SoundDocument::findCallsFinished);
            s.doc->findCalls();
            ASSERT_TRUE(found.wait(60000));
            // The detail sonagram opens on a selection.
            s.select(60000, 40000);
            openWindow(s, way);
            waitForRows(s, way);
            s.waitUntilIdle();
            s.select(60000, 40000);
            QWidget* focus = apptest::keyboardFocus(*s.doc->window());
            ASSERT_NE(focus, nullptr);
            choose(s, way, 2, !atOnce);
            if (!atOnce)
                waitForTheViews(s, way);
            QTest::keySequence(focus, QKeySequence::Cut);
            s.waitUntilIdle();
            const Outcome outcome = outcomeOf(s);
            if (!expected) {
                EXPECT_LT(outcome.sound.sampleCount(), kSamples) << "the idle copy cut nothing";
                expected = outcome;
            } else {
                expectSame(outcome, *expected);
            }
        }
    }
}
