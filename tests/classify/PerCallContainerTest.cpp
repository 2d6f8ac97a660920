// The per-call classification: which model answers which label, what a call without an image or
// a failing model leaves, the quality flag, and the run over a recording's calls with its end and
// its cancellation.

#include "SpeciesTestSupport.h"

#include "classify/ClassifierModels.h"
#include "classify/PerCallRun.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace speciestest;
using namespace classifiermodels;

namespace {

CoreMLPerCallContainer classified(const FakeModels& fake, const CallMeasurements& call, const SoundContainer& sound)
{
    CoreMLPerCallContainer c;
    c.call = call;
    c.makeSonaImage(sound, ClassifierImageSettings {});
    c.classifyMeasurements(fake.source());
    const auto models = speciesid::ImageModels::load(fake.source());
    if (!c.sonaImg.isNull())
        c.setImageLabels(speciesid::classifyImage(c.sonaImg, models));
    return c;
}

// A sound whose samples from `silentFrom` on are exactly zero: a call there gives a white image.
SoundContainer withSilence(CallsSound s, int64_t silentFrom)
{
    auto samples = s.sound.channel(0);
    std::vector<float> copy(samples.begin(), samples.end());
    std::fill(copy.begin() + silentFrom, copy.end(), 0.0f);
    return SoundContainer(std::move(copy), 500000);
}

} // namespace

TEST(PerCallContainer, LabelsAreRoutedByGroup)
{
    const auto s = callsSound(1);
    struct Case {
        QString genus;
        QString expectedSpecies;
        const char* groupModel; // the one-group image model that must run, or null
    };
    const Case cases[] = {
        {"Myotis", "Myotis nattereri", "SonaClassifierMyotisRev3"},
        {"Nyctaloid", "Nyctalus noctula", "SonaClassifierNyctaloidRev3"},
        {"Pipistrelloid", "Pipistrellus kuhlii", "SonaClassifierPipistrelloidRev3"},
        {"Rhinolophus", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genus.toStdString());
        FakeModels fake;
        fake.imageLabels = {{genusImageModel, {c.genus}},
                            {speciesImageModel, {"Myotis daubentonii"}},
                            {myotisImageModel, {"Myotis nattereri"}},
                            {nyctaloidImageModel, {"Nyctalus noctula"}},
                            {pipistrelloidImageModel, {"Pipistrellus kuhlii"}}};
        fake.tabularLabels = {{groupTabularModel, c.genus}};
        const auto r = classified(fake, s.calls[0], s.sound);
        EXPECT_EQ(r.genusSona, c.genus);
        EXPECT_FLOAT_EQ(r.genusSonaProb, 0.9f);
        EXPECT_EQ(r.allSpeciesSona, QStringLiteral("Myotis daubentonii"));
        EXPECT_EQ(r.speciesSona, c.expectedSpecies);
        int groupRuns = 0;
        for (const char* m : {"SonaClassifierMyotisRev3", "SonaClassifierNyctaloidRev3", "SonaClassifierPipistrelloidRev3"})
            groupRuns += fake.count(m);
        EXPECT_EQ(groupRuns, c.groupModel ? 1 : 0);
        if (c.groupModel) {
            EXPECT_EQ(fake.count(c.groupModel), 1);
        }
        EXPECT_EQ(r.genusTab, c.genus);
        EXPECT_FLOAT_EQ(r.genusTabProb, 0.75f);
        // The group's own tabular model answers only for the three groups.
        EXPECT_EQ(r.speciesTab.isEmpty(), c.groupModel == nullptr);
    }
}

TEST(PerCallContainer, FailingModelsAndMissingValuesLeaveOnlyTheirLabelsEmpty)
{
    const auto s = callsSound(1);
    FakeModels groupFails;
    groupFails.failing = {groupTabularModel};
    auto r = classified(groupFails, s.calls[0], s.sound);
    EXPECT_EQ(r.genusTab, QString());
    EXPECT_EQ(r.speciesTab, QString());
    EXPECT_EQ(r.allSpeciesTab, speciesTabularModel);
    EXPECT_FALSE(r.genusSona.isEmpty());

    // Without "Startsample": no image and no image labels, the measurement labels are set.
    CallMeasurements noStart = s.calls[0];
    noStart.callData.remove(QStringLiteral("Startsample"));
    r = classified(FakeModels {}, noStart, s.sound);
    EXPECT_TRUE(r.sonaImg.isNull());
    EXPECT_EQ(r.genusSona, QString());
    EXPECT_EQ(r.genusTab, groupTabularModel);
    EXPECT_EQ(r.allSpeciesTab, speciesTabularModel);

    // A call outside the sound: no image either.
    r = classified(FakeModels {}, callAt(10'000'000, 1000, 1), s.sound);
    EXPECT_TRUE(r.sonaImg.isNull());

    // Without the genus image model no image labels at all; without a group model no species.
    FakeModels noGenus;
    noGenus.failing = {genusImageModel};
    r = classified(noGenus, s.calls[0], s.sound);
    EXPECT_EQ(r.genusSona, QString());
    EXPECT_EQ(r.allSpeciesSona, QString());
    FakeModels noPip;
    noPip.imageLabels = {{genusImageModel, {"Myotis"}}};
    noPip.failing = {pipistrelloidImageModel};
    r = classified(noPip, s.calls[0], s.sound);
    EXPECT_EQ(r.genusSona, QStringLiteral("Myotis"));
    EXPECT_EQ(r.speciesSona, QString());
}

