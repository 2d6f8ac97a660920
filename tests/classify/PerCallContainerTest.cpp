// The per-call classification: which model answers which label, what a call without an image or
// a failing model leaves, the quality flag, and the run over a recording's calls with its end and
// its cancellation.

#include "SpeciesTestSupport.h"

#include "classify/ClassifierModels.h"
#include "classify/PerCallRun.h"
#include "classify/SpreadCorrection.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

using namespace speciestest;
using namespace classifiermodels;

namespace {

CoreMLPerCallContainer classified(const FakeModels& fake, const CallMeasurements& call, const SoundContainer& sound)
{
    CoreMLPerCallContainer c;
    c.call = call;
    const QImage image = c.makeSonaImage(sound, ClassifierImageSettings {});
    c.classifyMeasurements(fake.source());
    const auto models = speciesid::ImageModels::load(fake.source());
    if (!image.isNull())
        c.setImageLabels(speciesid::classifyImage(image, models));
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
    EXPECT_FALSE(r.hasSonaImage());
    EXPECT_EQ(r.genusSona, QString());
    EXPECT_EQ(r.genusTab, groupTabularModel);
    EXPECT_EQ(r.allSpeciesTab, speciesTabularModel);

    // A call outside the sound: no image either.
    r = classified(FakeModels {}, callAt(10'000'000, 1000, 1), s.sound);
    EXPECT_FALSE(r.hasSonaImage());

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
        const QImage silentImage = silent.makeSonaImage(sound, settings);
        EXPECT_FALSE(good.sonaQualityIssueDetected);
        EXPECT_TRUE(silent.sonaQualityIssueDetected); // no correction brings silence into the band
        EXPECT_FALSE(silentImage.isNull());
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
    run.start({s.sound, sharedcalls::make(s.calls), ClassifierImageSettings {}, false});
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
        run.start({sound, sharedcalls::make(s.calls), ClassifierImageSettings {}, drop});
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
        run.start({s.sound, sharedcalls::make(s.calls), ClassifierImageSettings {}, false});
        ASSERT_TRUE(added.wait(10000));
        run.cancel();
        const size_t kept = run.perCallData().size();
        QTest::qWait(800); // nothing more is added: a wait for what must not happen
        EXPECT_EQ(run.perCallData().size(), kept);
        EXPECT_FALSE(run.isRunning());
    }
    {
        auto run = std::make_unique<PerCallRun>(slow.source(), models);
        run->start({s.sound, sharedcalls::make(s.calls), ClassifierImageSettings {}, false});
        QTest::qWait(50); // some of the run's work under way, or none yet: either is reset
        run.reset(); // waits for its threads
        QTest::qWait(300); // no late answer reaches the gone run: a wait for what must not happen
    }
}

namespace {

// A digest of an image's pixels, as a label the fake models give.
QString digest(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < argb.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(argb.constScanLine(y)), argb.width() * 4));
    return QString::fromLatin1(hash.result().toHex());
}

// Noise of `amplitude` with `calls` calls of `size` samples every 20 000 samples.
CallsSound noiseWithCalls(float amplitude, int64_t size, int calls)
{
    CallsSound s;
    s.sound = SoundContainer(testsupport::noise(20000 * int64_t(calls + 1), amplitude, 9), 500000);
    for (int i = 0; i < calls; ++i)
        s.calls.push_back(callAt(5000 + 20000 * int64_t(i), size, i + 1));
    return s;
}

} // namespace

TEST(ClassifierPictureMadeAgain, EqualsThePictureMadeFirst)
{
    // A call in the band, one whose correction moved the spread, and one long enough for the
    // coarse hop.
    struct Case {
        const char* name;
        float amplitude;
        int64_t size;
        bool autoCorrect;
        bool spreadMoves;
    };
    const Case cases[] = {
        {"in the band", 0.002f, 1000, false, false},
        {"corrected", 0.3f, 1000, true, true},
        {"coarse hop", 0.002f, 6000, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CallsSound s = noiseWithCalls(k.amplitude, k.size, 1);
        ClassifierImageSettings settings;
        settings.autoCorrect = k.autoCorrect;
        settings.brightness = 0.25f;
        CoreMLPerCallContainer c;
        c.call = s.calls[0];
        const QImage first = c.makeSonaImage(s.sound, settings);
        ASSERT_FALSE(first.isNull());
        ASSERT_TRUE(c.hasSonaImage());
        EXPECT_EQ(*c.sonaSpread != -1.0f, k.spreadMoves);
        if (k.spreadMoves) // the case shows a fault only when the base spread draws another picture
            ASSERT_FALSE(classifier::callImageAgain(s.sound, c.call, settings, -1.0f) == first);
        const QImage again = c.sonaImage(s.sound, settings);
        EXPECT_TRUE(again == first);
        EXPECT_EQ(
            classifier::imageAxes(again).has_value(), classifier::imageAxes(first).has_value());
    }
    // Without an image nothing is made again.
    CoreMLPerCallContainer none;
    none.call = callAt(10'000'000, 1000, 1);
    EXPECT_TRUE(none.makeSonaImage(callsSound(1).sound, {}).isNull());
    EXPECT_TRUE(none.sonaImage(callsSound(1).sound, {}).isNull());
}

TEST(ClassifierPictureMadeAgain, TheRunJudgesThePictureItMakesAgainAndHoldsFewAtOnce)
{
    const auto s = callsSound(6);
    FakeModels slow;
    // Judging is much slower than drawing here: a walk that did not wait would run ahead.
    slow.imageDelayMs = 1000;
    slow.imageAnswer
        = [](const QString&, const QImage& image) { return QStringList {digest(image)}; };
    auto models
        = std::make_shared<speciesid::ImageModels>(speciesid::ImageModels::load(slow.source()));
    PerCallRun run(slow.source(), models);
    int withImage = 0, judged = 0, mostAtOnce = 0;
    QObject::connect(&run, &PerCallRun::containerAdded, [&](int position) {
        withImage += run.perCallData()[size_t(position)].hasSonaImage();
        mostAtOnce = std::max(mostAtOnce, withImage - judged);
    });
    QObject::connect(&run, &PerCallRun::labelsChanged, [&](int) { ++judged; });
    QSignalSpy finished(&run, &PerCallRun::finished);
    ClassifierImageSettings settings;
    settings.brightness = 0.25f; // not the default: the run makes its pictures again with its own
    PerCallRun::Params params {s.sound, sharedcalls::make(s.calls), settings, false};
    params.imagesInFlight = 2;
    run.start(std::move(params));
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(run.perCallData().size(), 6u);
    EXPECT_EQ(judged, 6);
    EXPECT_LE(mostAtOnce, 2);
    for (const auto& c : run.perCallData()) {
        SCOPED_TRACE(c.call.callNumber);
        EXPECT_EQ(c.genusSona.toStdString(), digest(run.sonaImage(c)).toStdString());
    }
}
