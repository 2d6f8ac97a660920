// The call list: interval histogram, fitted XY ranges, selection in step with the recording's
// window, means, and lists replaced while open.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "inspect/CallListController.h"
#include "inspect/CallListModel.h"
#include "inspect/CallListPopover.h"
#include "inspect/VRXGraphViewController.h"

#include "calls/CallsDisposal.h"
#include "framework/core/DocumentJobs.h"

#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/HeldDisposal.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using inspecttest::makeCall;

namespace {

std::vector<CallMeasurements> callsAt(const std::vector<double>& startsMs)
{
    std::vector<CallMeasurements> calls;
    for (size_t i = 0; i < startsMs.size(); ++i)
        calls.push_back(makeCall(int(i + 1), startsMs[i], 4, 60, 40));
    return calls;
}

TEST(CallListControllerTest, IntervalHistogram)
{
    struct Case {
        std::vector<double> starts;
        float binWidth;
        int bin; // the bin that counts, -1 for none
    };
    for (const Case& c : {Case {{0, 4}, 5, -1}, Case {{0, 120}, 10, 12}, Case {{0, 600}, 10, 49},
             Case {{100, 50}, 10, -1}, Case {{0, 9.99}, 10, -1}}) {
        const auto h = calllist::ipiHistogram(callsAt(c.starts), c.binWidth);
        for (int k = 0; k < calllist::kBinCount; ++k)
            EXPECT_EQ(h[size_t(k)], k == c.bin ? 1 : 0) << c.starts[1] << " bin " << k;
    }
    // A first call without "Start": the second gives no interval, the third does.
    auto calls = callsAt({0, 100, 250});
    calls[0].callData.remove("Start");
    const auto h = calllist::ipiHistogram(calls, 10);
    EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0), 1);
    EXPECT_EQ(h[15], 1);
    EXPECT_EQ(calllist::binWidthForItem(0), 5);
    EXPECT_EQ(calllist::binWidthForItem(5), 50);
    EXPECT_EQ(calllist::binWidthForItem(6), 10);
    EXPECT_EQ(calllist::binWidthForItem(-1), 10);
}

TEST(CallListControllerTest, HistogramRangesAndLabels)
{
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(callsAt({0, 600}));
    CallListController list(&source);
    EXPECT_EQ(list.IPIHistoData()[49], 1);
    EXPECT_EQ(list.barGraphViewController()->yRange(), (AxisRange {0, 2}));
    EXPECT_EQ(list.barGraphViewController()->xRange(), (AxisRange {0, 50}));
    const auto& format = list.barGraphViewController()->xAxisFormatter();
    EXPECT_EQ(format(0), "0");
    EXPECT_EQ(format(5), "50");
    EXPECT_EQ(format(10), "100");
    list.binWidthPopup()->setCurrentIndex(0);
    EXPECT_EQ(list.IPIBinWidth(), 5);
    EXPECT_EQ(list.barGraphViewController()->xAxisFormatter()(5), "25");
}

TEST(CallListControllerTest, XYRangesFitOnAxisChangeOnly)
{
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(std::vector<CallMeasurements> {
        makeCall(1, 0, 0.2, 60, 40), makeCall(2, 100, 47.3, 80, 40)});
    CallListController list(&source);
    list.xAxisPopup()->setCurrentIndex(0);
    EXPECT_EQ(list.graphViewController()->xRange(), (AxisRange {0, 48}));
    // A new call search: the dots are redrawn within the old ranges.
    source.callsModel().setCallMeasures(std::vector<CallMeasurements> {makeCall(1, 0, 90, 60, 40)});
    emit source.callsChanged();
    EXPECT_EQ(list.graphViewController()->xRange(), (AxisRange {0, 48}));
    list.xAxisPopup()->setCurrentIndex(2);
    list.xAxisPopup()->setCurrentIndex(0);
    EXPECT_EQ(list.graphViewController()->xRange(), (AxisRange {0, 90}));
    // All values 0 or below: (0, 0), nothing drawn, no crash.
    source.callsModel().setCallMeasures(std::vector<CallMeasurements> {makeCall(1, 0, -3, 0, 0)});
    emit source.callsChanged();
    list.xAxisPopup()->setCurrentIndex(2);
    EXPECT_EQ(list.graphViewController()->xRange(), (AxisRange {0, 0}));
    list.graphViewController()->renderImage();
}

