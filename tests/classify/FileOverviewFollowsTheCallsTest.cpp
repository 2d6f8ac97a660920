// The file overview of the species window follows the document's calls: after a cut over a call,
// Cut Intervals, a paste before calls and a Revert to Saved, the overview on show lists and counts
// the calls the document holds, on the places they now have; after a cut of every call it lists
// and counts none; after an edit of the samples alone it shows the calls' pictures of the new
// sound.

#include "SpeciesTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "classify/ClassifierModels.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "tools/AmplifyController.h"
#include "tools/SoundEditCommands.h"
#include "tools/SoundToolSheets.h"
#include "tools/core/QZPastedSound.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace speciestest;

namespace {

// A call's number and its first sample.
struct Placed {
    int number = 0;
    int64_t start = 0;
    bool operator==(const Placed&) const = default;
};

std::vector<Placed> placesOf(const std::vector<CallMeasurements>& calls)
{
    std::vector<Placed> out;
    for (const CallMeasurements& call : calls)
        out.push_back({call.callNumber, int64_t(call.value(CallValue::Startsample))});
    return out;
}

std::vector<Placed> placesOf(const std::vector<CoreMLPerCallContainer>& containers)
{
    std::vector<Placed> out;
    for (const CoreMLPerCallContainer& c : containers)
        out.push_back({c.call.callNumber, int64_t(c.call.value(CallValue::Startsample))});
    return out;
}

std::string text(const std::vector<Placed>& places)
{
    std::string s;
    for (const Placed& p : places)
        s += std::to_string(p.number) + "@" + std::to_string(p.start) + " ";
    return s;
}

// Four calls (at samples 5 000, 15 000, 25 000 and 35 000, 1 000 long) saved as night.wav with its
// calls file, open in its window; the species window's overview on show, every call voted Myotis.
struct OpenOverview {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("night.wav"));
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    std::unique_ptr<NeuronalSpeciesID> species;

    OpenOverview()
    {
        setSetting(DefaultsKey::CoreMLPrelimWarning, true);
        SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview));
        const CallsSound s = callsSound(4);
        EXPECT_TRUE(s.sound.write(path, FileTypes::windows_wave, std::nullopt));
        testsupport::writeBytes(
            CompanionFilePresenter::companionPath(path, QLatin1String(callsfile::kExtension)),
            callsfile::encode(s.calls));
        QString error;
        doc = controller.openDocument(path, &error);
        EXPECT_TRUE(doc) << error.toStdString();
        if (!doc)
            return;
        doc->window()->show();
        EXPECT_TRUE(
            waitUntil([this] { return !doc->isWorking() && doc->models().callCount() == 4; }));
        doc->setBackgroundEditMinimum(0);
        FakeModels models;
        models.imageLabels[classifiermodels::genusImageModel] = {"Myotis"};
        species = std::make_unique<NeuronalSpeciesID>(doc->models(), models.source());
        species->show();
        EXPECT_TRUE(waitUntil([this] { return !species->perCallRun().isRunning(); }));
        species->showMultiCallWindow();
        EXPECT_EQ(overview()->items().size(), 4u);
        EXPECT_EQ(overview()->genusFirstResult()->text(), QStringLiteral("Myotis (4)"));
    }
    ~OpenOverview()
    {
        species.reset();
        if (!doc)
            return;
        doc->setEdited(false);
        doc->close();
        EXPECT_TRUE(waitUntil([this] { return doc.isNull(); }));
    }
    MultipleCallsWindow* overview() const { return species->multipleCallsWindow(); }

    void cut(int64_t start, int64_t size)
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
        soundediting::cutSound(*doc);
    }
    // The samples from `start` on, `size` of them, brought down to 1 % by the Amplify sheet; the
    // calls stay where they are.
    void soften(int64_t start, int64_t size)
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
        AmplifyController* sheet = soundtools::amplifySound(doc->models());
        ASSERT_NE(sheet, nullptr);
        sheet->amplifyType()->setCurrentIndex(1); // %
        sheet->amplifyValueField()->setText(QStringLiteral("1"));
        sheet->filterSelectionOnly()->setChecked(true);
        sheet->amplify();
    }
    void paste(int64_t at, int64_t size)
    {
        QZPastedSound pasted;
        pasted.sizeSamples = size;
        pasted.soundData = testsupport::noise(size, 0.002f, 9);
        ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(std::nullopt);
        doc->setSelectionSize(std::nullopt);
        doc->setInsertMark(at);
        soundediting::paste(*doc);
    }
    // The document has ended its work and the overview whatever it began after it.
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] { return !doc->isWorking(); }));
        testsupport::processQueued();
        EXPECT_TRUE(waitUntil([this] { return !species->perCallRun().isRunning(); }));
        testsupport::processQueued();
    }
};

} // namespace

