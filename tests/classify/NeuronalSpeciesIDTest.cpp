// The species identification window: the model the setting chooses, the result rows, the call
// navigation with its pause, the model change that waits half a second, the preliminary alert, a
// model that cannot be loaded, closing while a classification runs, and the shipped models on a
// synthetic recording.

#include "SpeciesTestSupport.h"

#include "calls/CallsFile.h"
#include "classify/ClassifierModels.h"
#include "classify/trainingset/TrainingSetGenerator.h"
#include "classify/ui/NeuroImageView.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace speciestest;

namespace {

// Gives each test a source with three calls and settings in a known state. The source belongs to
// the fixture and the windows are locals of the tests, so a window is gone before the source it
// reads from. Tests that want only a plain selection remove the calls again, which also keeps the
// per-call run out of their way.
class NeuronalSpeciesIDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the preliminary alert from opening over the window; the test about the alert
        // removes this key again.
        setSetting(DefaultsKey::CoreMLPrelimWarning, true);
        SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLImageClassifier));
        SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview));
        auto s = callsSound(3);
        source.soundModel().setSound(s.sound);
        source.callsModel().setCallMeasures(s.calls);
    }
    // Builds the window from the fixture's source and shows it. Settings a test depends on are
    // written before this call, unless the change itself is what it tests.
    std::unique_ptr<NeuronalSpeciesID> open(const FakeModels& models)
    {
        auto w = std::make_unique<NeuronalSpeciesID>(source, models.source());
        w->show();
        return w;
    }
    // Classifies the selection now and waits for the answer.
    static void classifyNow(NeuronalSpeciesID& w)
    {
        // The spy has to exist before classify() so that the answer cannot be missed, and the
        // image is made first because it is what gets classified. A failed ASSERT leaves only this
        // helper; the calling test runs on.
        QSignalSpy done(&w, &NeuronalSpeciesID::classificationFinished);
        w.updateImage();
        w.classify();
        ASSERT_TRUE(done.wait(10000));
    }
    // Collects column 0, the labels, from top to bottom. Column 1 holds the scores. Each row must
    // have an item in column 0, as the pointer is used unchecked.
    static QStringList rows(const NeuronalSpeciesID& w)
    {
        QStringList r;
        for (int i = 0; i < w.IDresultTable()->rowCount(); ++i)
            r << w.IDresultTable()->item(i, 0)->text();
        return r;
    }
    FakeSource source;
};

} // namespace

TEST_F(NeuronalSpeciesIDTest, TheSettingChoosesTheImageModel)
{
    using namespace classifiermodels;
    // A missing setting, 0, and values outside the known range such as 7 and -1 all end at the
    // genus model; 1 to 4 choose the special ones.
    const std::pair<std::optional<int>, QString> cases[] = {
        {std::nullopt, genusImageModel},  {0, genusImageModel},         {7, genusImageModel},
        {-1, genusImageModel},            {1, speciesImageModel},       {2, myotisImageModel},
        {3, nyctaloidImageModel},         {4, pipistrelloidImageModel},
    };
    for (const auto& [setting, model] : cases) {
        // -99 is only the trace text for the case without a setting; it is never stored.
        SCOPED_TRACE(setting ? *setting : -99);
        if (setting)
            setSetting(DefaultsKey::CoreMLImageClassifier, *setting);
        else
            SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLImageClassifier));
        source.callsModel().setCallMeasures(std::nullopt); // no per-call run
        source.callsModel().setSelectedCall(std::nullopt);
        // With the calls removed, this selection of 1000 samples from sample 5000 is what the
        // image is made from.
        source.viewState().setSelectionStart(5000);
        source.viewState().setSelectionSize(1000);
        auto w = open(FakeModels {});
        classifyNow(*w);
        EXPECT_EQ(w->currentModelName(), model);
        EXPECT_EQ(rows(*w), QStringList {model}); // the fake answers with its own name
    }
}