TEST(PerCallContainer, QualityFlagFollowsTheLastImage)
{
    auto s = callsSound(2);
    const SoundContainer sound = withSilence(s, 12000); // the second call lies in silence
    for (bool autoCorrect : {false, true}) {
        SCOPED_TRACE(autoCorrect);
        ClassifierImageSettings settings;
        settings.autoCorrect = autoCorrect;
        CoreMLPerCallContainer good, silent;
        good.call = s.calls[0];
        silent.call = s.calls[1];
        good.makeSonaImage(sound, settings);
        silent.makeSonaImage(sound, settings);
        EXPECT_FALSE(good.sonaQualityIssueDetected);
        EXPECT_TRUE(silent.sonaQualityIssueDetected); // no correction brings silence into the band
        EXPECT_FALSE(silent.sonaImg.isNull());
    }
}

TEST(PerCallContainer, RunDeliversEveryLabelBeforeItEnds)
{
    const auto s = callsSound(4);
    FakeModels slow;
    slow.imageDelayMs = 150;
    auto models = std::make_shared<speciesid::ImageModels>(speciesid::ImageModels::load(slow.source()));
    PerCallRun run(slow.source(), models);
    QSignalSpy finished(&run, &PerCallRun::finished);
    run.start({s.sound, s.calls, ClassifierImageSettings {}, false});
    EXPECT_TRUE(run.isRunning());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(run.isRunning());
    ASSERT_EQ(run.perCallData().size(), 4u);
    for (const auto& c : run.perCallData()) {
        EXPECT_TRUE(c.imageLabelsArrived);
        EXPECT_EQ(c.genusSona, genusImageModel);
        EXPECT_EQ(c.genusTab, groupTabularModel);
    }
    EXPECT_EQ(finished.count(), 1);
}

TEST(PerCallContainer, LowQualityCallsAreDroppedWhenAsked)
{
    auto s = callsSound(3);
    const SoundContainer sound = withSilence(s, 22000); // the third call lies in silence
    FakeModels fake;
    auto models = std::make_shared<speciesid::ImageModels>(speciesid::ImageModels::load(fake.source()));
    for (bool drop : {false, true}) {
        PerCallRun run(fake.source(), models);
        QSignalSpy finished(&run, &PerCallRun::finished);
        run.start({sound, s.calls, ClassifierImageSettings {}, drop});
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_EQ(run.perCallData().size(), drop ? 2u : 3u);
        EXPECT_EQ(run.perCallData().back().call.callNumber, drop ? 2 : 3);
    }
}

TEST(PerCallContainer, CancelledOrDestroyedRunDeliversNothing)
{
    const auto s = callsSound(6);
    FakeModels slow;
    slow.imageDelayMs = 100;
    auto models = std::make_shared<speciesid::ImageModels>(speciesid::ImageModels::load(slow.source()));
    {
        PerCallRun run(slow.source(), models);
        QSignalSpy added(&run, &PerCallRun::containerAdded);
        run.start({s.sound, s.calls, ClassifierImageSettings {}, false});
        ASSERT_TRUE(added.wait(10000));
        run.cancel();
        const size_t kept = run.perCallData().size();
        QTest::qWait(800); // nothing more is added: a wait for what must not happen
        EXPECT_EQ(run.perCallData().size(), kept);
        EXPECT_FALSE(run.isRunning());
    }
    {
        auto run = std::make_unique<PerCallRun>(slow.source(), models);
        run->start({s.sound, s.calls, ClassifierImageSettings {}, false});
        QTest::qWait(50); // some of the run's work under way, or none yet: either is reset
        run.reset(); // waits for its threads
        QTest::qWait(300); // no late answer reaches the gone run: a wait for what must not happen
    }
}
