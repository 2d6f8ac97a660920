// The document while it works: every change of the sound and every job installed against it runs
// as one operation of the document's queue. Jobs are held at a gate (a background edit in its work,
// a search before it reads, a save's write before it writes) while other commands are asked for;
// afterwards every edit is applied in order, every call lies on its sound (the finder finds them
// there again), the edited mark says whether the file holds the sound, and nothing was dropped.
#include "DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/SoundOperations.h"
#include "calls/CallFinderDelegate.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallsFile.h"
#include "calls/QZCallFinder.h"
#include "framework/ProgressController.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/FilterSound.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"
#include "tools/core/FilterSoundEngine.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>

using namespace atwork;

namespace {

// Counts the samples by opening the file again, so the tests see what is on disk and not what the
// document holds in memory.
int64_t samplesIn(const QString& path)
{
    return apptest::reopened(path).sampleCount();
}

} // namespace

// The search reads the uncut sound, and the cut takes 10 ms out at 0.11 s. Each call found behind
// the cut is therefore reported kRate / 100 samples too late for the new sound, and the queued cut
// has to move the results when its turn comes.
TEST(DocumentAtWorkQueue, AnEditAskedDuringASearchWaitsAndMovesTheFoundCalls)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    Gate search;
    r.gateSearches(search);
    r.doc->findCalls();
    // The cut may be asked for only once the search stands at its gate. Given earlier, it could
    // run before the search and the test would show nothing about waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.holds(); }, 10000));
    const int64_t before = r.doc->mySoundContainer()->sampleCount();
    // A cut before the second sweep, asked for while the search reads the sound.
    r.cut(int64_t(0.11 * kRate), kRate / 100);
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), before) << "the cut waits for the search";
    EXPECT_TRUE(r.doc->isWorking());
    search.open();
    r.waitUntilIdle();
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), before - kRate / 100);
    ASSERT_TRUE(r.doc->callMeasures());
    EXPECT_EQ(int(r.doc->callMeasures()->size()), kSweeps);
    r.expectCallsOnTheirSound("the found calls moved with the cut");
}

TEST(DocumentAtWorkQueue, FindCallsDuringABackgroundEditSearchesTheEditedSound)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    Gate edit;
    // With a minimum of zero even this short recording is edited in the background, where the gate
    // can hold the work while the test goes on.
    r.doc->setBackgroundEditMinimum(0);
    // An edit has two halves: the work changes the sound it is handed, and the function it returns
    // puts the result into the document. The work captures the gate's state by value, so it needs
    // no reference to the local gate.
    r.doc->editSound(QStringLiteral("Cutting sound ..."),
        [state = edit.state()](
            SoundContainer& sound, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            // Counted before the wait, so that the test can tell that the edit has arrived at the
            // gate.
            ++state->waiting;
            state->opened.wait();
            // The cut removes 20 ms at 0.21 s, ahead of the third sweep at 0.25 s. A search of the
            // old sound would place the calls behind it 20 ms too late. If the cut fails, an empty
            // function is returned and there is nothing to apply.
            if (!sound.cut(int64_t(0.21 * kRate), kRate / 50))
                return {};
            return [](SoundDocument& document, SoundContainer edited) {
                document.replaceSound(std::move(edited));
            };
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.holds(); }, 10000));
    EXPECT_FALSE(r.doc->hasSamples()) << "the edit holds the samples";
    QAction* find = r.item(MainMenu::Command::FindCalls);
    ASSERT_TRUE(find && find->isEnabled()) << "Find Calls waits its turn";
    find->trigger();
    // The search counts as running from the moment it is asked for, although the edit still holds
    // the samples it will read.
    EXPECT_TRUE(r.doc->isFindingCalls());
    edit.open();
    r.waitUntilIdle();
    // A missing result becomes an empty list here, so the comparison fails with 0 calls instead of
    // reading an empty optional.
    EXPECT_EQ(int(r.doc->callMeasures().value_or(std::vector<CallMeasurements>()).size()), kSweeps);
    r.expectCallsOnTheirSound("searched on the cut sound");
}

