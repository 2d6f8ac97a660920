// The measurement panel of the species window: which model each popup entry runs, the calls that
// give no answer, the percent text, and a real group model on another group's call.

#include "SpeciesTestSupport.h"

#include "classify/ClassifierModels.h"
#include "classify/CoreMLPerCallContainer.h"
#include "classify/trainingset/TrainingSetGenerator.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace speciestest;

TEST(TabularClassification, PopupIndexChoosesTheModel)
{
    using namespace classifiermodels;
    FakeModels models;
    models.tabularLabels = {{groupTabularModel, "Myotis"}, {speciesTabularModel, "Myotis daubentonii"},
                            {myotisTabularModel, "Myotis nattereri"}, {nyctaloidTabularModel, "Nyctalus noctula"},
                            {pipistrelloidTabularModel, "Pipistrellus kuhlii"}};
    // The features come from computeParameters inside callAt; the fake models ignore their values
    // and answer by model name, always with probability 0.75, hence 75% in each expected text.
    const CallMeasurements call = callAt(5000, 1000, 1);
    // -1 is what a combo box reports when nothing is selected. Index 4 stays empty although the
    // table above holds a pipistrelloid label.
    const std::pair<int, QString> cases[] = {
        {0, "Myotis 75%"},           {1, "Myotis daubentonii 75%"}, {2, "Myotis nattereri 75%"},
        {3, "Nyctalus noctula 75%"}, {-1, ""},                      {4, ""},
    };
    for (const auto& [index, answer] : cases)
        EXPECT_EQ(speciesid::tabularAnswer(&call, index, models.source()), answer) << index;
}

TEST(TabularClassification, NoAnswerWithoutCallFeaturesOrModel)
{
    FakeModels models;
    const CallMeasurements measured = callAt(5000, 1000, 1);
    CallMeasurements unmeasured = measured;
    // Only the copy loses its features, so the last check, on the intact call, can come out empty
    // only because of the failing model.
    unmeasured.identData.reset();
    EXPECT_EQ(speciesid::tabularAnswer(nullptr, 0, models.source()), QString());
    EXPECT_EQ(speciesid::tabularAnswer(&unmeasured, 0, models.source()), QString());
    // source() copies the fakes, so the failing name must be inserted before the source is taken.
    models.failing.insert(classifiermodels::groupTabularModel);
    EXPECT_EQ(speciesid::tabularAnswer(&measured, 0, models.source()), QString());
}

TEST(TabularClassification, PercentTextInTheUsersLocale)
{
    // 0.874 and 0.876 lie on either side of a half percent: cutting off the decimals would give
    // 87% for both.
    const std::pair<double, QString> cases[] = {{1.0, "100%"}, {0.5, "50%"}, {0.0, "0%"}, {0.874, "87%"}, {0.876, "88%"}};
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        testsupport::ScopedDefaultLocale scoped(locale);
        for (const auto& [p, text] : cases)
            EXPECT_EQ(speciesid::percentText(p), text) << p << ' ' << locale.name().toStdString();
    }
    // Digits and percent sign are the locale's own.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // Compares only the leading digits, which leaves the form of the percent sign open.
    EXPECT_TRUE(speciesid::percentText(0.5, arabic).startsWith(QString::fromUtf8("٥٠")));
}

TEST(TabularClassification, PanelShowsTheSelectedCallsAnswer)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    const auto rec = trainingset::speciesRecording(QStringLiteral("Pipistrellus pipistrellus"), 2, 5);
    ASSERT_FALSE(rec.calls.empty());
    FakeSource doc;
    doc.soundModel().setSound(rec.sound);
    // The document holds just the first call of the recording, so index 0 is the only valid
    // selection below.
    doc.callsModel().setCallMeasures(std::vector<CallMeasurements> {rec.calls.front()});
    NeuronalSpeciesID w(doc, speciesid::ModelSource::shipped());
    w.show();
    w.showTabularWindow();
    // Index 3 is the Nyctaloid model, as in the popup test above.
    w.tabularModelPopup()->setCurrentIndex(3);
    w.updateTabularClassifier();
    EXPECT_TRUE(w.tabularResultsField()->text().isEmpty()); // no call selected
    doc.setSelectedCall(0);
    w.updateTabularClassifier();
    // The Nyctaloid model on a pipistrelle still names its best species.
    const QString text = w.tabularResultsField()->text();
    // Reads the labels from the shipped model itself, so the check doesn't depend on a fixed
    // species list.
    const QStringList nyctaloids = classifiermodels::Store::shared().tabular(classifiermodels::nyctaloidTabularModel).model->labels();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.endsWith(QLatin1Char('%')));
    // Cuts at the last space because species names contain one themselves: "Nyctalus noctula 75%"
    // becomes "Nyctalus noctula".
    EXPECT_TRUE(nyctaloids.contains(text.left(text.lastIndexOf(QLatin1Char(' '))))) << text.toStdString();
}