TEST_F(NeuronalSpeciesIDTest, ResultTableShowsAtMostTheThreeBest)
{
    // One label gives one row, with no padding up to three; five labels are cut to the first
    // three, A, B and C, in their order.
    const std::pair<QStringList, QStringList> cases[] = {
        {{"Myotis"}, {"Myotis"}},
        {{"A", "B", "C", "D", "E"}, {"A", "B", "C"}},
    };
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    for (const auto& [labels, shown] : cases) {
        FakeModels models;
        models.imageLabels[classifiermodels::genusImageModel] = labels;
        auto w = open(models);
        classifyNow(*w);
        EXPECT_EQ(rows(*w), shown);
        // The best score is written with three decimals, so 0.9 appears as 0.900.
        EXPECT_EQ(w->IDresultTable()->item(0, 1)->text(), QStringLiteral("0.900"));
    }
}

TEST_F(NeuronalSpeciesIDTest, NavigationStopsAtBothEndsAndRefreshesAfterAPause)
{
    FakeModels models;
    auto w = open(models);
    ASSERT_TRUE(w->navigateLeft()->isVisible());
    const auto genusRuns = [&] { return models.count("ZidiVeraverivoZud4"); };
    // The run over all calls must be over before the count is taken. From then on each difference
    // in the count comes from navigation alone.
    ASSERT_TRUE(waitUntil([&] { return !w->perCallRun().isRunning(); }));
    const int before = genusRuns();

    // Next with none selected: the first call, then 0.3 s later its image and classification.
    QSignalSpy classified(w.get(), &NeuronalSpeciesID::classificationFinished);
    w->nextCall();
    EXPECT_EQ(source.selectedCall(), 0);
    // The step drops the old image at once, so during the pause no image of another call stands
    // beside the new selection.
    EXPECT_TRUE(w->callImage().isNull());
    EXPECT_TRUE(w->navigationTimer().isActive());
    EXPECT_EQ(w->navigationTimer().interval(), 300);
    // Running the pending events at once shows that the image waits for the timer and not just for
    // the next turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->callImage().isNull()); // not yet
    ASSERT_TRUE(classified.wait(20000));
    EXPECT_FALSE(w->callImage().isNull());
    // One step costs exactly one run of the model, however the image and the selection changed on
    // the way.
    EXPECT_EQ(genusRuns(), before + 1);

    // Previous at the first call: nothing changes and nothing is classified.
    w->prevCall();
    EXPECT_EQ(source.selectedCall(), 0);
    // Three calls make index 2 the last. It is set on the source and not through the window, to
    // show that the window follows its document.
    source.setSelectedCall(2);
    ASSERT_TRUE(classified.wait(20000)); // a call chosen elsewhere is followed too
    const int atLast = genusRuns();
    w->nextCall();
    EXPECT_EQ(source.selectedCall(), 2);
    // If the step past the end had started the timer after all, this wait would let it run out,
    // and the extra classification would show in the count below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->navigationTimer().isActive(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(genusRuns(), atLast);

    w->prevCall();
    EXPECT_EQ(source.selectedCall(), 1);
    ASSERT_TRUE(classified.wait(20000));
    EXPECT_EQ(genusRuns(), atLast + 1);
}

TEST_F(NeuronalSpeciesIDTest, WithoutCallsTheNavigationIsHiddenAndNothingRuns)
{
    source.callsModel().setCallMeasures(std::nullopt);
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    FakeModels models;
    auto w = open(models);
    EXPECT_FALSE(w->navigateLeft()->isVisible());
    EXPECT_FALSE(w->navigateRight()->isVisible());
    EXPECT_FALSE(w->navigateListLabel()->isVisible());
    EXPECT_FALSE(w->perCallRun().isRunning());
    w->nextCall();
    // With no calls the step must leave the selection unset and not turn it into index 0.
    EXPECT_FALSE(source.selectedCall());
    // The selection alone still gives an image.
    w->updateImage();
    EXPECT_FALSE(w->callImage().isNull());
    EXPECT_FALSE(w->qualityLabel()->text().isEmpty());
}