TEST(DocumentAtWorkQueue, ABlockFilterThenACutAreBothAppliedInOrder)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    // Copied before anything is queued, because the expected result is computed from the untouched
    // sound after the document's own has been replaced.
    const SoundContainer original = *r.doc->mySoundContainer();
    Gate hold;
    // The expected sound below contains the filter and the cut only, so the edit that holds the
    // queue must leave the samples as they were.
    r.holdWithEdit(hold);
    // High pass, block biquad, on the whole sound; then a cut, both asked for while the queue is
    // held.
    FilterSound sheet(r.doc->models(), r.doc->window());
    sheet.filterTabView()->setCurrentIndex(2);
    sheet.filterType()->setCurrentIndex(1);
    sheet.hpLower()->setText(QStringLiteral("20000"));
    sheet.hpBandwidth()->setText(QStringLiteral("1"));
    // Describes the same filter as the sheet's fields above, for a direct run of the engine. A
    // value changed in one place must be changed in the other.
    filtersound::FilterRequest request;
    request.kind = filtersound::FilterKind::highPass;
    request.method = filtersound::FilterMethod::blockBiquad;
    request.fields.hpLower = 20000;
    request.fields.hpBandwidth = 1;
    sheet.filter();
    r.cut(1000, 50000);
    hold.open();
    r.waitUntilIdle();
    const filtersound::FilterOutcome filtered = filtersound::run(original, request);
    ASSERT_TRUE(filtered.sound);
    SoundContainer expected = *filtered.sound;
    ASSERT_TRUE(expected.cut(1000, 50000));
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), expected.sampleCount());
    // The sample count is the same in either order of the two edits. A filter carries its state
    // from sample to sample, so only the samples themselves show that the filter ran before the
    // cut.
    EXPECT_EQ(*r.doc->mySoundContainer()->soundData(), *expected.soundData());
    EXPECT_TRUE(r.doc->isEdited());
}

TEST(DocumentAtWorkQueue, ACutDuringTheWriteOfASaveLeavesTheDocumentEdited)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    const int64_t count = r.doc->mySoundContainer()->sampleCount();
    r.cut(0, 1000); // edited, so that Save is possible
    ASSERT_TRUE(r.doc->isEdited());
    Gate write;
    r.gateWrites(write);
    // While the save waits in its write, a cut is asked for from another window; then the write
    // goes on.
    QTimer poll;
    bool cutAsked = false;
    // The test counts on the event loop running while the save waits in its write: this timer
    // gives the cut from there, and cutAsked is checked as soon as trigger() has returned.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timer fires every millisecond. Ticks before the write has reached the gate do
        // nothing, and neither do those after the cut was given.
        if (cutAsked || !write.holds())
            return;
        // Set before the cut, so that a tick arriving while the cut is being given cannot ask for
        // a second one.
        cutAsked = true;
        r.cut(0, 2000);
        // Opened only after the cut was asked for, otherwise the write could end first and the two
        // would not overlap.
        write.open();
    });
    poll.start(1);
    QAction* save = r.item(MainMenu::Command::Save);
    ASSERT_TRUE(save && save->isEnabled());
    save->trigger();
    poll.stop();
    ASSERT_TRUE(cutAsked);
    r.waitUntilIdle();
    EXPECT_EQ(samplesIn(r.path), count - 1000) << "the file holds the sound the save wrote";
    // The first cut took 1000 samples and is in the file; the second took 2000 more, so memory is
    // 3000 short of the original and the file 1000.
    EXPECT_EQ(r.doc->mySoundContainer()->sampleCount(), count - 3000);
    EXPECT_TRUE(r.doc->isEdited()) << "the cut is not in the file";
}

TEST(DocumentAtWorkQueue, RevertAfterAMovingEditPutsEveryCallOnItsSound)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    r.findCalls();
    ASSERT_EQ(int(r.doc->callMeasures()->size()), kSweeps);
    const std::vector<Range> found = rangesOf(*r.doc->callMeasures());
    r.cut(int64_t(0.02 * kRate), kRate / 100);
    r.waitUntilIdle();
    // Without this check a cut that moved nothing would let the comparison after Revert pass for
    // no reason.
    ASSERT_NE(rangesOf(*r.doc->callMeasures()), found) << "the cut moved the calls";
    QAction* revert = r.item(MainMenu::Command::Revert);
    ASSERT_TRUE(revert && revert->isEnabled());
    revert->trigger();
    r.waitUntilIdle();
    EXPECT_FALSE(r.doc->isEdited());
    // The ranges must equal those of the first search exactly: Revert has to undo the shift of the
    // cut, not merely keep the number of calls.
    EXPECT_EQ(rangesOf(*r.doc->callMeasures()), found);
    r.expectCallsOnTheirSound("after Revert");
}