TEST(FileOverviewFollowsTheCalls, TheOverviewListsAndCountsTheCallsOfTheDocumentAfterAnEdit)
{
    const struct {
        const char* name;
        std::function<void(OpenOverview&)> edit;
        // The calls the document holds afterwards, worked out from what the edit does.
        std::vector<Placed> calls;
    } cases[] = {
        {"a cut over call 2", [](OpenOverview& o) { o.cut(14000, 3000); },
            {{1, 5000}, {3, 22000}, {4, 32000}}},
        {"a cut over calls 2 and 3", [](OpenOverview& o) { o.cut(14000, 13000); },
            {{1, 5000}, {4, 22000}}},
        // 8 ms (4 000 samples) stay around each call: 1 000 samples go before the first and
        // between each two.
        {"Cut Intervals", [](OpenOverview& o) { o.doc->cutIntervals(); },
            {{1, 4000}, {2, 13000}, {3, 22000}, {4, 31000}}},
        {"a paste between calls 2 and 3", [](OpenOverview& o) { o.paste(20000, 2500); },
            {{1, 5000}, {2, 15000}, {3, 27500}, {4, 37500}}},
        {"Revert to Saved after a cut over call 2",
            [](OpenOverview& o) {
                o.cut(14000, 3000);
                o.settle();
                ASSERT_TRUE(o.doc->revertToSaved());
            },
            {{1, 5000}, {2, 15000}, {3, 25000}, {4, 35000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOverview o;
        ASSERT_TRUE(o.doc && o.species);
        c.edit(o);
        if (::testing::Test::HasFatalFailure())
            return;
        o.settle();
        ASSERT_TRUE(o.doc->callMeasures());
        ASSERT_EQ(text(placesOf(*o.doc->callMeasures())), text(c.calls))
            << "the edit did not do what it does";
        EXPECT_EQ(text(placesOf(o.species->perCallData())), text(c.calls))
            << "the overview's calls";
        EXPECT_EQ(o.overview()->items().size(), c.calls.size()) << "the items on show";
        EXPECT_EQ(o.overview()->genusFirstResult()->text().toStdString(),
            QStringLiteral("Myotis (%1)").arg(c.calls.size()).toStdString())
            << "the vote on show";
        EXPECT_TRUE(o.species->fileOverviewButton()->isEnabled());
    }
}

TEST(FileOverviewFollowsTheCalls, ACutOfEveryCallLeavesNothingListedOrCounted)
{
    OpenOverview o;
    ASSERT_TRUE(o.doc && o.species);
    o.cut(4000, 33000);
    o.settle();
    ASSERT_TRUE(o.doc->callMeasures());
    ASSERT_EQ(o.doc->models().callCount(), 0);
    EXPECT_TRUE(o.species->perCallData().empty());
    EXPECT_TRUE(o.overview()->items().empty());
    for (QLineEdit* field : {o.overview()->genusFirstResult(), o.overview()->genusSecondResult(),
             o.overview()->firstSpeciesResult(), o.overview()->secondSpeciesResult()})
        EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(o.species->fileOverviewButton()->isEnabled());
}

TEST(FileOverviewFollowsTheCalls, AnEditOfTheSoundAloneClassifiesThePicturesOfTheCallsAnew)
{
    OpenOverview o;
    ASSERT_TRUE(o.doc && o.species);
    const std::vector<CoreMLPerCallContainer> before = o.species->perCallData();
    ASSERT_EQ(before.size(), 4u);
    std::vector<QImage> picturesBefore;
    for (const auto& c : before)
        picturesBefore.push_back(o.species->perCallRun().sonaImage(c));
    // The first half of call 2 goes quiet; no call moves, none goes.
    o.soften(15000, 500);
    o.settle();
    ASSERT_EQ(o.doc->models().callCount(), 4);
    ASSERT_EQ(text(placesOf(*o.doc->callMeasures())), text(placesOf(before)));

    // What a species window opened on the edited sound shows.
    FakeModels models;
    models.imageLabels[classifiermodels::genusImageModel] = {"Myotis"};
    NeuronalSpeciesID fresh(o.doc->models(), models.source());
    fresh.show();
    ASSERT_TRUE(waitUntil([&fresh] { return !fresh.perCallRun().isRunning(); }));
    fresh.showMultiCallWindow();
    const std::vector<CoreMLPerCallContainer>& expected = fresh.perCallData();
    const std::vector<CoreMLPerCallContainer>& shown = o.species->perCallData();
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(shown.size(), 4u);
    // The edit changed the picture of call 2 and of no other.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(fresh.perCallRun().sonaImage(expected[i]) == picturesBefore[i], i != 1)
            << "call " << i + 1;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(
            text(placesOf(std::vector {shown[i]})), text(placesOf(std::vector {expected[i]})));
        EXPECT_TRUE(o.species->perCallRun().sonaImage(shown[i])
            == fresh.perCallRun().sonaImage(expected[i]))
            << "the picture is of the sound before";
    }
    EXPECT_EQ(o.overview()->items().size(), 4u);
    EXPECT_TRUE(o.species->fileOverviewButton()->isEnabled());
}
