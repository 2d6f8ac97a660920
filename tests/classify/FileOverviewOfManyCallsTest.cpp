// The file overview of a recording with more calls than fit in its window, driven as a user does:
// the wheel and the scroll bar's keys scroll it, Home and End pressed in the window go to the first
// and the last call, clicks select an item and press its Delete Call. What is on screen after a
// scroll shows the calls of that place: each item its call, its picture and its selection, and
// Delete Call deletes the call its item shows; the chosen call keeps its border wherever a delete
// or new calls move it. The overview makes item widgets for a screenful of calls, not for every
// call.

#include "SpeciesTestSupport.h"

#include "classify/ui/CoreMLItem.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuronalSpeciesID.h"
#include "framework/ProgressController.h"
#include "support/WindowWaits.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

using namespace speciestest;

namespace {

constexpr int kCalls = 30;

// The species window on kCalls calls numbered 1 to kCalls, its file overview opened by its button.
class FileOverviewOfManyCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSetting(DefaultsKey::CoreMLPrelimWarning, true);
        setSetting(DefaultsKey::CoreMLDropLowQualityInOverview, false);
        const auto s = callsSound(kCalls);
        doc.soundModel().setSound(s.sound);
        doc.callsModel().setCallMeasures(s.calls);
        species = std::make_unique<NeuronalSpeciesID>(doc, FakeModels {}.source());
        species->show();
        QSignalSpy ready(species.get(), &NeuronalSpeciesID::fileResultsReady);
        ASSERT_TRUE(ready.wait(120000));
        QTest::mouseClick(species->fileOverviewButton(), Qt::LeftButton);
        overview = species->multipleCallsWindow();
        ASSERT_TRUE(overview->isVisible());
        overview->resize(1200, 700); // both columns and about two and a half rows in view
        ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
        // The scroll area that holds the items.
        for (QWidget* w = overview->findChild<CoreMLItem*>(); w && !area; w = w->parentWidget())
            area = qobject_cast<QAbstractScrollArea*>(w);
        ASSERT_TRUE(area);
    }
    void TearDown() override
    {
        SettingsStore::standard().remove(keyString(DefaultsKey::CoreMLDropLowQualityInOverview));
    }

    QWidget* viewport() const { return area->viewport(); }
    // Turns the wheel down by `notches`, one at a time: 3 lines of 20 px each.
    void wheelDown(int notches)
    {
        const QPoint at = viewport()->rect().center();
        for (int i = 0; i < notches; ++i) {
            QWheelEvent wheel(QPointF(at), QPointF(viewport()->mapToGlobal(at)), QPoint(),
                QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport(), &wheel);
        }
        ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
    }
    void scrollBarKey(Qt::Key key)
    {
        QTest::keyClick(area->verticalScrollBar(), key);
        ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
    }
    // The items a user sees in the overview, in part or only whole ones, top left first.
    std::vector<CoreMLItem*> itemsInView(bool whole = false) const
    {
        std::vector<CoreMLItem*> seen;
        for (CoreMLItem* item : overview->findChildren<CoreMLItem*>()) {
            const QRect at(item->mapTo(viewport(), QPoint(0, 0)), item->size());
            const QRect view = viewport()->rect();
            if (item->isVisible() && (whole ? view.contains(at) : view.intersects(at)))
                seen.push_back(item);
        }
        std::sort(seen.begin(), seen.end(), [this](CoreMLItem* a, CoreMLItem* b) {
            const QPoint pa = a->mapTo(viewport(), QPoint(0, 0)),
                         pb = b->mapTo(viewport(), QPoint(0, 0));
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        return seen;
    }
    // The call number an item's title shows ("Call 7"); 0 without one.
    static int shownCall(const CoreMLItem* item)
    {
        for (const QLabel* label : item->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("Call ")))
                return label->text().mid(5).toInt();
        return 0;
    }
    // The picture the item shows, and the classifier image of call `number` as the item scales it.
    static QImage shownPicture(const CoreMLItem* item)
    {
        return item->sonaView()->pixmap().toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    }
    QImage pictureOfCall(int number) const
    {
        for (const auto& c : species->perCallData())
            if (c.call.callNumber == number)
                return CoreMLItem::picture(species->perCallRun().sonaImage(c))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return {};
    }
    static bool bordered(CoreMLItem* item)
    {
        return QColor(item->grab().toImage().pixel(0, 96)) == QColor(Qt::red);
    }

    FakeSource doc;
    std::unique_ptr<NeuronalSpeciesID> species;
    MultipleCallsWindow* overview = nullptr;
    QAbstractScrollArea* area = nullptr;
};

} // namespace

