// The vote over a recording's calls and the multiple-calls window: counts and runners-up, missing
// answers that never count, ties, the popup, the hidden window, the button that waits for the last
// label, the quality filter, and the shipped models on a one-group recording.

#include "SpeciesTestSupport.h"

#include "classify/ClassifierModels.h"
#include "classify/trainingset/TrainingSetGenerator.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace speciestest;

namespace {

// Puts each label into both genusSona and genusTab of its own call, so one list drives two votes
// that must come out alike. The species fields are left as a new container has them, which is why
// the first test expects no speciesSona key.
std::vector<CoreMLPerCallContainer> withGenus(const QStringList& labels)
{
    std::vector<CoreMLPerCallContainer> v;
    for (const QString& l : labels) {
        CoreMLPerCallContainer c;
        c.genusSona = l;
        c.genusTab = l;
        v.push_back(c);
    }
    return v;
}

QStringList repeat(const QString& label, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << label;
    return l;
}

} // namespace

TEST(FileResults, VoteCountsRunnersUpAndMissingAnswers)
{
    struct Case {
        QStringList labels;
        QString first, second; // second empty: no Second key
    };
    // In the first row six Myotis, three Nyctaloid and one Pipistrelloid fill the two reported
    // places with "Myotis (6)" and "Nyctaloid (3)"; the third group appears nowhere in the result.
    const Case cases[] = {
        {repeat("Myotis", 6) + repeat("Nyctaloid", 3) + QStringList {"Pipistrelloid"}, "Myotis (6)", "Nyctaloid (3)"},
        {repeat("Myotis", 4), "Myotis (4)", ""},
        // Answers that never arrived are no votes, however many.
        {repeat("", 5) + repeat("Nyctaloid", 2), "Nyctaloid (2)", ""},
        // Equal counts keep the order of first occurrence.
        {{"Nyctaloid", "Myotis", "Myotis", "Nyctaloid", "Plecotus"}, "Nyctaloid (2)", "Myotis (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.join(',').toStdString());
        const auto r = speciesid::computeFileResults(withGenus(c.labels));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value("genusSona"), c.first);
        EXPECT_EQ(r->value("genusTab"), c.first);
        // value() on a missing key returns an empty string, so the comparison below cannot tell an
        // absent runner-up from an empty one. contains() settles that.
        EXPECT_EQ(r->contains("genusSonaSecond"), !c.second.isEmpty());
        EXPECT_EQ(r->value("genusSonaSecond"), c.second);
        EXPECT_FALSE(r->contains("speciesSona")); // no species label anywhere
    }
    // Without calls there is no result at all, which callers can tell apart from a result that
    // lacks some keys.
    EXPECT_FALSE(speciesid::computeFileResults({}));
}

TEST(FileResults, PopupChoosesTheFields)
{
    // There is no genusTabSecond and no speciesTab here, so popup index 1 must leave three fields
    // empty and not borrow the Sona values.
    const QMap<QString, QString> r {{"genusSona", "Myotis (6)"}, {"genusSonaSecond", "Nyctaloid (3)"},
                                    {"speciesSona", "Myotis daubentonii (4)"}, {"genusTab", "Nyctaloid (5)"}};
    using F = std::array<QString, 4>;
    EXPECT_EQ(speciesid::fileResultFields(r, 0), (F {"Myotis (6)", "Nyctaloid (3)", "Myotis daubentonii (4)", ""}));
    EXPECT_EQ(speciesid::fileResultFields(r, 1), (F {"Nyctaloid (5)", "", "", ""}));
    // An index other than 0 or 1 gives four empty strings, and so does -1, the index of a combo
    // box with nothing chosen.
    EXPECT_EQ(speciesid::fileResultFields(r, 2), F {});
    EXPECT_EQ(speciesid::fileResultFields(r, -1), F {});
}

namespace {

class FileResultsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With this set the preliminary alert stays away and cannot get between the test and its
        // windows.
        setSetting(DefaultsKey::CoreMLPrelimWarning, true);
        SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview));
    }
    // Settings outlive a test, and the quality filter test ends with the filter on. Without this
    // removal later tests would lose calls from their votes.
    void TearDown() override { SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview)); }
};

} // namespace

