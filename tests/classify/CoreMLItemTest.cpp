// The call items of the multiple-calls window: species codes, the colours of agreeing labels, what
// selecting and deleting an item do to the document and the vote, and the pictures of the items
// near the view.

#include "SpeciesTestSupport.h"

#include "classify/ui/CallItemsView.h"
#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace speciestest;

// A code is the first letter of the genus and the first three of the species. A lone genus gives
// its own letters for both parts ("Myotis" becomes "MMyo"), a finished code and an empty label
// stay as they are, and extra spaces don't count.
TEST(CoreMLItem, SpeciesCodes)
{
    const std::pair<QString, QString> cases[] = {
        {"Myotis daubentonii", "Mdau"}, {"Pipistrellus pipistrellus", "Ppip"}, {"Myotis", "MMyo"},
        {"Mdau", "Mdau"},               {"", ""},                               {"Pipistrellus  kuhlii ", "Pkuh"},
    };
    for (const auto& [label, code] : cases)
        EXPECT_EQ(speciesid::speciesCode(label), code) << label.toStdString();
}

// Each case compares the label voted over all calls with the call's own, once for the image models
// and once for the tabular ones. A pair that agrees is green, and both turn teal when the two
// pairs also name the same species.
TEST(CoreMLItem, LabelColours)
{
    using C = speciesid::LabelColour;
    struct Case {
        QString allSona, sona, allTab, tab;
        C image, tabular;
    };
    // The tabular pair also agrees when one side is a code, as "Myotis daubentonii" and "Mdau" do.
    // In the fourth case both pairs agree within themselves but name different species, so they
    // are green and not teal.
    const Case cases[] = {
        {"", "", "", "", C::teal, C::teal}, // empty equals empty
        {"Myotis daubentonii", "Myotis daubentonii", "Myotis daubentonii", "Mdau", C::teal, C::teal},
        {"Myotis daubentonii", "Mdau", "Myotis daubentonii", "Mdau", C::plain, C::green}, // image pair: exact
        {"Myotis myotis", "Myotis myotis", "Myotis daubentonii", "Mdau", C::green, C::green},
        {"Myotis myotis", "Myotis myotis", "Myotis daubentonii", "Myotis nattereri", C::green, C::plain},
        {"", "", "Mdau", "Mdau", C::green, C::green},
    };
    for (const Case& c : cases) {
        CoreMLPerCallContainer k;
        k.allSpeciesSona = c.allSona;
        k.speciesSona = c.sona;
        k.allSpeciesTab = c.allTab;
        k.speciesTab = c.tab;
        const auto colours = speciesid::itemColours(k);
        EXPECT_EQ(colours.image, c.image) << c.allSona.toStdString() << " / " << c.sona.toStdString();
        EXPECT_EQ(colours.tabular, c.tabular) << c.allTab.toStdString() << " / " << c.tab.toStdString();
    }
    // The item paints them.
    CoreMLPerCallContainer k;
    // The same labels as the fourth case above, so both painted labels must come out green.
    k.allSpeciesSona = k.speciesSona = QStringLiteral("Myotis myotis");
    k.allSpeciesTab = QStringLiteral("Myotis daubentonii");
    k.speciesTab = QStringLiteral("Mdau");
    k.sonaQualityIssueDetected = true;
    CoreMLItem item(0);
    item.showResults(k);
    // isVisible() is true only when the parent is shown too, so the warning sign can't be checked
    // on a hidden item.
    item.show();
    EXPECT_EQ(item.sonaSpeciesAllLabel()->palette().color(QPalette::WindowText), CoreMLItem::green);
    EXPECT_EQ(item.tabMyotisLabel()->palette().color(QPalette::WindowText), CoreMLItem::green);
    EXPECT_NE(item.sonaGroup2Label()->palette().color(QPalette::WindowText), CoreMLItem::green);
    EXPECT_TRUE(item.warningSign()->isVisible());
}

