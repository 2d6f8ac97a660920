// The call strip: labels and scales, where calls are drawn, stepping, lifting and deleting.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "framework/core/DocumentJobs.h"
#include "inspect/QZCallOverview.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using inspecttest::makeCall;

namespace {

// At 600 by 150 pixels one kHz is one pixel, and on the 12 ms scale one ms is 50 pixels. The
// constructor waits for the dots, so a test starts on a finished strip; it uses EXPECT because a
// fatal assertion cannot be used in a constructor.
struct Strip {
    inspecttest::FakeCallSource source;
    QZCallOverview strip;
    explicit Strip(std::vector<CallMeasurements> calls)
    {
        source.callsModel().setCallMeasures(std::move(calls));
        strip.resize(600, 150);
        strip.show();
        strip.setSource(&source);
        // The dots of every call arrive from their own thread.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !strip.isDrawingCalls(); }, 10000));
    }
};

TEST(QZCallOverviewTest, DotsDrawnAsideShowTheCallsAsAStripOpenedOnThem)
{
    auto calls = [](double sFreq) {
        std::vector<CallMeasurements> list;
        for (int i = 0; i < 40; ++i)
            list.push_back(makeCall(i + 1, 20.0 * i, 2 + i % 5, sFreq + i % 9, 35 + i % 4));
        return list;
    };
    Strip drawn(calls(50));
    {
        // From here new drawing jobs are held back, so the test alone decides in which order they
        // run.
        DocumentJobs::holdNewJobs(true);
        // Two changes of the calls while their dots are drawn; the first drawing ends last.
        for (const double sFreq : {70.0, 95.0}) {
            drawn.source.callsModel().setCallMeasures(calls(sFreq));
            drawn.strip.rebuildCallLayers();
        }
        EXPECT_TRUE(drawn.strip.isDrawingCalls()) << "the dots were not drawn aside";
        // Other jobs may be held as well, so the two drawings are found from the end of the queue.
        // Starting from older + 1 runs only the newer one, and the strip must already count as
        // finished although the older is still waiting.
        const size_t older = DocumentJobs::heldJobCount() - 2;
        DocumentJobs::startHeldJobsFrom(older + 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !drawn.strip.isDrawingCalls(); }, 10000));
        DocumentJobs::startHeldJobsFrom(older);
        DocumentJobs::holdNewJobs(false);
        // The late drawing has to end and its queued result has to reach the strip before the
        // pictures are compared; otherwise a strip that took over stale dots would still pass.
        EXPECT_TRUE(DocumentJobs::sharedPool().waitForDone(10000));
        testsupport::processQueued();
    }
    Strip now(calls(95));
    EXPECT_EQ(drawn.strip.grab().toImage(), now.strip.grab().toImage());
    // A control: if the calls of 70 and 95 kHz looked alike, the equality above would prove
    // nothing.
    Strip before(calls(70));
    EXPECT_NE(drawn.strip.grab().toImage(), before.strip.grab().toImage())
        << "the calls show no difference";
}

TEST(QZCallOverviewTest, FrequencyLabelsFollowTheStep)
{
    Strip s({makeCall(1, 0, 3, 60, 40)});
    struct Case {
        int step;
        std::vector<int> labels;
    };
    // A step of 0 is replaced by 15. With 20 the labels run on to 160, above the 150 kHz at the
    // top edge.
    for (const Case& c : {Case{15, {15, 30, 45, 60, 75, 90, 105, 120, 135, 150}},
             Case{20, {20, 40, 60, 80, 100, 120, 140, 160}}, Case{0, {15, 30, 45, 60, 75, 90, 105, 120, 135, 150}}}) {
        s.strip.setFrequencyStep(c.step);
        std::vector<int> labels;
        for (const auto& [f, y] : s.strip.frequencyLabels())
            labels.push_back(f);
        EXPECT_EQ(labels, c.labels) << c.step;
    }
    s.strip.setFrequencyStep(15);
    EXPECT_DOUBLE_EQ(s.strip.frequencyLabels().back().second, 150.0) << "the last on the top edge";
}