TEST(CallListControllerTest, SelectionInStepWithTheDocument)
{
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(callsAt({0, 100, 200, 300, 400}));
    CallListController list(&source);
    list.resize(560, 500);
    list.show();
    QListView* view = list.callViewController();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
        view->visualRect(list.model()->index(3)).center() + QPoint(40, 0));
    EXPECT_EQ(list.selectedRow(), 3);
    EXPECT_EQ(source.selections, QList<int> {3});
    list.selectCall(3);
    EXPECT_EQ(source.selections, QList<int> {3}) << "nothing goes back";
    list.selectCall(-1);
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(source.selections, QList<int> {3});
    // A selection made in the sound window moves the row 0.1 s later.
    source.setSelectedCall(1);
    EXPECT_EQ(list.selectedRow(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(list.selectedRow(), 1, 10000);
    EXPECT_EQ(source.selections, QList<int>({3, 1}));
}

TEST(CallListControllerTest, ReplacedListsLeaveNoStaleRowsOrSelection)
{
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(callsAt({0, 100, 200, 300, 400}));
    CallListController list(&source);
    list.selectCall(4);
    list.model()->toggleHeight(4);
    source.callsModel().setCallMeasures(callsAt({0, 100}));
    emit source.callsChanged();
    EXPECT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.selectedRow(), -1);
    source.callsModel().setCallMeasures(callsAt({0, 100, 200, 300, 400}));
    emit source.callsChanged();
    EXPECT_FALSE(list.model()->isExpanded(4)) << "a new row starts collapsed";
    source.callsModel().setCallMeasures(std::nullopt);
    emit source.callsChanged();
    EXPECT_EQ(list.model()->rowCount(), 0);
}

TEST(CallListControllerTest, TheHighlightIsTheDocumentsSelectedCallAndAClickChoosesItsCall)
{
    const struct {
        const char* name;
        // What happens with call 3 of five selected in the window and highlighted.
        std::function<void(inspecttest::FakeCallSource&, CallListController&)> change;
        int highlighted;
        QList<int> chosen; // the calls the list asked the window to select
    } cases[] = {
        {"the selected call cut out: the calls replaced, then nothing selected",
            [](inspecttest::FakeCallSource& source, CallListController&) {
                source.callsModel().setCallMeasures(callsAt({0, 100, 200, 400}));
                emit source.callsChanged();
                source.setSelectedCall(std::nullopt);
            },
            -1, {}},
        {"nothing selected in the document",
            [](inspecttest::FakeCallSource& source, CallListController&) {
                source.setSelectedCall(std::nullopt);
            },
            -1, {}},
        {"a click on the highlighted row",
            [](inspecttest::FakeCallSource&, CallListController& list) {
                QListView* view = list.callViewController();
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(list.model()->index(3)).center());
            },
            3, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inspecttest::FakeCallSource source;
        source.callsModel().setCallMeasures(callsAt({0, 100, 200, 300, 400}));
        source.callsModel().setSelectedCall(3);
        CallListController list(&source);
        list.resize(560, 500);
        list.show();
        EXPECT_EQ(list.selectedRow(), 3) << "the list opened without the selected call";
        list.selectCall(3); // as the window's follow-up does, a moment after a selection
        c.change(source, list);
        EXPECT_EQ(list.selectedRow(), c.highlighted);
        EXPECT_EQ(source.selections, c.chosen);
    }
}

TEST(CallListControllerTest, MeanFields)
{
    inspecttest::FakeCallSource source;
    std::vector<CallMeasurements> calls
        = {makeCall(1, 0, 2, 60, 40), makeCall(2, 100, 4, 70, 41), makeCall(3, 200, 6, 80, 45)};
    for (int i = 0; i < 3; ++i) {
        auto& c = calls[size_t(i)];
        c.meanFrequency = 50 + i;
        c.identData = CallMeasurements::Values {{"FMod", float(40 + 2 * i)}};
        c.medianFreq = float(45 + i);
        c.middleFreq = float(60 + 3 * i);
    }
    calls[2].callData.remove("SFreq"); // counts 0
    source.callsModel().setCallMeasures(std::move(calls));
    CallListController list(&source);
    const QStringList expected = {"4.00", "43.33", "42.00", "51.00", "42.00"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.meanField(i)->text(), expected[i]) << i;
    list.lastColumnDisplay()->setCurrentIndex(5);
    EXPECT_EQ(list.meanField(4)->text(), "46.00")
        << "index 5 averages what the rows show: the median";
    list.lastColumnDisplay()->setCurrentIndex(6);
    EXPECT_EQ(list.meanField(4)->text(), "63.00");
    list.switchLastColumn(7);
    EXPECT_EQ(list.meanField(4)->text(), "63.00");
    EXPECT_EQ(list.model()->lastColumn(), 6);

    source.callsModel().setCallMeasures(std::vector<CallMeasurements> {});
    emit source.callsChanged();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.meanField(i)->text(), "---") << i;
}

