// The species window as the sound document's child: it opens once per document with the first
// call selected, shows and classifies that call, follows the document's calls, and goes when the
// document closes.

#include "SpeciesTestSupport.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "classify/ClassifyActions.h"
#include "classify/trainingset/TrainingSetGenerator.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace speciestest;

TEST(ClassifyActions, SpeciesWindowOpensOncePerDocumentOnItsFirstCall)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    classifyactions::registerClassifyActions();
    const auto rec = trainingset::speciesRecording(QStringLiteral("Pipistrellus pipistrellus"), 6, 1);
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
    QPointer<NeuronalSpeciesID> window = qobject_cast<NeuronalSpeciesID*>(doc->childWindow(K::NeuronalSpecies));
    ASSERT_TRUE(window);
    EXPECT_EQ(doc->selectedCall(), 0);
    QSignalSpy classified(window.data(), &NeuronalSpeciesID::classificationFinished);
    ASSERT_TRUE(classified.wait(10000));
    EXPECT_EQ(window->IDresultTable()->item(0, 0)->text(), QStringLiteral("Pipistrelloid"));

    // The document's own call navigation is followed.
    doc->selectNextCall();
    EXPECT_EQ(doc->selectedCall(), 1);
    ASSERT_TRUE(classified.wait(10000));

    ASSERT_TRUE(doc->showChildWindow(K::NeuronalSpecies));
    EXPECT_EQ(doc->childWindow(K::NeuronalSpecies), window.data());
    doc.release()->close(); // the document deletes itself
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000)) << "the species window closes with the document";
}
