// The species window as the sound document's child: it opens once per document with the first
// call selected, shows and classifies that call, follows the document's calls, goes when the
// document closes, and its file overview deletes a call only when the document does (never while
// the document works on its sound).

#include "SpeciesTestSupport.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "classify/ClassifierModels.h"
#include "classify/ClassifyActions.h"
#include "classify/trainingset/TrainingSetGenerator.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <utility>

using namespace speciestest;

// Takes one document from having no calls to being closed. The species window must be refused at
// first, then open, follow the selection, be reused when asked for again, and go with the
// document.
TEST(ClassifyActions, SpeciesWindowOpensOncePerDocumentOnItsFirstCall)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    classifyactions::registerClassifyActions();
    const auto rec = trainingset::speciesRecording(QStringLiteral("Pipistrellus pipistrellus"), 6, 1);
    // Two calls at least, because the step to the next call further down needs one to go to.
    ASSERT_GE(rec.calls.size(), 2u);
    const auto channel = rec.sound.channel(0);
    std::unique_ptr<SoundDocument> doc
        = SoundDocument::makeFromRecording(std::vector<float>(channel.begin(), channel.end()), 500000);
    doc->makeWindowControllers();
    namespace K = childwindows;
    EXPECT_FALSE(doc->canShowChildWindow(K::NeuronalSpecies)); // no calls yet
    doc->setCallMeasures(rec.calls);
    ASSERT_TRUE(doc->canShowChildWindow(K::NeuronalSpecies));

    ASSERT_TRUE(doc->showChildWindow(K::NeuronalSpecies));
    // A QPointer turns null when its window is destroyed, so the last check can see that without
    // touching a dead object.
    QPointer<NeuronalSpeciesID> window = qobject_cast<NeuronalSpeciesID*>(doc->childWindow(K::NeuronalSpecies));
    ASSERT_TRUE(window);
    // Nothing here has selected a call, so opening the window did it. The index counts from 0.
    EXPECT_EQ(doc->selectedCall(), 0);
    QSignalSpy classified(window.data(), &NeuronalSpeciesID::classificationFinished);
    // wait() counts only signals that arrive while it runs, so the wait after selectNextCall()
    // can't be met by this first result.
    ASSERT_TRUE(classified.wait(10000));
    EXPECT_EQ(window->IDresultTable()->item(0, 0)->text(), QStringLiteral("Pipistrelloid"));

    // The document's own call navigation is followed.
    doc->selectNextCall();
    EXPECT_EQ(doc->selectedCall(), 1);
    ASSERT_TRUE(classified.wait(10000));

    ASSERT_TRUE(doc->showChildWindow(K::NeuronalSpecies));
    // A second request hands back the same window and makes no new one.
    EXPECT_EQ(doc->childWindow(K::NeuronalSpecies), window.data());
    // Ownership is given up before close(), or the unique_ptr would delete the document a second
    // time.
    doc.release()->close(); // the document deletes itself
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000)) << "the species window closes with the document";
}