TEST_F(FileResultsWindow, FileOverviewWaitsForTheLastLabel)
{
    const auto s = callsSound(4);
    FakeSource doc;
    doc.soundModel().setSound(s.sound);
    doc.callsModel().setCallMeasures(s.calls);
    FakeModels slow;
    // The delay keeps the labels on their way while the checks on the disabled button and the
    // missing vote run.
    slow.imageDelayMs = 200;
    slow.imageLabels[classifiermodels::genusImageModel] = {"Myotis"};
    NeuronalSpeciesID w(doc, slow.source());
    w.show();
    QSignalSpy ready(&w, &NeuronalSpeciesID::fileResultsReady);
    EXPECT_FALSE(w.fileOverviewButton()->isEnabled());
    EXPECT_EQ(w.fileOverviewButton()->text(), QStringLiteral("Calculating file results"));
    // While labels are on their way nothing is voted.
    ASSERT_TRUE(waitUntil([&] { return !w.perCallData().empty(); }));
    EXPECT_FALSE(w.fileResults());
    w.showMultiCallWindow();
    EXPECT_FALSE(w.multipleCallsWindow()->isVisible());

    // wait() counts only signals that arrive while it waits, so the run must still be going when
    // this line is reached.
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_TRUE(w.fileOverviewButton()->isEnabled());
    EXPECT_EQ(w.fileOverviewButton()->text(), QStringLiteral("File overview"));
    ASSERT_TRUE(w.fileResults());
    // The fake names every call Myotis, so the four calls give four votes and no runner-up.
    EXPECT_EQ(w.fileResults()->value("genusSona"), QStringLiteral("Myotis (4)"));

    EXPECT_EQ(w.itemCount(), 0); // hidden window: no items
    w.showMultiCallWindow();
    auto* m = w.multipleCallsWindow();
    ASSERT_TRUE(m->isVisible());
    EXPECT_EQ(w.itemCount(), 4);
    EXPECT_EQ(m->items().size(), 4u);
    EXPECT_EQ(m->genusFirstResult()->text(), QStringLiteral("Myotis (4)"));
    EXPECT_EQ(m->genusSecondResult()->text(), QString());

    testsupport::processQueued();
    saveScreenshot(m->grab().toImage(), QStringLiteral("multiple-calls.png"));

    // Index 1 turns to the tabular vote, where the fake answers with its model's name.
    // combineResults() is called directly, so the check does not rest on the popup's own signal.
    m->fileResultsPopup()->setCurrentIndex(1);
    w.combineResults();
    EXPECT_EQ(m->genusFirstResult()->text(), classifiermodels::groupTabularModel + QStringLiteral(" (4)"));
    // The added entry stands at index 2, which belongs to no vote. The texts shown for index 1
    // must be cleared, not left standing.
    m->fileResultsPopup()->addItem(QStringLiteral("other"));
    m->fileResultsPopup()->setCurrentIndex(2);
    w.combineResults();
    for (QLineEdit* f : {m->genusFirstResult(), m->genusSecondResult(), m->firstSpeciesResult(), m->secondSpeciesResult()})
        EXPECT_EQ(f->text(), QString());
}

TEST_F(FileResultsWindow, QualityFilterLeavesFlaggedCallsOut)
{
    auto s = callsSound(3);
    auto samples = s.sound.channel(0);
    std::vector<float> silent(samples.begin(), samples.end());
    std::fill(silent.begin() + 12000, silent.begin() + 22000, 0.0f); // the second call lies in silence
    FakeSource doc;
    doc.soundModel().setSound(SoundContainer(std::move(silent), 500000));
    // The measurements still come from the untouched sound, so three calls are listed and only the
    // samples under the second are gone.
    doc.callsModel().setCallMeasures(s.calls);
    // The pass without the filter shows that the silent call does get a label and a vote, so the
    // lower count in the second pass comes from the setting alone.
    for (bool drop : {false, true}) {
        setSetting(DefaultsKey::CoreMLDropLowQualityInOverview, drop);
        NeuronalSpeciesID w(doc, FakeModels {}.source());
        w.show();
        QSignalSpy ready(&w, &NeuronalSpeciesID::fileResultsReady);
        ASSERT_TRUE(ready.wait(20000));
        // The flagged call is missing from the per-call data itself, not just from the count: two
        // entries with the filter, three without.
        ASSERT_EQ(w.perCallData().size(), drop ? 2u : 3u);
        EXPECT_EQ(w.fileResults()->value("genusTab"), classifiermodels::groupTabularModel + (drop ? " (2)" : " (3)"));
    }
}

TEST_F(FileResultsWindow, ShippedModelsVoteForTheRecordingsGroup)
{
    const auto rec = trainingset::speciesRecording(QStringLiteral("Pipistrellus pipistrellus"), 6, 1);
    ASSERT_GE(rec.calls.size(), 4u);
    FakeSource doc;
    doc.soundModel().setSound(rec.sound);
    doc.callsModel().setCallMeasures(rec.calls);
    NeuronalSpeciesID w(doc, speciesid::ModelSource::shipped());
    // The window is never shown in this test, so the run over the calls must start and finish
    // without show().
    QSignalSpy ready(&w, &NeuronalSpeciesID::fileResultsReady);
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_TRUE(w.fileResults());
    // The opening bracket pins the whole label but leaves the count free: single calls may be
    // named otherwise as long as Pipistrelloid wins the vote.
    EXPECT_TRUE(w.fileResults()->value("genusSona").startsWith(QStringLiteral("Pipistrelloid ("))) << w.fileResults()->value("genusSona").toStdString();
    EXPECT_TRUE(w.fileResults()->value("genusTab").startsWith(QStringLiteral("Pipistrelloid ("))) << w.fileResults()->value("genusTab").toStdString();
}

TEST(FileResultsTitles, TheWindowsCarryTheDocumentsName)
{
    FakeSource doc;
    doc.setFileNames(QString(), QStringLiteral("night1.wav"));
    // 20000 zero samples at 500000 per second make 40 ms of silence. No calls are set, so the
    // titles depend on the file name only.
    doc.soundModel().setSound(SoundContainer(std::vector<float>(20000, 0.0f), 500000));
    NeuronalSpeciesID w(doc, FakeModels {}.source());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("night1.wav - species identification"));
    // The overview window must exist, title included, before any vote has been made or the window
    // asked for.
    ASSERT_TRUE(w.multipleCallsWindow());
    EXPECT_EQ(w.multipleCallsWindow()->windowTitle(), QStringLiteral("night1.wav - file overview"));
}