TEST_F(NeuronalSpeciesIDTest, ANewModelTakesEffectOnlyAfterHalfASecond)
{
    source.callsModel().setCallMeasures(std::nullopt);
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    auto w = open(FakeModels {});
    classifyNow(*w);
    ASSERT_EQ(w->currentModelName(), classifiermodels::genusImageModel);

    setSetting(DefaultsKey::CoreMLImageClassifier, 3);
    w->updateClassifier();
    // This classification starts within the half second, so the model chosen before still answers
    // although the setting already says 3.
    classifyNow(*w);
    EXPECT_EQ(rows(*w), QStringList {classifiermodels::genusImageModel});
    EXPECT_EQ(w->classifierTimer().interval(), 500);
    // Only when the timer has run out does the new model take over, so the second classification
    // has to wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->classifierTimer().isActive(); }, 5000));
    classifyNow(*w);
    EXPECT_EQ(rows(*w), QStringList {classifiermodels::nyctaloidImageModel});
}

TEST_F(NeuronalSpeciesIDTest, ChoosingAnotherModelInThePopupNeverLeavesTheOldAnswers)
{
    source.callsModel().setCallMeasures(std::nullopt);
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    FakeModels slow; // each model answers with its own name
    // 200 ms per answer leaves time to change the model while the old one is still at work.
    slow.imageDelayMs = 200;
    auto w = open(slow);
    w->activateWindow();
    // The keys below go to whichever widget has the focus, and that needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    classifyNow(*w);
    ASSERT_EQ(rows(*w), QStringList {classifiermodels::genusImageModel});

    // A classification by the old model is still running when the user picks another one.
    QSignalSpy classified(w.get(), &NeuronalSpeciesID::classificationFinished);
    w->classify();
    QComboBox* popup = w->modelPopup();
    // QComboBox emits activated only for a user's choice, so the popup is worked with real mouse
    // and key events and not with setCurrentIndex().
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->rect().center());
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    // Three steps down from index 0 reach index 3, which is also the number the setting must hold
    // afterwards.
    for (int i = 0; i < 3; ++i) // Group → All species → Myotis → Nyctaloid
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(popup->currentText(), QStringLiteral("Nyctaloid"));
    EXPECT_EQ(SettingsStore::standard().intSetting(DefaultsKey::CoreMLImageClassifier), 3);
    EXPECT_EQ(w->IDresultTable()->rowCount(), 0) << "the old model's answers went at once";

    // Classify, pressed while the new model loads, is answered by the new model only.
    w->classify();
    // The spy was made before the first classify(), so it would count the old model's answer as
    // well as the new one.
    ASSERT_TRUE(classified.wait(20000));
    EXPECT_EQ(w->currentModelName(), classifiermodels::nyctaloidImageModel);
    EXPECT_EQ(rows(*w), QStringList {classifiermodels::nyctaloidImageModel});
    // 400 ms is twice the fake's delay, enough for a late answer of the old model to arrive and be
    // counted.
    QTest::qWait(400); // a wait for what must not happen
    EXPECT_EQ(classified.count(), 1) << "the old model's answer was dropped";
    EXPECT_EQ(rows(*w), QStringList {classifiermodels::nyctaloidImageModel});
}