// Holds the jobs of every window while it lives; their turn comes when the test says.
struct HeldJobs {
    HeldJobs() { DocumentJobs::holdNewJobs(true); }
    ~HeldJobs() { DocumentJobs::holdNewJobs(false); }
};

// What the rows and the numbers of a call list show.
struct Shown {
    std::vector<std::pair<int, float>> rows; // number and "Start" of each row's call
    QStringList means;
    calllist::Histogram histogram;
    std::vector<QPointF> dots; // the XY graph's values
    bool operator==(const Shown&) const = default;
};
Shown shown(const CallListController& list)
{
    Shown s;
    for (int row = 0; row < list.model()->rowCount(); ++row)
        s.rows.emplace_back(
            list.model()->call(row)->callNumber, list.model()->call(row)->value(CallValue::Start));
    for (int i = 0; i < 5; ++i)
        s.means << list.meanField(i)->text();
    s.histogram = list.IPIHistoData();
    s.dots = list.xyGraph()->freeze().values;
    return s;
}

// Whether the list came to show its rows and numbers (a long list makes them aside).
bool measured(const CallListController& list)
{
    return QTest::qWaitFor([&] { return !list.isMeasuring(); }, 10000);
}

TEST(CallListControllerTest, RowsOfALongListMadeAsideShowWhatAListOpenedOnTheCallsShows)
{
    // A list long enough to make its rows off the window's thread, one call every 50 ms.
    const int count = int(CallListController::kRowsMadeAside) + 200;
    inspecttest::FakeCallSource source;
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back(makeCall(i + 1, 50.0 * i, 4 + (i % 3), 60 + i % 7, 40));
    source.callsModel().setCallMeasures(std::move(calls));
    CallListController list(&source);
    list.resize(560, 500);
    list.show();
    ASSERT_TRUE(measured(list));
    ASSERT_EQ(list.model()->rowCount(), count);
    testsupport::processQueued();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !list.graphViewController()->isDrawingGraphs(); }, 10000));
    // A cut of the first call (the others move back 50 ms and keep who they are).
    auto cut = [&source](bool first) {
        std::vector<CallMeasurements> kept = *source.callMeasures();
        kept.erase(first ? kept.begin() : kept.end() - 1);
        for (CallMeasurements& c : kept)
            if (first)
                c.set(CallValue::Start, c.value(CallValue::Start) - 50);
        source.callsModel().setCallMeasures(std::move(kept));
        emit source.callsChanged();
    };
    {
        HeldJobs held;
        cut(true);
        ASSERT_TRUE(list.isMakingRows()) << "the rows were not made aside";
        ASSERT_EQ(list.model()->rowCount(), count) << "the rows before stay meanwhile";
        // A click on the row of call 3 (made before the cut) chooses call 3, now the second.
        QListView* view = list.callViewController();
        view->scrollToTop();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
            view->visualRect(list.model()->index(2)).center() + QPoint(40, 0));
        ASSERT_FALSE(source.selections.isEmpty()) << "the click chose nothing";
        EXPECT_EQ(source.callMeasures()->at(size_t(source.selections.last())).callNumber, 3);
        // Then a cut of the last call: the rows of the first cut are overtaken.
        cut(false);
        // The newer rows are made first, the older after them: the older are dropped.
        const size_t older = DocumentJobs::heldJobCount() - 2;
        DocumentJobs::startHeldJobsFrom(older + 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list.isMakingRows(); }, 10000));
        DocumentJobs::startHeldJobsFrom(older);
        EXPECT_TRUE(DocumentJobs::sharedPool().waitForDone(10000));
        testsupport::processQueued();
    }
    CallListController idle(&source);
    ASSERT_TRUE(measured(idle));
    EXPECT_EQ(list.model()->rowCount(), count - 2);
    EXPECT_TRUE(shown(list) == shown(idle)) << "the rows differ from a list opened on the calls";
}


