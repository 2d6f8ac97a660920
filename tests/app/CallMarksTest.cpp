// The call marks of the sonagram strip: exact positions far into long recordings, call colours
// worked out once per change of the calls, and a kept picture that plain mouse moves do not paint
// again.

#include "FakeOverviewDocument.h"

#include "app/core/CallMarkers.h"
#include "app/core/SoundCallsModel.h"
#include "app/overview/QZSonaOverview.h"
#include "framework/OverviewLayer.h"
#include "framework/OverviewScrollArea.h"
#include "framework/core/DocumentJobs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

CallMeasurements callAt(
    int number, float startSample, float sizeSample, std::optional<int> type, float time1Ms = 0)
{
    CallMeasurements::Values v;
    v[QStringLiteral("Startsample")] = startSample;
    v[QStringLiteral("Sizesample")] = sizeSample;
    v[QStringLiteral("SFreq")] = 80;
    v[QStringLiteral("EFreq")] = 40;
    if (time1Ms > 0) {
        v[QStringLiteral("Time1")] = time1Ms;
        v[QStringLiteral("Freq1")] = 60;
    }
    CallMeasurements c(v, number, QString(), 0, 0, std::nullopt);
    c.callType = type;
    return c;
}

void moveMouse(QWidget* w, const QPointF& pos)
{
    QMouseEvent event(
        QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// One call's five points from `sample` on, sweeping down from 60 kHz.
std::shared_ptr<OverviewCallMarks> marksOfOneCallAt(double sample)
{
    auto marks = std::make_shared<OverviewCallMarks>();
    for (int j = 0; j < 5; ++j) {
        marks->callSamplesArray.push_back(sample + j * 400);
        marks->callFreqsArray.push_back(60.0f - 4.0f * float(j));
    }
    return marks;
}

// Turns the event loop until `done` holds (a failsafe ends it against a job that never ends).
bool turnUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer failsafe(60000);
    while (!done() && !failsafe.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Holds every job started meanwhile at the gate; lets the kept ones go at the end.
struct HeldJobs {
    HeldJobs() { DocumentJobs::holdNewJobs(true); }
    ~HeldJobs() { DocumentJobs::holdNewJobs(false); }
};

} // namespace

TEST(CallMarks, PositionsStayExactPastWhatAFloatHolds)
{
    // 500 kHz: a curve point 0.002 ms after the start lies 1 sample later.
    struct Case {
        float start;
        float timeMs;
        double expected;
    };
    const Case cases[] = {
        {16777216.0f, 0.002f, 16777217.0}, // 2^24 + 1, the first sample a float cannot hold
        {300000000.0f, 0.5f, 300000250.0}, // 10 min into a recording
        {1000.0f, 0.5f, 1250.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto markers = callmarkers::build({callAt(1, c.start, 5000, 2, c.timeMs)}, 500000, 1);
        ASSERT_EQ(markers.samples.size(), 3u);
        EXPECT_EQ(markers.samples[0], double(c.start));
        EXPECT_NEAR(markers.samples[1], c.expected, 0.01);
        EXPECT_EQ(markers.samples[2], double(c.start) + 5000);
    }
}

TEST(CallMarks, EachPointCarriesTheTypeOfTheFirstCallByNumberThatHoldsIt)
{
    SoundCallsModel calls;
    // Call 2 overlaps call 1 and is listed first; call 3 is untyped; a point lies between calls.
    calls.setCallMeasures(std::vector<CallMeasurements> {
        callAt(2, 1500, 1000, 1), callAt(1, 1000, 1000, 3), callAt(3, 5000, 100, std::nullopt)});
    calls.setMarks(std::vector<double> {1000, 1600, 2400, 3000, 5050},
        std::vector<float> {80, 70, 60, 50, 40});
    ASSERT_TRUE(calls.callMarks());
    EXPECT_EQ(calls.callMarks()->callTypes, (std::vector<int> {3, 3, 1, 0, 0}));
    EXPECT_EQ(calls.callTypeAtSample(1600), 3);
    EXPECT_EQ(calls.callTypeAtSample(2400), 1);
    EXPECT_EQ(calls.callTypeAtSample(2500), std::nullopt) << "the end is excluded";
    EXPECT_EQ(calls.callTypeAtSample(999), std::nullopt);

    // New calls under the same marks give the marks new types.
    calls.setCallMeasures(std::vector<CallMeasurements> {callAt(1, 0, 10000, 2)});
    EXPECT_EQ(calls.callMarks()->callTypes, (std::vector<int> {2, 2, 2, 2, 2}));
}

TEST(CallMarks, AKeptPictureIsPaintedAgainOnlyWhenMarkedOrMoved)
{
    auto layer = OverviewLayer::create();
    layer->setFrame(QRectF(0, 0, 100, 50));
    layer->setKeepsPicture(true);
    layer->setPaintCallback(
        [](QPainter& p, const OverviewLayer&) { p.fillRect(QRectF(10, 10, 5, 5), Qt::red); });
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    auto render = [&](double dx, const QRect& clip) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setClipRect(clip);
        p.translate(dx, 50);
        p.scale(1, -1);
        layer->render(p);
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        double dx;
        QRect clip;
        int paints;
    };
    const Step steps[] = {
        {"first", [] {}, 0, QRect(0, 0, 100, 50), 1},
        {"a stripe elsewhere", [] {}, 0, QRect(50, 0, 2, 50), 1},
        {"marked", [&] { layer->setNeedsDisplay(); }, 0, QRect(50, 0, 2, 50), 2},
        {"scrolled", [] {}, -3, QRect(0, 0, 100, 50), 3},
        {"resized", [&] { layer->setFrame(QRectF(0, 0, 120, 50)); }, -3, QRect(0, 0, 100, 50), 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        render(s.dx, s.clip);
        EXPECT_EQ(layer->paintCount(), s.paints);
    }
    // The kept picture is what the callback draws: red at (10 + dx, 50 − 15 … 50 − 10).
    render(0, QRect(0, 0, 100, 50));
    EXPECT_EQ(image.pixelColor(12, 37), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(30, 37), QColor(Qt::white));
}

TEST(CallMarks, MarksSitOnTheirSamplesAtEveryZoomAndHoverLeavesThemAlone)
{
    // 10 minutes at 500 kHz, a call every 100 ms near the end, the strip zoomed 256 times.
    constexpr int64_t count = 300000000;
    apptest::FakeDocument doc;
    doc.info = OverviewSoundInfo {count, 500000, 1};
    doc.marks = std::make_shared<OverviewCallMarks>();
    for (int k = 0; k < 20; ++k) {
        const int64_t start = count - 1000000 + int64_t(k) * 50000 + 37;
        doc.calls.push_back({start, 2500, 2});
        // Three points 1 sample apart: above 1 000 000 visible samples every second is drawn.
        for (int j = 0; j < 3; ++j) {
            doc.marks->callSamplesArray.push_back(double(start + j));
            doc.marks->callFreqsArray.push_back(50);
        }
    }
    SoundOverviewPanel panel;
    apptest::showPanel(panel, doc, QSize(1000, 400), 250);
    const double W = 1000.0 * 256;
    doc.zoom = 256;
    panel.setStripWidth(W);
    panel.waveScrollArea()->horizontalScrollBar()->setValue(int(W) - 1000);
    QCoreApplication::processEvents();
    QZSonaOverview* sona = panel.sonaOverview();
    panel.sonaOverviewController()->redrawCalls();
    const QImage shot = apptest::grabWithCallMarks(panel);
    const double H = sona->frameHeight();
    const int row = int(std::lround(H - 50 * H / 250.0)) - 1;
    const double scroll = sona->visibleRect().x();
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const double x = W * (double(doc.calls[size_t(k)].start) / double(count)) - scroll;
        bool marked = false;
        for (int dx = -1; dx <= 1 && !marked; ++dx)
            for (int dy = -1; dy <= 1 && !marked; ++dy)
                marked = shot.pixelColor(int(std::lround(x)) + dx, row + dy).saturation() > 100;
        EXPECT_TRUE(marked) << "no mark at x " << x;
    }

    // Mouse moves repaint the cursor line's stripe, not the marks or the axis.
    const auto& overlay = panel.sonaOverviewController()->callOverlay();
    const auto& axis = panel.sonaOverviewController()->frequencyAxis();
    sona->repaint();
    const int overlayPaints = overlay->paintCount();
    const int axisPaints = axis->paintCount();
    for (int x = 100; x < 600; x += 50) {
        moveMouse(sona, QPointF(x, 60));
        sona->repaint(QRect(x - 3, 0, 6, sona->height()));
    }
    EXPECT_EQ(overlay->paintCount(), overlayPaints);
    EXPECT_EQ(axis->paintCount(), axisPaints);
}

TEST(CallMarks, CallsChangedWhileTheirMarksAreDrawnShowOnlyTheNewCalls)
{
    // A call at 0.2 s replaced by one at 1.2 s while the job drawing the first call's marks is
    // held. The reference: a strip that only ever showed the second call.
    constexpr int64_t count = 1000000;
    const auto oldMarks = marksOfOneCallAt(100000);
    const auto newMarks = marksOfOneCallAt(600000);
    const QSize size(1000, 400);
    QImage expected;
    {
        apptest::FakeDocument idle;
        idle.info = OverviewSoundInfo {count, 500000, 1};
        idle.marks = newMarks;
        idle.calls = {{600000, 2000, std::nullopt}};
        SoundOverviewPanel panel;
        apptest::showPanel(panel, idle, size, 250);
        expected = apptest::grabWithCallMarks(panel);
    }
    // The reference shows a mark at the new call and none at the old one.
    const auto marked = [](const QImage& image, int x0) {
        for (int x = x0 - 2; x < x0 + 4; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y).saturation() > 100)
                    return true;
        return false;
    };
    ASSERT_TRUE(marked(expected, 600));
    ASSERT_FALSE(marked(expected, 100));

    struct Order {
        const char* name;
        // Whether the strip hears of the change (and is painted) before the held job goes on;
        // otherwise the job's picture of the old calls arrives first.
        bool toldBeforeRelease;
    };
    const Order orders[] = {
        {"told and painted before the first drawing ends", true},
        {"the first drawing ends before the strip is told", false},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        apptest::FakeDocument doc;
        doc.info = OverviewSoundInfo {count, 500000, 1};
        doc.marks = oldMarks;
        doc.calls = {{100000, 2000, std::nullopt}};
        SoundOverviewPanel panel;
        QZSonaOverviewController* controller = panel.sonaOverviewController();
        {
            HeldJobs held;
            apptest::showPanel(panel, doc, size, 250);
            panel.sonaOverview()->grab();
            ASSERT_TRUE(controller->isDrawingCallMarks());
            const size_t first = DocumentJobs::heldJobCount() - 1;
            doc.marks = newMarks;
            doc.calls = {{600000, 2000, std::nullopt}};
            if (order.toldBeforeRelease) {
                controller->redrawCalls();
                panel.sonaOverview()->grab();
            }
            // The first drawing goes on alone.
            DocumentJobs::startHeldJobsFrom(first);
            if (!order.toldBeforeRelease) {
                // Its picture of the old calls is handed over and has the strip painted (which
                // may start, and hold, a drawing of what the document holds now); then the strip
                // hears of the change.
                ASSERT_TRUE(turnUntil([&] {
                    return !controller->isDrawingCallMarks()
                        || DocumentJobs::heldJobCount() > first;
                }));
                panel.sonaOverview()->grab();
                controller->redrawCalls();
            }
            panel.sonaOverview()->grab();
        }
        ASSERT_TRUE(turnUntil([&] { return !controller->isDrawingCallMarks(); }));
        QCoreApplication::processEvents();
        const QImage shown = panel.sonaOverview()->grab().toImage();
        EXPECT_TRUE(shown == expected);
        EXPECT_TRUE(marked(shown, 600));
        EXPECT_FALSE(marked(shown, 100));
    }
}