TEST_F(FileOverviewOfManyCalls, MakesAScreenfulOfItemsAndShowsEachPlaceWithItsCallsAndPictures)
{
    // Items of 192 px 20 px apart: the rows a viewport shows at most, whole or in part.
    const int rowsInView = viewport()->height() / (192 + 20) + 2;
    EXPECT_LE(int(overview->findChildren<CoreMLItem*>().size()), 2 * rowsInView)
        << "an item widget for every call";

    // The top, a place in the middle reached by the wheel, and the end by the scroll bar's key.
    const auto expectPlace = [this](int firstCall) {
        const auto seen = itemsInView();
        ASSERT_GE(seen.size(), 4u);
        for (size_t i = 0; i < seen.size(); ++i) {
            const int call = firstCall + int(i);
            EXPECT_EQ(shownCall(seen[i]), call) << "item " << i << " in view";
            EXPECT_EQ(shownPicture(seen[i]), pictureOfCall(call)) << "the picture of call " << call;
        }
    };
    expectPlace(1);
    saveScreenshot(overview->grab().toImage(), QStringLiteral("file-overview-top.png"));
    // 60 px a notch: 16 notches are 960 px, which leaves the lower 90 px of the fifth row (calls 9
    // and 10) in view.
    wheelDown(16);
    const auto middle = itemsInView();
    ASSERT_FALSE(middle.empty());
    EXPECT_EQ(shownCall(middle.front()), 9);
    expectPlace(9);
    scrollBarKey(Qt::Key_End);
    const auto end = itemsInView();
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(shownCall(end.back()), kCalls);
    expectPlace(kCalls + 1 - int(end.size()));
    saveScreenshot(overview->grab().toImage(), QStringLiteral("file-overview-end.png"));
    EXPECT_LE(int(overview->findChildren<CoreMLItem*>().size()), 2 * rowsInView);
}

TEST_F(FileOverviewOfManyCalls, DeleteCallAfterAScrollDeletesTheCallItsItemShows)
{
    wheelDown(16);
    const auto seen = itemsInView(true);
    ASSERT_GE(seen.size(), 2u);
    const int call = shownCall(seen[1]);
    EXPECT_EQ(call, 12); // the first whole row shows calls 11 and 12
    QTest::mouseClick(seen[1]->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !doc.deleted.empty(); }));
    ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
    EXPECT_EQ(doc.deleted, std::vector<int> {call - 1});
    ASSERT_EQ(doc.callMeasures()->size(), size_t(kCalls - 1));
    for (const auto& c : *doc.callMeasures())
        EXPECT_NE(c.callNumber, call);
    EXPECT_EQ(species->perCallData().size(), size_t(kCalls - 1));
    // The calls after it move up a place; what is in view shows them with their pictures.
    const auto after = itemsInView(true);
    ASSERT_GE(after.size(), 2u);
    for (CoreMLItem* item : after) {
        EXPECT_NE(shownCall(item), call);
        EXPECT_EQ(shownPicture(item), pictureOfCall(shownCall(item))) << "call " << shownCall(item);
    }
    const auto place = std::find_if(
        after.begin(), after.end(), [&](CoreMLItem* item) { return shownCall(item) == call + 1; });
    ASSERT_NE(place, after.end());
    // Deleting another one in view deletes that one too.
    const int next = shownCall(after.back());
    QTest::mouseClick(after.back()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return doc.deleted.size() == 2; }));
    EXPECT_EQ(doc.deleted.back(), next - 2)
        << "call " << next << " after the call deleted before it";
}