TEST(CallListControllerTest, NewCallsOfALongListAreSharedAndTheCallsShownBeforeFreedAside)
{
    const int count = int(CallListController::kRowsMadeAside) + 200;
    inspecttest::FakeCallSource source;
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back(makeCall(i + 1, 50.0 * i, 4 + (i % 3), 60 + i % 7, 40));
    source.callsModel().setCallMeasures(calls);
    CallListController list(&source);
    ASSERT_TRUE(measured(list));
    std::weak_ptr<const std::optional<std::vector<CallMeasurements>>> shownBefore
        = source.callsModel().sharedCallMeasures();
    {
        testsupport::HeldDisposal held;
        // A search again finds the calls but the first.
        calls.erase(calls.begin());
        source.callsModel().setCallMeasures(calls);
        emit source.callsChanged();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list.isMakingRows(); }, 10000));
        ASSERT_EQ(list.model()->rowCount(), count - 1);
        for (int row : {0, count / 2, count - 2})
            EXPECT_EQ(list.model()->call(row), source.callsModel().call(row))
                << "row " << row << " shows a copy of the document's call";
        EXPECT_FALSE(shownBefore.expired())
            << "the calls shown before were freed on the window's thread";
        held.release();
        CallsDisposal::shared().waitForDone();
    }
    EXPECT_TRUE(shownBefore.expired()) << "the calls shown before were kept";
    // What the user sees: the rows and numbers of a list opened on the new calls.
    CallListController idle(&source);
    ASSERT_TRUE(measured(idle));
    EXPECT_TRUE(shown(list) == shown(idle)) << "the rows differ from a list opened on the calls";
}

// A list long enough to work out its numbers aside: `count` calls `spacingMs` apart whose values
// alternate between two, so that each mean lies half-way between them.
struct Alternating {
    double spacingMs;
    double size[2], sFreq[2], eFreq[2], median[2], middle[2];
    float meanFrequency;
};
std::vector<CallMeasurements> alternating(int count, const Alternating& a)
{
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i) {
        const int k = i % 2;
        CallMeasurements c = makeCall(i + 1, a.spacingMs * i, a.size[k], a.sFreq[k], a.eFreq[k]);
        c.meanFrequency = a.meanFrequency;
        c.medianFreq = float(a.median[k]);
        c.middleFreq = float(a.middle[k]);
        calls.push_back(std::move(c));
    }
    return calls;
}
const Alternating kBefore {50, {2, 4}, {60, 80}, {40, 40}, {44, 46}, {60, 64}, 50};
const Alternating kAfter {30, {6, 8}, {90, 100}, {30, 50}, {47, 49}, {70, 74}, 55};

// The five mean fields, one space between them.
std::string meanTexts(const CallListController& list)
{
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts << list.meanField(i)->text();
    return texts.join(QLatin1Char(' ')).toStdString();
}

// The pop-ups of `list` as a user sets them: the middle frequency in the last column and on the x
// axis, the end frequency on the y axis, bins of 20 ms.
void chooseOtherNumbers(CallListController& list)
{
    list.lastColumnDisplay()->setCurrentIndex(6);
    list.xAxisPopup()->setCurrentIndex(3);
    list.yAxisPopup()->setCurrentIndex(2);
    list.binWidthPopup()->setCurrentIndex(2);
}

// What a list of kAfter's calls shows with chooseOtherNumbers' choices, worked out by hand:
// the means half-way between each pair, every interval of 30 ms in bin 1 of 20 ms, the ranges up
// to the largest middle and end frequency.
void expectOtherNumbersOfTheCallsAfter(const CallListController& list, int count)
{
    EXPECT_EQ(meanTexts(list), "7.00 95.00 40.00 55.00 72.00");
    calllist::Histogram bins {};
    bins[1] = count - 1;
    EXPECT_EQ(list.IPIHistoData(), bins);
    EXPECT_EQ(list.barGraphViewController()->xAxisFormatter()(5), "100");
    EXPECT_EQ(list.graphViewController()->xRange(), (AxisRange {0, 74}));
    EXPECT_EQ(list.graphViewController()->yRange(), (AxisRange {0, 50}));
    EXPECT_EQ(list.graphViewController()->xAxisLabel(),
        std::optional(QStringLiteral("Middle frequency (kHz)")));
    EXPECT_EQ(list.graphViewController()->yAxisLabel(),
        std::optional(QStringLiteral("End frequency (kHz)")));
    const std::vector<QPointF> dots = list.xyGraph()->freeze().values;
    ASSERT_EQ(dots.size(), size_t(count));
    for (int i : {0, 1, count - 1})
        EXPECT_EQ(dots[size_t(i)], (i % 2 ? QPointF(74, 50) : QPointF(70, 30))) << "dot " << i;
}