TEST_F(NeuronalSpeciesIDTest, AnswersAreWrittenInTheUsersLocaleAndFilesInTheirOwn)
{
    // German writes a decimal comma, so 0.900 must appear as 0,900 in the table. The locale is put
    // back when this object goes out of scope.
    testsupport::ScopedDefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    FakeModels models;
    models.tabularLabels[classifiermodels::groupTabularModel] = QStringLiteral("Myotis");
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    auto w = open(models);
    ASSERT_TRUE(waitUntil([&] { return !w->perCallRun().isRunning(); }));
    classifyNow(*w);
    ASSERT_EQ(w->IDresultTable()->rowCount(), 1);
    EXPECT_EQ(w->IDresultTable()->item(0, 1)->text(), QStringLiteral("0,900"));

    source.setSelectedCall(0);
    w->showTabularWindow();
    w->updateTabularClassifier();
    EXPECT_EQ(w->tabularResultsField()->text(), QStringLiteral("Myotis 75%"));

    // A calls file keeps its own notation whatever the user's locale.
    const QByteArray file = callsfile::encode(*source.callMeasures());
    // An empty file would hold no comma either and pass the next check for nothing.
    ASSERT_FALSE(file.isEmpty());
    // The pattern looks for a comma between a <real> tag and the next tag: "<real>0,5" matches,
    // while "<real>0.5</real>" does not. Commas elsewhere in the file do no harm.
    EXPECT_FALSE(QString::fromUtf8(file).contains(QRegularExpression(QStringLiteral("<real>[^<]*,"))));
    const auto back = callsfile::decode(file);
    ASSERT_TRUE(back);
    // Reading happens under the same German locale, so the value must come back unchanged from the
    // file's own notation as well.
    EXPECT_EQ(back->calls.front().value(CallValue::Startsample),
        source.callMeasures()->front().value(CallValue::Startsample));
}

TEST_F(NeuronalSpeciesIDTest, PreliminaryAlertOnceSuppressedStaysAway)
{
    // SetUp() has suppressed the alert; without the key the first window must bring it up.
    SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLPrelimWarning));
    auto first = open(FakeModels {});
    // The alert comes some time after show(), so the pointer is tested before it is used.
    ASSERT_TRUE(waitUntil([&] { return first->preliminaryAlert() && first->preliminaryAlert()->isVisible(); }));
    QMessageBox* alert = first->preliminaryAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Preliminary classifiers"));
    EXPECT_TRUE(alert->informativeText().startsWith(
        QStringLiteral("Please be aware that the classifier models used in this version are preliminary.")));
    EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral("treat every result as a suggestion for an expert to check.")));
    // The models never saw a real call, and the alert says so instead of praising them.
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("trained on synthetic calls only")));
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("powerful")));
    // Ticking the box and then accepting stores the suppression, which the windows opened below
    // must respect.
    alert->checkBox()->setChecked(true);
    alert->accept();
    EXPECT_EQ(SettingsStore::standard().defaultsBool(DefaultsKey::CoreMLPrelimWarning), true);

    // Two more windows show that the suppression lasts and is not used up by the first one.
    for (int i = 0; i < 2; ++i) {
        auto another = open(FakeModels {});
        QTest::qWait(50); // no alert comes: a wait for what must not happen
        EXPECT_FALSE(another->preliminaryAlert());
    }
}