// With one call filtered out, an item's place in the overview and its call's index in the document
// differ. Selecting and deleting must use the document's index.
TEST(CoreMLItem, SelectingAndDeletingItemsWithTheQualityFilterOn)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    setSetting(DefaultsKey::CoreMLDropLowQualityInOverview, true);
    auto s = callsSound(4);
    auto samples = s.sound.channel(0);
    std::vector<float> silent(samples.begin(), samples.end());
    // The calls start at 5000, 15000, 25000 and 35000 and are 1000 samples long, so this range
    // silences the second and leaves the others whole.
    std::fill(silent.begin() + 12000, silent.begin() + 22000, 0.0f); // call 2 is dropped
    FakeSource doc;
    doc.soundModel().setSound(SoundContainer(std::move(silent), 500000));
    doc.callsModel().setCallMeasures(s.calls);
    FakeModels models;
    // The answer depends on the model alone and not on the picture, so every listed call votes
    // Myotis for the genus.
    models.imageAnswer = [](const QString& model, const QImage&) {
        return model == QLatin1String("ZidiVeraverivoZud4") ? QStringList {"Myotis"} : QStringList {model};
    };
    NeuronalSpeciesID w(doc, models.source());
    w.show();
    QSignalSpy ready(&w, &NeuronalSpeciesID::fileResultsReady);
    ASSERT_TRUE(ready.wait(20000));
    w.showMultiCallWindow();
    auto* m = w.multipleCallsWindow();
    ASSERT_EQ(m->items().size(), 3u); // calls 1, 3, 4
    EXPECT_EQ(m->genusFirstResult()->text(), QStringLiteral("Myotis (3)"));

    // The second item shows call 3, the document's third call.
    QTest::mouseClick(m->items()[1], Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    // Item 1 shows call 3, whose index is 2; taking the item's own place would have selected the
    // dropped call.
    EXPECT_EQ(doc.selectedCall(), 2);
    EXPECT_TRUE(m->items()[1]->isSelected());
    EXPECT_FALSE(m->items()[0]->isSelected());
    const QImage border = m->items()[1]->grab().toImage();
    // The pixel lies on the left edge, halfway down an item 192 px high, where the border of a
    // selected item runs.
    EXPECT_EQ(QColor(border.pixel(0, 96)), QColor(Qt::red));
    EXPECT_NE(QColor(m->items()[0]->grab().toImage().pixel(0, 96)), QColor(Qt::red));

    m->items()[1]->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !doc.deleted.empty(); }, 2000));
    // Again the document's index 2 and not the item's place 1.
    EXPECT_EQ(doc.deleted, std::vector<int> {2});
    ASSERT_EQ(doc.callMeasures()->size(), 3u);
    // The document now holds calls 1, 2 and 4: the filtered call still takes up a place there,
    // though the overview doesn't list it.
    EXPECT_EQ((*doc.callMeasures())[2].callNumber, 4);
    EXPECT_EQ(m->items().size(), 2u);
    EXPECT_EQ(m->genusFirstResult()->text(), QStringLiteral("Myotis (2)"));

    // Deleting the last items empties the fields.
    m->items()[0]->deleteButton()->click();
    // Each delete is waited for before the next, because the item at place 0 is a different call
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return m->items().size() == 1; }, 2000));
    m->items()[0]->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return m->items().empty(); }, 2000));
    // With no votes left the field is blank and doesn't show a count of 0.
    EXPECT_EQ(m->genusFirstResult()->text(), QString());
    EXPECT_EQ(doc.callMeasures()->size(), 1u); // only the dropped call is left
    // Settings outlive the test, so the filter is taken out again for those that follow.
    SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview));
}

// Checks the overview at the top and again at the end of its scroll range: widgets and pictures
// must exist around the view and be let go far from it.
TEST(CoreMLItem, ItemsNearTheViewShowTheCallsPictureAndTheOthersHoldNone)
{
    setSetting(DefaultsKey::CoreMLPrelimWarning, true);
    const auto s = callsSound(16);
    FakeSource doc;
    doc.soundModel().setSound(s.sound);
    doc.callsModel().setCallMeasures(s.calls);
    NeuronalSpeciesID w(doc, FakeModels {}.source());
    w.show();
    QSignalSpy ready(&w, &NeuronalSpeciesID::fileResultsReady);
    ASSERT_TRUE(ready.wait(120000));
    w.showMultiCallWindow();
    auto* m = w.multipleCallsWindow();
    m->resize(m->width(), 700); // about three rows of two in view
    // Counts the calls listed, not the widgets, which exist for only some of them.
    ASSERT_EQ(m->itemCount(), 16);
    // The picture an item in view shows: the call's classifier image, scaled into the box.
    const auto picture = [&](int i) {
        // Gives null for an item without a widget. EXPECT is used because ASSERT can't leave a
        // lambda that returns a value.
        const CoreMLItem* item = m->item(i);
        EXPECT_TRUE(item) << "item " << i << " is not in view";
        return item ? item->sonaView()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    : QImage();
    };
    // Builds the picture anew from the call's classifier image with the item's own scaling. Both
    // sides are converted to one format, so that the comparison is of pixels.
    const auto expected = [&](size_t i) {
        const QImage image = w.perCallRun().sonaImage(w.perCallData()[i]);
        EXPECT_FALSE(image.isNull());
        return CoreMLItem::picture(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // Pictures are made after the window is on show, so they are looked at only once that work has
    // ended.
    ASSERT_TRUE(waitUntil([m] { return !m->makingPictures(); }));
    EXPECT_EQ(picture(0), expected(0));
    // Two items to a row put item 5 in the third row, still in view at this height.
    EXPECT_EQ(picture(5).size(), QSize(CoreMLItem::pictureSize, CoreMLItem::pictureSize));
    // A screen below the view is ready for a scroll; farther off nothing is held.
    EXPECT_TRUE(m->holdsPicture(8));
    // Item 15 is in the eighth and last row, more than a screen below the view.
    EXPECT_FALSE(m->holdsPicture(15));
    EXPECT_FALSE(m->item(15));

    QScrollBar* bar = m->itemsView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([m] { return !m->makingPictures(); }));
    EXPECT_EQ(picture(15), expected(15));
    // What was held at the top is given up after the scroll, so the pictures held don't grow with
    // the distance scrolled.
    EXPECT_FALSE(m->holdsPicture(0));
    EXPECT_FALSE(m->item(0));
}