TEST(CallListControllerTest, ChoicesMadeWhileTheRowsOfALongListAreMadeCountWhenTheyAreShown)
{
    const int count = int(CallListController::kRowsMadeAside) + 200;
    const int newCount = count - 50;
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(alternating(count, kBefore));
    CallListController list(&source);
    ASSERT_TRUE(measured(list));
    ASSERT_EQ(meanTexts(list), "3.00 70.00 40.00 50.00 0.00");
    {
        HeldJobs held;
        // Other calls arrive; their rows are made aside.
        source.callsModel().setCallMeasures(alternating(newCount, kAfter));
        emit source.callsChanged();
        ASSERT_TRUE(list.isMakingRows());
        chooseOtherNumbers(list);
        // Meanwhile the rows, the numbers and the dots are all of the calls before.
        EXPECT_EQ(list.model()->rowCount(), count);
        EXPECT_EQ(meanTexts(list), "3.00 70.00 40.00 50.00 0.00");
        EXPECT_EQ(list.xyGraph()->freeze().values.size(), size_t(count))
            << "the graph shows other calls than the rows";
    }
    ASSERT_TRUE(measured(list));
    EXPECT_EQ(list.model()->rowCount(), newCount);
    expectOtherNumbersOfTheCallsAfter(list, newCount);
}

TEST(CallListControllerTest, ChoicesOfALongListShownAreWorkedOutAsideAndShownTogether)
{
    const int count = int(CallListController::kRowsMadeAside) + 200;
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(alternating(count, kAfter));
    CallListController list(&source);
    ASSERT_TRUE(measured(list));
    {
        HeldJobs held;
        chooseOtherNumbers(list);
        ASSERT_TRUE(list.isMeasuring()) << "the numbers were worked out on the window's thread";
        EXPECT_FALSE(list.isMakingRows());
        EXPECT_EQ(meanTexts(list), "7.00 95.00 40.00 55.00 0.00");
        // Other calls arrive meanwhile: their rows come with the numbers of the choices made.
        source.callsModel().setCallMeasures(alternating(count - 2, kAfter));
        emit source.callsChanged();
        ASSERT_TRUE(list.isMakingRows());
    }
    ASSERT_TRUE(measured(list));
    EXPECT_EQ(list.model()->rowCount(), count - 2);
    expectOtherNumbersOfTheCallsAfter(list, count - 2);
}

TEST(CallListControllerTest, Picture)
{
    inspecttest::FakeCallSource source;
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < 30; ++i) {
        CallMeasurements c = makeCall(
            i + 1, 40 + i * (85 + (i % 4) * 10), 3 + (i % 5) * 0.7, 70 + i % 6, 42 + i % 3);
        c.callType = 1 + i % 3;
        c.species = i % 2 ? QStringLiteral("Pip pip") : QStringLiteral("Pip nat");
        c.identData = CallMeasurements::Values {{"FMod", float(44 + i % 3)}};
        calls.push_back(std::move(c));
    }
    source.callsModel().setCallMeasures(std::move(calls));
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("settings.plist")));
    settings.setValue(keyString(DefaultsKey::CallListColored), true);
    CallListPopover popover(&source, &settings);
    popover.detach();
    popover.resize(600, 520);
    popover.show();
    popover.controller()->selectCall(2);
    popover.controller()->model()->toggleHeight(2);
    testsupport::processQueued();
    inspecttest::saveScreenshot(popover.grab().toImage(), "call-list.png");
    popover.controller()->tabs()->setCurrentIndex(2);
    testsupport::processQueued();
    inspecttest::saveScreenshot(popover.grab().toImage(), "call-list-ipi.png");
    EXPECT_TRUE(popover.isDetached());
}

} // namespace
