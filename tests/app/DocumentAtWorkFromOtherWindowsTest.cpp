// A selection, a call, Deselect All or a channel chosen in any window of the document while a
// command waits behind a search takes its turn after that command: the command works on what was
// selected when it was asked, and the choice applies afterwards. The expected result of every case
// is the same keys and clicks given one after another to an idle copy, each waited for, with
// nothing selected again in between.
#include "DocumentAtWorkWindows.h"

#include "app/EditSelectionViewCtrl.h"
#include "calls/ClipboardPayload.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "detail/DetailActions.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "framework/QZSubWindowController.h"
#include "inspect/CallListController.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "tools/AmplifyController.h"
#include "tools/FilterSound.h"
#include "tools/SoundToolSheets.h"
#include "tools/core/QZPastedSound.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

using namespace atwork;

namespace {

// The selection holds the third sweep (at 0.25 s).
constexpr int64_t kSelectionStart = 120000;
constexpr int64_t kSelectionSize = 20000;

enum class Command { Cut, Copy, Amplify, Filter };
enum class Choice {
    PopoverStart, // a start typed into the detached selection window
    PopoverStartPastTheEnd, // a start typed there that lies past the end of the cut sound
    CallListRow, // a row clicked in the detached call list
    InspectorTab, // Tab in the call inspector
    SpeciesNext, // the species window's next-call button
    DetailSonagramTab, // Tab in the detail sonagram
    DistancePlotDeselect, // Ctrl+Shift+A in the distance plot
    WindowDeselect, // Ctrl+Shift+A in the document's window
    Channel, // the right channel of a stereo recording
};

// Opens the window the choice is made in, before the case begins.
void openWindow(Shown& s, Choice choice)
{
    SoundDocument& doc = *s.doc;
    switch (choice) {
    case Choice::PopoverStart:
    case Choice::PopoverStartPastTheEnd: {
        doc.editSelection();
        EditSelectionViewCtrl* popover = EditSelectionViewCtrl::of(doc);
        ASSERT_NE(popover, nullptr);
        QTest::mouseClick(popover->detachButton(), Qt::LeftButton);
        ASSERT_TRUE(popover->isDetached());
        break;
    }
    case Choice::CallListRow:
        showDetachedCallList(doc);
        break;
    case Choice::InspectorTab:
        ASSERT_TRUE(doc.showChildWindow(childwindows::Inspector));
        break;
    case Choice::SpeciesNext:
        ASSERT_TRUE(doc.showChildWindow(childwindows::NeuronalSpecies));
        break;
    case Choice::DetailSonagramTab:
        ASSERT_TRUE(doc.showChildWindow(childwindows::Sonagram));
        break;
    case Choice::DistancePlotDeselect:
        ASSERT_TRUE(doc.showChildWindow(detailwindows::DistancePlot));
        break;
    case Choice::WindowDeselect:
    case Choice::Channel:
        break;
    }
}

void give(Shown& s, Command command)
{
    switch (command) {
    case Command::Cut:
        press(*s.doc->window(), QKeySequence::Cut);
        break;
    case Command::Copy:
        press(*s.doc->window(), QKeySequence::Copy);
        break;
    case Command::Amplify: {
        AmplifyController* sheet = soundtools::amplifySound(s.doc->models());
        ASSERT_NE(sheet, nullptr);
        sheet->amplifyType()->setCurrentIndex(0);
        sheet->amplifyValueField()->setText(QStringLiteral("6"));
        sheet->filterSelectionOnly()->setChecked(true);
        sheet->amplify();
        break;
    }
    case Command::Filter: {
        FilterSound* sheet = soundtools::showFilterSheet(s.doc->models());
        ASSERT_NE(sheet, nullptr);
        sheet->filterTabView()->setCurrentIndex(2); // High Pass
        sheet->filterType()->setCurrentIndex(1); // Block biquad
        sheet->hpLower()->setText(QStringLiteral("20000"));
        sheet->hpBandwidth()->setText(QStringLiteral("1"));
        sheet->filterSelectionOnly()->setChecked(true);
        sheet->filter();
        break;
    }
    }
    apptest::processQueued();
}

void choose(Shown& s, Choice choice)
{
    SoundDocument& doc = *s.doc;
    switch (choice) {
    case Choice::PopoverStart:
    case Choice::PopoverStartPastTheEnd: {
        QLineEdit* field = EditSelectionViewCtrl::of(doc)->startSamplesField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field,
            choice == Choice::PopoverStart ? QStringLiteral("20000") : QStringLiteral("250000"));
        QTest::keyClick(field, Qt::Key_Return);
        break;
    }
    case Choice::CallListRow: {
        QListView* rows = inspectactions::callListOf(doc)->controller()->callViewController();
        const QRect row = rows->visualRect(rows->model()->index(1, 0));
        ASSERT_FALSE(row.isEmpty());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center());
        break;
    }
    case Choice::InspectorTab: {
        auto* inspector
            = qobject_cast<QZCallsInspectorController*>(s.child(childwindows::Inspector));
        ASSERT_NE(inspector, nullptr);
        // The strip of calls has the keyboard, as after a click on it.
        QWidget* strip = inspector->callOverview();
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Tab);
        break;
    }
    case Choice::SpeciesNext: {
        auto* species = qobject_cast<NeuronalSpeciesID*>(s.child(childwindows::NeuronalSpecies));
        ASSERT_NE(species, nullptr);
        QTest::mouseClick(species->navigateRight(), Qt::LeftButton);
        break;
    }
    case Choice::DetailSonagramTab: {
        auto* sonagram = qobject_cast<QZSonagramWindow*>(s.child(childwindows::Sonagram));
        ASSERT_NE(sonagram, nullptr);
        QWidget* view = sonagram->sonaViewCtrl()->view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Tab);
        break;
    }
    case Choice::DistancePlotDeselect:
        press(*s.child(detailwindows::DistancePlot), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
        break;
    case Choice::WindowDeselect:
        press(*doc.window(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
        break;
    case Choice::Channel:
        doc.setSelectedChannel(1);
        break;
    }
    apptest::processQueued();
}

// Ctrl+F, then the command and the choice (with `choiceFirst` the choice, then the command, on a
// recording with nothing selected), on a recording with its calls found and the selection made;
// `held` holds the search's job until both were given. The choice is made `times` times in a row.
Outcome run(Command command, Choice choice, bool held, Outcome* beforeChoice = nullptr,
    bool choiceFirst = false, int times = 1)
{
    putNoiseOnClipboard();
    Shown s(choice == Choice::Channel);
    if (!s.doc)
        return {};
    QSignalSpy found(s.doc.data(), &SoundDocument::findCallsFinished);
    s.doc->findCalls();
    EXPECT_TRUE(found.wait(60000));
    s.select(kSelectionStart, kSelectionSize);
    openWindow(s, choice);
    s.waitUntilIdle();
    if (choiceFirst)
        s.doc->deselectAll();
    else
        s.select(kSelectionStart, kSelectionSize);
    s.waitUntilIdle();
    std::optional<JobGate> gate;
    if (held)
        gate.emplace();
    press(*s.doc->window(), QKeySequence(QStringLiteral("Ctrl+F")));
    if (held)
        EXPECT_TRUE(s.doc->isWorking()) << "the search is held";
    else
        s.waitUntilIdle();
    const uint64_t version = s.doc->soundVersion();
    if (choiceFirst) {
        for (int i = 0; i < times; ++i) {
            choose(s, choice);
            if (!held)
                s.waitUntilIdle();
        }
    }
    give(s, command);
    if (!held)
        s.waitUntilIdle();
    if (beforeChoice)
        *beforeChoice = outcomeOf(s);
    if (!choiceFirst)
        choose(s, choice);
    if (held) {
        EXPECT_EQ(s.doc->soundVersion(), version) << "something ran before its turn";
        gate->release();
    }
    s.waitUntilIdle();
    return outcomeOf(s);
}

const char* name(Command c)
{
    switch (c) {
    case Command::Cut:
        return "Ctrl+X";
    case Command::Copy:
        return "Ctrl+C";
    case Command::Amplify:
        return "Amplify";
    case Command::Filter:
        return "Filter";
    }
    return "";
}

const char* name(Choice c)
{
    switch (c) {
    case Choice::PopoverStart:
        return "a start typed in the selection window";
    case Choice::PopoverStartPastTheEnd:
        return "a start typed in the selection window past the end of the cut sound";
    case Choice::CallListRow:
        return "a row clicked in the call list";
    case Choice::InspectorTab:
        return "Tab in the call inspector";
    case Choice::SpeciesNext:
        return "the species window's next call";
    case Choice::DetailSonagramTab:
        return "Tab in the detail sonagram";
    case Choice::DistancePlotDeselect:
        return "Ctrl+Shift+A in the distance plot";
    case Choice::WindowDeselect:
        return "Ctrl+Shift+A in the sound window";
    case Choice::Channel:
        return "the right channel";
    }
    return "";
}

} // namespace