TEST_F(FileOverviewOfManyCalls, AnItemClickedAfterAScrollSelectsItsCallAndKeepsItsBorderAlone)
{
    wheelDown(16);
    const auto seen = itemsInView(true);
    ASSERT_GE(seen.size(), 2u);
    CoreMLItem* chosen = seen[1];
    const int call = shownCall(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(doc.selectedCall(), call - 1);
    for (CoreMLItem* item : itemsInView())
        EXPECT_EQ(bordered(item), item == chosen) << "call " << shownCall(item);

    // Scrolled away, no other call shows the border; scrolled back, the chosen call does again.
    scrollBarKey(Qt::Key_End);
    for (CoreMLItem* item : itemsInView())
        EXPECT_FALSE(bordered(item)) << "call " << shownCall(item);
    scrollBarKey(Qt::Key_Home);
    wheelDown(16);
    bool found = false;
    for (CoreMLItem* item : itemsInView()) {
        EXPECT_EQ(bordered(item), shownCall(item) == call) << "call " << shownCall(item);
        found = found || shownCall(item) == call;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(doc.selectedCall(), call - 1);

    // Another click after another scroll moves the selection to that call.
    scrollBarKey(Qt::Key_End);
    const auto end = itemsInView(true);
    ASSERT_FALSE(end.empty());
    ASSERT_EQ(shownCall(end.back()), kCalls);
    QTest::mouseClick(end.back(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(doc.selectedCall(), kCalls - 1);
    EXPECT_TRUE(bordered(end.back()));
}

TEST_F(FileOverviewOfManyCalls, HomeAndEndGoToTheFirstAndTheLastCall)
{
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int call; // the call that comes whole into view
    };
    const Step steps[] = {
        {"End", Qt::Key_End, Qt::NoModifier, kCalls},
        {"Home", Qt::Key_Home, Qt::NoModifier, 1},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, kCalls},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 1},
    };
    // Both columns in view, and a window narrower than a row, whose last call lies in the column
    // out of view until End brings it in.
    for (const int width : {1200, 700}) {
        SCOPED_TRACE(width);
        overview->resize(width, 700);
        ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
        wheelDown(10);
        // The keys go where a user's go: to the focus widget of the overview on show.
        QWidget* focus = overview->focusWidget();
        ASSERT_TRUE(focus);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            QTest::keyClick(focus, step.key, step.modifiers);
            ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
            const auto whole = itemsInView(true);
            ASSERT_FALSE(whole.empty());
            const auto shows = [&](int call) {
                return std::any_of(whole.begin(), whole.end(),
                    [&](CoreMLItem* item) { return shownCall(item) == call; });
            };
            EXPECT_TRUE(shows(step.call));
            if (step.call == 1)
                EXPECT_EQ(shownCall(whole.front()), 1);
        }
        // The file results' pop-up kept its choice.
        EXPECT_EQ(overview->fileResultsPopup()->currentIndex(), 0);
    }

    // The keys stay with the calls after Create Report… and its Cancel, and come back to them
    // when the overview is opened again after a click in a result field.
    const auto endShowsTheLastCall = [this] {
        QWidget* focus = overview->focusWidget();
        if (!focus)
            return false;
        QTest::keyClick(focus, Qt::Key_Home);
        QTest::keyClick(focus, Qt::Key_End);
        const auto whole = itemsInView(true);
        return !whole.empty() && shownCall(whole.back()) == kCalls;
    };
    QTest::mouseClick(overview->reportButton(), Qt::LeftButton);
    ASSERT_TRUE(species->reportSheet());
    QTest::mouseClick(species->reportSheet()->cancelButton(), Qt::LeftButton);
    ASSERT_FALSE(species->reportSheet());
    EXPECT_TRUE(endShowsTheLastCall()) << "after Create Report… and Cancel";
    QTest::mouseClick(overview->genusFirstResult(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::pressCloseButton(*overview));
    ASSERT_FALSE(overview->isVisible());
    QTest::mouseClick(species->fileOverviewButton(), Qt::LeftButton);
    EXPECT_TRUE(endShowsTheLastCall()) << "opened again";
    EXPECT_EQ(overview->fileResultsPopup()->currentIndex(), 0);
}

TEST_F(FileOverviewOfManyCalls, TheSelectedCallKeepsItsBorderThroughReloads)
{
    // The calls of the items in view that show the selection's border.
    const auto borderedCalls = [this] {
        std::vector<int> calls;
        for (CoreMLItem* item : itemsInView())
            if (bordered(item))
                calls.push_back(shownCall(item));
        return calls;
    };
    const auto deleteCall = [this](int call) {
        const auto seen = itemsInView(true);
        const auto it = std::find_if(
            seen.begin(), seen.end(), [call](CoreMLItem* item) { return shownCall(item) == call; });
        ASSERT_NE(it, seen.end()) << "call " << call << " not in view";
        const size_t before = doc.deleted.size();
        QTest::mouseClick((*it)->deleteButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return doc.deleted.size() > before; }));
        ASSERT_TRUE(waitUntil(
            [this] { return !species->perCallRun().isRunning() && !overview->makingPictures(); }));
    };

    wheelDown(16);
    const auto seen = itemsInView(true);
    ASSERT_GE(seen.size(), 4u);
    ASSERT_EQ(shownCall(seen[1]), 12); // the first whole row shows calls 11 and 12
    QTest::mouseClick(seen[1], Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    ASSERT_EQ(borderedCalls(), std::vector<int> {12});

    // A call deleted before the chosen one moves it up a place, one deleted after it moves
    // nothing: either way the chosen call keeps the border, and only it.
    deleteCall(11);
    EXPECT_EQ(borderedCalls(), std::vector<int> {12}) << "after the call before it went";
    deleteCall(13);
    EXPECT_EQ(borderedCalls(), std::vector<int> {12}) << "after the call after it went";
    // Shown again, the overview lists its calls anew.
    QTest::mouseClick(species->fileOverviewButton(), Qt::LeftButton);
    overview->resize(1200, 700); // the window kept to the small offscreen screen is wide again
    ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
    EXPECT_EQ(borderedCalls(), std::vector<int> {12}) << "after File overview";

    // New calls: one more before all the others, the calls numbered anew by their places. The
    // chosen call lies a place further on and is numbered 12 again (calls 11 and 13 are gone).
    std::vector<CallMeasurements> calls = *doc.callMeasures();
    calls.insert(calls.begin(), callAt(1000, 1000, 0));
    for (size_t i = 0; i < calls.size(); ++i)
        calls[i].callNumber = int(i) + 1;
    const int64_t chosenStart = 5000 + 11 * 10000;
    ASSERT_EQ(int64_t(calls[11].value(CallValue::Startsample)), chosenStart);
    QSignalSpy ready(species.get(), &NeuronalSpeciesID::fileResultsReady);
    doc.callsModel().setCallMeasures(calls);
    ASSERT_TRUE(ready.wait(120000));
    ASSERT_TRUE(waitUntil([this] { return !overview->makingPictures(); }));
    ASSERT_EQ(species->perCallData().size(), calls.size());
    // The run listed no call while it ran: the overview starts again at the top.
    wheelDown(16);
    EXPECT_EQ(borderedCalls(), std::vector<int> {12}) << "after the new calls";
    for (CoreMLItem* item : itemsInView())
        if (bordered(item))
            EXPECT_EQ(int64_t(species->perCallData()[size_t(item->position())].call.value(
                          CallValue::Startsample)),
                chosenStart);

    // The chosen call deleted, no call shows the border, nor does the one in its place.
    deleteCall(12);
    EXPECT_EQ(borderedCalls(), std::vector<int> {});
}