// Tries the same delete twice, first while an edit is held open in the background and then after
// it has ended. The document, the overview's items, the per-call data and the vote must agree both
// times.
TEST(ClassifyActions, FileOverviewDeletesACallOnlyWhenTheDocumentDoes)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    // Drops any stored choice, so that a value left by another test can't change which calls are
    // listed.
    SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview));
    const auto s = callsSound(4);
    const auto channel = s.sound.channel(0);
    std::unique_ptr<SoundDocument> doc = SoundDocument::makeFromRecording(
        std::vector<float>(channel.begin(), channel.end()), 500000);
    doc->makeWindowControllers();
    doc->window()->show();
    doc->setCallMeasures(s.calls);
    FakeModels models;
    models.imageLabels[classifiermodels::genusImageModel] = {"Myotis"};
    NeuronalSpeciesID w(doc->models(), models.source());
    w.show();
    QSignalSpy ready(&w, &NeuronalSpeciesID::fileResultsReady);
    ASSERT_TRUE(ready.wait(20000));
    w.showMultiCallWindow();
    MultipleCallsWindow* overview = w.multipleCallsWindow();
    ASSERT_EQ(overview->items().size(), 4u);
    ASSERT_EQ(overview->genusFirstResult()->text(), QStringLiteral("Myotis (4)"));
    // Looks the first item up at each click, since the list may have changed between the two
    // deletes.
    const auto deleteFirstItem = [&] {
        QPushButton* button = overview->items().front()->deleteButton();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        testsupport::processQueued();
    };

    // The document works on its sound: an edit waits at a gate (opened on every way out).
    struct Gate {
        std::promise<void> open;
        // Made from the promise above it, so the order of these two members matters. A shared
        // future can be copied into the edit.
        std::shared_future<void> opened = open.get_future().share();
        // Shared with the edit, which holds its own reference and doesn't depend on the life of
        // this struct.
        std::shared_ptr<std::atomic<bool>> waiting = std::make_shared<std::atomic<bool>>(false);
        bool isOpen = false;
        void release()
        {
            // Only the first call sets the promise; setting it again would throw, and the
            // destructor calls this after the explicit release.
            if (!std::exchange(isOpen, true))
                open.set_value();
        }
        // A failed ASSERT returns early. The gate is declared after the document and so is
        // destroyed before it, which lets the held edit end first.
        ~Gate() { release(); }
    } gate;
    // The edit has to run off this thread: it blocks until the gate opens, and this thread is the
    // one that opens it.
    doc->setBackgroundEditMinimum(0);
    doc->editSound(QStringLiteral("Amplifying sound ..."),
        [opened = gate.opened, waiting = gate.waiting](
            SoundContainer&, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            *waiting = true;
            opened.wait();
            return {};
        });
    // Goes on only when the edit has really started and is about to wait at the gate.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting->load(); }));
    ASSERT_TRUE(doc->isWorking());

    deleteFirstItem();
    QMessageBox* notice = nullptr;
    // Polls for the notice among the message boxes of the document's window, as it may appear some
    // time after the click.
    ASSERT_TRUE(waitUntil([&] {
        for (QMessageBox* box : doc->window()->findChildren<QMessageBox*>())
            if (box->isVisible())
                notice = box;
        return notice != nullptr;
    })) << "the document did not refuse the delete";
    EXPECT_EQ(notice->text(), QStringLiteral("The call was not deleted."));
    notice->close();
    EXPECT_EQ(doc->callMeasures()->size(), 4u);
    EXPECT_EQ(overview->items().size(), 4u) << "the overview dropped a call the document kept";
    EXPECT_EQ(w.perCallData().size(), 4u);
    EXPECT_EQ(overview->genusFirstResult()->text(), QStringLiteral("Myotis (4)"));
    // Call 1 still leads the list, so the refused delete changed nothing in the per-call data
    // either.
    EXPECT_EQ(w.perCallData().front().call.callNumber, 1);

    gate.release();
    // Without this wait the second delete could still meet a working document and be refused
    // again.
    ASSERT_TRUE(waitUntil([&] { return !doc->isWorking(); }));
    // Once the work has ended the same delete takes the call from the document and the overview.
    deleteFirstItem();
    ASSERT_TRUE(waitUntil([&] { return overview->items().size() == 3u; }));
    ASSERT_EQ(doc->callMeasures()->size(), 3u);
    // The calls left keep their numbers: 1, 2, 3, 4 becomes 2, 3, 4.
    EXPECT_EQ(doc->callMeasures()->front().callNumber, 2);
    EXPECT_EQ(w.perCallData().front().call.callNumber, 2);
    EXPECT_EQ(overview->genusFirstResult()->text(), QStringLiteral("Myotis (3)"));
    doc.release()->close(); // the document deletes itself
}