TEST_F(NeuronalSpeciesIDTest, AModelThatCannotBeLoadedGivesAMessageAndNoAbort)
{
    source.callsModel().setCallMeasures(std::nullopt);
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    // A garbage model as the program would load it: the loader's own error.
    speciesid::ModelSource garbage = FakeModels {}.source();
    // Only the image loader is replaced. It runs the real fromBytes() on bytes that are no model,
    // so the message shown carries a genuine loader error, and the empty model it returns marks
    // the failure.
    garbage.image = [](const QString&, QString* error) -> speciesid::ImageModel {
        const auto r = ImageClassifier::fromBytes(QByteArray("not a model"), {QStringLiteral("Myotis")});
        // The error pointer may be null when the caller does not want the text.
        if (error)
            *error = r.error;
        return {};
    };
    NeuronalSpeciesID w(source, garbage);
    w.show();
    w.updateImage();
    w.classify();
    // The message box is looked up as a child of the window and appears while events run, so it
    // must not be expected right after classify().
    ASSERT_TRUE(waitUntil([&] { return w.findChild<QMessageBox*>() != nullptr; }, 2000));
    EXPECT_FALSE(w.findChild<QMessageBox*>()->informativeText().isEmpty());
    // After the failure the window stays open but reports classification as unavailable and holds
    // no results.
    EXPECT_FALSE(w.classificationAvailable());
    EXPECT_TRUE(w.classificationResults().empty());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(NeuronalSpeciesIDTest, ClosingDuringAClassificationDropsItsAnswer)
{
    FakeModels slow;
    // At 300 ms per answer the job is still running when the window is destroyed right after
    // classify().
    slow.imageDelayMs = 300;
    source.viewState().setSelectionStart(5000);
    source.viewState().setSelectionSize(1000);
    auto w = open(slow);
    QSignalSpy spy(w.get(), &NeuronalSpeciesID::classificationFinished);
    w->updateImage();
    w->classify();
    w.reset(); // waits for the job; its answer must not reach the destroyed window
    QTest::qWait(400); // a wait for what must not happen
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(NeuronalSpeciesIDTest, ShippedGenusModelNamesAPipistrelleRecording)
{
    const auto rec = trainingset::speciesRecording(QStringLiteral("Pipistrellus pipistrellus"), 6, 1);
    ASSERT_FALSE(rec.calls.empty());
    FakeSource doc;
    doc.soundModel().setSound(rec.sound);
    // Only the first call is handed over, so shownFirst() has a single call to select, index 0,
    // and the per-call run stays short.
    doc.callsModel().setCallMeasures(std::vector<CallMeasurements> {rec.calls.front()});
    NeuronalSpeciesID w(doc, speciesid::ModelSource::shipped());
    w.show();
    QSignalSpy classified(&w, &NeuronalSpeciesID::classificationFinished);
    // Selects the first call and brings on its classification without a click; the spy above must
    // already be listening.
    w.shownFirst();
    EXPECT_EQ(doc.selectedCall(), 0);
    ASSERT_TRUE(classified.wait(10000));
    ASSERT_GE(w.IDresultTable()->rowCount(), 1);
    EXPECT_EQ(w.IDresultTable()->item(0, 0)->text(), QStringLiteral("Pipistrelloid"));
    // The genus model knows more than three groups or exactly three, but the table must be filled
    // to its limit of three rows with Pipistrelloid on top.
    EXPECT_EQ(w.IDresultTable()->rowCount(), 3);
    const QImage shot = w.grab().toImage();
    saveScreenshot(shot, QStringLiteral("species-window.png"));
    // The call image is drawn in the preview: not a blank square.
    const QImage preview = w.callPreview()->grab().toImage();
    int dark = 0;
    // Looks at every fourth pixel in both directions and adds one for each grey value below 160. A
    // preview of 400 by 400 would give 10000 samples, of which more than ten must be dark.
    for (int y = 0; y < preview.height(); y += 4)
        for (int x = 0; x < preview.width(); x += 4)
            dark += qGray(preview.pixel(x, y)) < 160;
    EXPECT_GT(dark, 10);
}

TEST_F(NeuronalSpeciesIDTest, CorrectionHidesTheWarningAndClassifies)
{
    // A selection in silence: its quality lies below the band whatever the spread.
    const auto channel = source.sound()->channel(0);
    std::vector<float> silent(channel.begin(), channel.end());
    // Samples 12000 to 21999 become zero. The selection set below, 15000 to 15999, lies wholly
    // inside, so no sound from outside can raise its quality.
    std::fill(silent.begin() + 12000, silent.begin() + 22000, 0.0f);
    source.soundModel().setSound(SoundContainer(std::move(silent), 500000));
    // Without calls no per-call run takes place, so the count at the end holds only the
    // classification started by the click.
    source.callsModel().setCallMeasures(std::nullopt);
    source.viewState().setSelectionStart(15000);
    source.viewState().setSelectionSize(1000);
    FakeModels models;
    auto w = open(models);
    w->updateImage();
    EXPECT_TRUE(w->warningSign()->isVisible());
    EXPECT_EQ(w->qualityLabel()->text(), QStringLiteral("0"));
    QSignalSpy classified(w.get(), &NeuronalSpeciesID::classificationFinished);
    // The click has to hide the warning at once, before the answer arrives, and start exactly one
    // classification in spite of the quality of 0.
    w->warningSign()->click();
    EXPECT_FALSE(w->warningSign()->isVisible());
    ASSERT_TRUE(classified.wait(20000));
    EXPECT_EQ(models.count("ZidiVeraverivoZud4"), 1);
}