TEST(QZCallOverviewTest, CallsEndAlignedOnOneTimeScale)
{
    Strip s({makeCall(1, 0, 3.2, 60, 40), makeCall(2, 10, 7.9, 80, 45)});
    EXPECT_EQ(s.strip.msMax(), 12);
    // Dots come as start, end, then the curve. The ends are aligned at 10 ms, so the starts lie at
    // 10 - 3.2 = 6.8 and 10 - 7.9 = 2.1 ms.
    const auto shortDots = callstrip::callDots((*s.source.callMeasures())[0], 12);
    const auto longDots = callstrip::callDots((*s.source.callMeasures())[1], 12);
    ASSERT_TRUE(shortDots && longDots);
    EXPECT_NEAR((*shortDots)[0].x(), 6.8, 1e-6);
    EXPECT_NEAR((*longDots)[0].x(), 2.1, 1e-6);
    EXPECT_NEAR((*shortDots)[1].x(), 10, 1e-6);
    EXPECT_NEAR((*longDots)[1].x(), 10, 1e-6);
    EXPECT_NEAR((*longDots)[2].x(), 2.2, 1e-6) << "Freq1 lies 0.1 ms after the start";
    QStringList texts;
    for (const auto& [text, x] : s.strip.timeLabels())
        texts << text;
    EXPECT_EQ(texts, QStringList({"0.0", "2.5", "5.0", "7.5", "10.0"}));
    EXPECT_DOUBLE_EQ(s.strip.timeLabels()[4].second, 10 * 600 / 12.0);

    // In pixels: the short call's start dot at 6.8 ms, 60 kHz.
    QImage image = s.strip.grab().toImage();
    // 6.8 ms at 50 pixels each gives x 340; 60 kHz counted from the bottom gives y 90.
    const int x = int(6.8 * 600 / 12), y = 150 - int(60 * 150 / 150.0);
    EXPECT_TRUE(inspecttest::paintedUp(image.copy(x - 2, y - 2, 5, 5)).isValid());
    EXPECT_EQ(image.pixelColor(x, y - 1).red(), 255);
}

TEST(QZCallOverviewTest, CallsWithoutPointsOrValues)
{
    CallMeasurements noSize = makeCall(3, 0, 2, 60, 40);
    noSize.callData.remove("Size");
    EXPECT_FALSE(callstrip::callDots(noSize, 12));
    // Without curve points the two end dots remain, while the missing size above yields no dots at
    // all.
    const auto ends = callstrip::callDots(makeCall(1, 0, 3, 60, 40, false), 12);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->size(), 2u) << "start and end only";
    Strip s({noSize, makeCall(2, 0, 3, 60, 40)});
    EXPECT_EQ(s.strip.msMax(), 7) << "the call without a size counts as 0";

    // An empty list keeps the scale; no list changes nothing.
    s.source.callsModel().setCallMeasures(std::vector<CallMeasurements>{});
    s.strip.rebuildCallLayers();
    EXPECT_EQ(s.strip.msMax(), 7);
    s.source.callsModel().setCallMeasures(std::nullopt);
    s.strip.rebuildCallLayers();
    EXPECT_EQ(s.strip.msMax(), 7);
}

TEST(QZCallOverviewTest, StepsLiftAndDelete)
{
    // Numbers other than 1 … n: lifting goes by list position.
    Strip s({makeCall(7, 0, 3, 60, 40), makeCall(9, 20, 4, 70, 40), makeCall(12, 40, 5, 80, 40)});
    QSignalSpy chosen(&s.strip, &QZCallOverview::selectedCallChosen);
    // A step goes from the document's selected call, which follows the step as in the inspector.
    QObject::connect(&s.strip, &QZCallOverview::selectedCallChosen, &s.source,
        [&s](int index) { s.source.setSelectedCall(index); });
    EXPECT_EQ(s.strip.selectedCall(), -1);
    QTest::keyClick(&s.strip, Qt::Key_Tab);
    EXPECT_EQ(s.strip.selectedCall(), 0) << "Tab from none selects the first";
    EXPECT_EQ(s.strip.liftedCall(), 0);
    const int renders = s.strip.baseRenderCount();
    QTest::keyClick(&s.strip, Qt::Key_Tab);
    QTest::keyClick(&s.strip, Qt::Key_Tab);
    EXPECT_EQ(s.strip.liftedCall(), 2);
    EXPECT_EQ(s.strip.baseRenderCount(), renders) << "a step redraws only the lifted call";
    QTest::keyClick(&s.strip, Qt::Key_Tab);
    EXPECT_EQ(s.strip.selectedCall(), 2) << "Tab at the last call";
    // The Tab at the last call must not emit: three steps, three signals.
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen.last().at(0).toInt(), 2);

    // Both sides are set, because a step reads the source's selection, not the strip's. Neither
    // this nor the blocked Shift-Tab may emit, so the count stays at three.
    s.strip.setSelectedCall(0);
    s.source.setSelectedCall(0);
    QTest::keyClick(&s.strip, Qt::Key_Backtab);
    EXPECT_EQ(s.strip.selectedCall(), 0) << "Shift-Tab at the first call";
    EXPECT_EQ(chosen.size(), 3);

    // Delete asks the document once; the strip's selection stays inside the shorter list.
    s.strip.setSelectedCall(2);
    s.source.callsModel().setSelectedCall(2);
    // The deletion changes the source's list, and this link makes the strip rebuild. Index 2 no
    // longer exists among the two calls left, so the selection is pulled back to 1.
    QObject::connect(&s.source, &SoundDocumentModels::callsChanged, &s.strip, &QZCallOverview::rebuildCallLayers);
    QTest::keyClick(&s.strip, Qt::Key_Delete);
    EXPECT_EQ(s.source.deletions, 1);
    EXPECT_EQ(s.strip.selectedCall(), 1);
    EXPECT_EQ(s.strip.liftedCall(), -1) << "rebuilding lifts nothing";
}

} // namespace