TEST(DocumentAtWorkQueue, DontSaveAtCloseAfterAMovingEditThenSaveCallsWritesTheCallsOfTheFile)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    r.findCalls();
    r.cut(int64_t(0.02 * kRate), kRate / 100);
    r.waitUntilIdle();
    // The sound is not saved, the calls are: they must describe the WAVE on disk.
    apptest::Answers answers({QMessageBox::Discard, QMessageBox::Save});
    // The close asks two questions, about the sound and then about the calls, which take Discard
    // and Save in that order.
    r.doc->window()->close();
    // The document is gone before the files are looked at, so the calls file can no longer change
    // under the checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.doc.isNull(); }, 30000));
    EXPECT_EQ(answers.asked.size(), 2);
    const QString callsPath = r.dir.filePath(QStringLiteral("sweeps.qzCalls"));
    ASSERT_TRUE(QFileInfo::exists(callsPath));
    QString error;
    const auto saved = callsfile::read(callsPath, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    // An empty text means that no call is off its sound. The calls are held against the WAVE
    // without the cut, so ranges still shifted by 10 ms would show up here.
    EXPECT_EQ(callsOffTheirSound(saved->calls, apptest::reopened(r.path)), "");
}

// Both answers to the question are tried, each on a fresh recording: Cancel must leave both files
// as they were, Save must write both.
TEST(DocumentAtWorkQueue, SaveCallsAfterAMovingEditSavesTheSoundToo)
{
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "Save Both" : "Cancel");
        Recording r;
        ASSERT_TRUE(r.doc);
        r.findCalls();
        const int64_t count = r.doc->mySoundContainer()->sampleCount();
        r.cut(int64_t(0.02 * kRate), kRate / 100);
        r.waitUntilIdle();
        ASSERT_TRUE(r.doc->editsMovedCalls());
        // The answer is set up before the command is triggered, because the message box opens
        // during trigger().
        auto question
            = apptest::answerNextMessageBox(both ? QMessageBox::Save : QMessageBox::Cancel);
        QAction* saveCalls = r.item(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(saveCalls && saveCalls->isEnabled());
        saveCalls->trigger();
        EXPECT_TRUE(question->contains(QStringLiteral("save the sound too")))
            << question->toStdString();
        const QString callsPath = r.dir.filePath(QStringLiteral("sweeps.qzCalls"));
        if (!both) {
            EXPECT_FALSE(QFileInfo::exists(callsPath));
            EXPECT_EQ(samplesIn(r.path), count);
            EXPECT_TRUE(r.doc->isEdited());
            continue;
        }
        // The file can exist before the save has finished, so the test also waits until the
        // document no longer counts its calls as unsaved.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(callsPath) && !r.doc->hasUnsavedCalls(); }, 30000));
        EXPECT_FALSE(r.doc->isEdited());
        QString error;
        const auto saved = callsfile::read(callsPath, &error);
        ASSERT_TRUE(saved) << error.toStdString();
        EXPECT_EQ(callsOffTheirSound(saved->calls, apptest::reopened(r.path)), "");
    }
}

TEST(DocumentAtWorkQueue, CloseAndSaveAskedDuringALongEditHappenAfterIt)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    const int64_t count = r.doc->mySoundContainer()->sampleCount();
    Gate hold;
    r.holdWithEdit(hold);
    // Queued behind the holding edit, so Save and the close are asked for before this cut has
    // touched the sound.
    r.cut(0, 1000);
    QAction* save = r.item(MainMenu::Command::Save);
    ASSERT_TRUE(save && save->isEnabled()) << "Save waits for the edit that may change the sound";
    save->trigger();
    EXPECT_TRUE(r.doc->windowController()->isVisible());
    r.doc->window()->close();
    EXPECT_FALSE(r.doc.isNull()) << "the close waits too";
    // The save comes first and writes the cut; the close then has nothing to ask.
    QPointer<SoundDocument> doc = r.doc;
    hold.open();
    // No answer to a message box is prepared, so a close that still had something to ask would
    // leave the document open and this wait would run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.isNull(); }, 30000));
    EXPECT_EQ(samplesIn(r.path), count - 1000);
}