TEST(DocumentAtWorkFromOtherWindows, AChoiceMadeWhileACommandWaitsTakesEffectAfterIt)
{
    const struct {
        Choice choice;
        Command command;
    } cases[] = {
        // The cut removes the third sweep, not the 20 000 samples from 20 000 on.
        {Choice::PopoverStart, Command::Cut},
        {Choice::PopoverStart, Command::Amplify},
        // The start is held to the sound the cut leaves, 20 000 samples shorter.
        {Choice::PopoverStartPastTheEnd, Command::Cut},
        // The cut removes the selection, not the second call clicked meanwhile.
        {Choice::CallListRow, Command::Cut},
        {Choice::CallListRow, Command::Copy},
        {Choice::InspectorTab, Command::Filter},
        {Choice::InspectorTab, Command::Cut},
        {Choice::SpeciesNext, Command::Copy},
        {Choice::DetailSonagramTab, Command::Amplify},
        {Choice::DetailSonagramTab, Command::Filter},
        {Choice::DistancePlotDeselect, Command::Cut},
        // Deselect All pressed after the cut or the copy leaves them their selection.
        {Choice::WindowDeselect, Command::Cut},
        {Choice::WindowDeselect, Command::Copy},
        {Choice::WindowDeselect, Command::Amplify},
        // The copy takes the channel shown when it was asked.
        {Choice::Channel, Command::Copy},
        {Choice::Channel, Command::Filter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.command)) + ", then " + name(c.choice));
        Outcome beforeChoice;
        const Outcome expected = run(c.command, c.choice, false, &beforeChoice);
        // The choice changed something on the idle copy: otherwise the case shows nothing.
        EXPECT_TRUE(expected.selectedCall != beforeChoice.selectedCall
            || expected.selectionStart != beforeChoice.selectionStart
            || expected.selectionSize != beforeChoice.selectionSize
            || expected.channel != beforeChoice.channel)
            << "the choice did nothing";
        expectSame(run(c.command, c.choice, true), expected);
    }
}

TEST(DocumentAtWorkFromOtherWindows, ACommandGivenAfterAChoiceWorksOnWhatWasChosen)
{
    const struct {
        Choice choice;
        Command command;
        int times = 1;
    } cases[] = {
        // Nothing is selected when the cut is asked: the call clicked before it is what it cuts.
        {Choice::CallListRow, Command::Cut},
        {Choice::InspectorTab, Command::Copy},
        {Choice::SpeciesNext, Command::Cut},
        // The second step goes on from the call the first one chose: the second call.
        {Choice::SpeciesNext, Command::Cut, 2},
        {Choice::DetailSonagramTab, Command::Copy, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.choice)) + " (" + std::to_string(c.times) + "×), then "
            + name(c.command));
        const Outcome expected = run(c.command, c.choice, false, nullptr, true, c.times);
        expectSame(run(c.command, c.choice, true, nullptr, true, c.times), expected);
    }
}