TEST(DocumentAtWorkQueue, CommandsThatWouldReadOrReplaceTheCallsAreRefusedWhileItWorks)
{
    Recording r;
    ASSERT_TRUE(r.doc);
    r.findCalls();
    r.doc->setSelectedCall(1);
    // A call and a selection are both present, so a command found disabled below is refused
    // because of the work and not for want of something to act on.
    r.select(1000, 5000);
    r.doc->setSelectedCall(1);
    // Created just before the hold, so the signals counted are those sent when the work begins, on
    // which the state of the commands depends.
    QSignalSpy changed(r.doc, &SoundDocument::commandStateChanged);
    Gate hold;
    r.holdWithEdit(hold);
    EXPECT_GT(changed.count(), 0);
    using C = MainMenu::Command;
    for (C refused : {C::SaveCalls, C::LoadCalls, C::SaveMeasurements, C::SaveCallToWave})
        EXPECT_FALSE(r.item(refused)->isEnabled()) << int(refused);
    EXPECT_FALSE(r.doc->canPerform(SoundDocument::Command::DeleteSelectedCall));
    EXPECT_TRUE(r.registered(QStringLiteral("Copy"))->isEnabled()) << "Copy waits its turn";
    if (QAction* play = r.registered(QStringLiteral("Play")))
        EXPECT_FALSE(play->isEnabled()) << "no samples to play";
    for (C queued : {C::Save, C::FindCalls, C::Revert})
        EXPECT_TRUE(r.item(queued)->isEnabled()) << int(queued);
    EXPECT_TRUE(r.registered(QStringLiteral("Cut"))->isEnabled());
    hold.open();
    r.waitUntilIdle();
    // The refusal lasts only as long as the work: with the queue empty the same commands are
    // available again.
    EXPECT_TRUE(r.item(C::SaveCalls)->isEnabled());
    EXPECT_TRUE(r.registered(QStringLiteral("Copy"))->isEnabled());
}

TEST(DocumentAtWorkQueue, QuitDuringALongEditAsksOnceTheEditHasEnded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sweeps.wav"));
    apptest::writeWave(path, kRate, 1, sweeps());
    const int64_t count = apptest::reopened(path).sampleCount();
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching({path});
    ASSERT_EQ(delegate.docController()->documents().size(), 1);
    SoundDocument* doc = delegate.docController()->documents().first();
    apptest::waitForLoad(*doc);
    Gate hold;
    doc->setBackgroundEditMinimum(0);
    holdWithCut(*doc, hold);
    EXPECT_EQ(delegate.docController()->busyDocument(), doc);
    auto asked = apptest::answerNextMessageBox(QMessageBox::Discard);
    // The program's loop runs Quit; the edit ends after it was asked for.
    QTimer::singleShot(0, qApp, [&]() {
        // Quit is refused at first and the gate opened afterwards. The loop can then end with 0
        // only if the program takes up the waiting Quit by itself when the edit is over.
        EXPECT_FALSE(delegate.terminate()) << "Quit waits for the edit";
        EXPECT_TRUE(asked->isEmpty());
        hold.open();
    });
    // If the Quit never comes, the loop is left after 20 s with 99, which fails the check for 0
    // instead of hanging the test run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, []() { QCoreApplication::exit(99); });
    watchdog.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(*asked,
        QStringLiteral("Do you want to save the changes made to the document “sweeps.wav”?"))
        << "asked about the edited sound once the edit had ended";
    EXPECT_TRUE(delegate.docController()->documents().isEmpty());
    // The answer was Discard, so the file keeps all its samples although the document had been
    // cut.
    EXPECT_EQ(apptest::reopened(path).sampleCount(), count);
}

TEST(DocumentAtWorkQueue, RevertAboveTheBackgroundSizeReadsBehindTheOpeningSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    apptest::writeWave(path, kRate, 1, testsupport::noise(kRate / 10, 0.05f, 5));
    SoundDocController controller;
    QString error;
    QPointer<SoundDocument> doc = apptest::openAndWait(controller, path, &error);
    ASSERT_NE(doc, nullptr) << error.toStdString();
    // The file counts as one that takes seconds to read.
    doc->setBackgroundRevertMinimumBytes(1);
    const std::vector<float> saved = *doc->mySoundContainer()->soundData();
    SoundContainer silent = *doc->mySoundContainer();
    // Silence of the same length as the recording: only the sample values can tell whether Revert
    // has brought the file's sound back.
    silent.setSoundData(SoundContainer::Samples(saved.size(), 0.0f));
    doc->replaceSound(silent);
    ASSERT_TRUE(doc->isEdited());
    ASSERT_TRUE(doc->revertToSaved());
    // The command has returned with the file still being read, behind the sheet.
    EXPECT_TRUE(doc->isWorking());
    // Looked up while the read is still going on; this works because the sheet is a child of the
    // document's window.
    ProgressController* sheet = doc->window()->findChild<ProgressController*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->message(), QStringLiteral("Opening sound ..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isWorking(); }, 60000));
    EXPECT_EQ(*doc->mySoundContainer()->soundData(), saved);
    EXPECT_FALSE(doc->isEdited());
    // The check above does not end the test when it fails. Clearing the mark here keeps the close
    // from asking about changes in that case.
    doc->setEdited(false);
    apptest::closeAndWait(doc);
}
