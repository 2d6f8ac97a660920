// The call tile: time scale, frequency lines, the sonagram's range and placement, marks and buttons.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "inspect/QZCallDetailView.h"
#include "sound/SonagramSettings.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using inspecttest::makeCall;

namespace {

TEST(QZCallDetailViewTest, TimeScaleByDuration)
{
    struct Case {
        double size, msMax;
    };
    for (const Case& c : {Case{5.99, 9}, Case{6.0, 13}, Case{9.99, 13}, Case{10.0, 25}, Case{-1, 25}, Case{NAN, 25}})
        EXPECT_EQ(calltile::msMaxFor(c.size), c.msMax) << c.size;
}

// The step asked for is not always the one drawn: at 50 kHz a step of 15 becomes 10, and at 100
// kHz a step of 21 becomes 20. The last line may pass the top of the axis, as 105 does at 100 kHz.
TEST(QZCallDetailViewTest, LabelsAndGridFollowOneStep)
{
    struct Case {
        double maxFreq;
        int step;
        std::vector<int> lines;
    };
    for (const Case& c : {Case{50, 15, {10, 20, 30, 40, 50}}, Case{100, 15, {15, 30, 45, 60, 75, 90, 105}},
             Case{100, 21, {20, 40, 60, 80, 100}}, Case{150, 15, {15, 30, 45, 60, 75, 90, 105, 120, 135, 150}}})
        EXPECT_EQ(calltile::frequencyLines(c.maxFreq, c.step), c.lines) << c.maxFreq << " " << c.step;
}

TEST(QZCallDetailViewTest, SonagramRangeIsClippedToTheSound)
{
    // The call starts 1000 samples in, but the range wants 1375 samples of lead, so the start
    // would be -375 and is held at 0.
    const CallMeasurements early = makeCall(1, 2, 4, 60, 40);  // sample 1000, 2000 samples
    const auto r = calltile::sonagramRange(early, 9, 500000, 1000000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, 0);
    EXPECT_EQ(r->length, 7000);
    // An overlap of 0.9921875 of a 1024-sample window leaves a hop of 8 samples; the 25 ms scale
    // further down takes 0.978515625, a hop of 22.
    EXPECT_FLOAT_EQ(r->overlap, 0.9921875f);
    const CallMeasurements late = makeCall(1, 1990, 4, 60, 40);  // sample 995000
    const auto cut = calltile::sonagramRange(late, 9, 500000, 1000000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->start, 995000 - 1375);
    EXPECT_EQ(cut->start + cut->length, 1000000) << "cut at the last sample";
    EXPECT_FALSE(calltile::sonagramRange(early, 9, 384000, 1000000)) << "other rates";
    CallMeasurements noSamples = early;
    noSamples.callData.remove("Startsample");
    EXPECT_FALSE(calltile::sonagramRange(noSamples, 9, 500000, 1000000));
    EXPECT_FALSE(calltile::sonagramRange(makeCall(1, 3000, 4, 60, 40), 9, 500000, 1000000)) << "beyond the end";
    EXPECT_FLOAT_EQ(calltile::sonagramRange(early, 25, 500000, 1000000)->overlap, 0.978515625f);
}

TEST(QZCallDetailViewTest, SonagramRowsMeetTheFrequencyAxis)
{
    // A 40 kHz tone: its loudest sonagram row must sit at the tile's 40 kHz height.
    const double sr = 500000;
    auto samples = testsupport::sine(40000, sr, 50000, 0.5f);
    SoundContainer sound(std::move(samples), sr);
    const QImage grey = sound.rangeSonagram(0, 7000, 1024, 6, false, 0.9921875f, SonagramSettings {});
    ASSERT_FALSE(grey.isNull());
    const QImage g = grey.convertToFormat(QImage::Format_Grayscale8);
    const int column = g.width() / 2;
    int loudest = 0;
    int extreme = g.pixelColor(column, 0).value();
    // The last row is the highest frequency, far from the tone, so it shows the background: a
    // bright one means that loud cells are dark. The search thus works with either colouring.
    const bool darkIsLoud = g.pixelColor(column, g.height() - 1).value() > 128;
    for (int row = 0; row < g.height(); ++row) {
        const int v = g.pixelColor(column, row).value();
        if (darkIsLoud ? v < extreme : v > extreme) {
            extreme = v;
            loudest = row;
        }
    }
    const calltile::SonagramRange range {0, 7000, 0.9921875f};
    // Each segment comes with a tile height: segment 2 spans 150 kHz, so at 450 pixels the tone
    // must lie 40 · 450 / 150 = 120 pixels up, give or take two.
    for (const auto& [segment, height] : {std::pair{0, 300.0}, {1, 217.0}, {2, 450.0}}) {
        const double maxFreq = calltile::maxFrequencyFor(segment);
        const QRectF rect = calltile::sonagramRect(g.size(), QSizeF(400, height), 9, maxFreq, 500000, range, 1375);
        const double rowY = (loudest + 0.5) * rect.height() / g.height();
        EXPECT_NEAR(rowY, 40 * height / maxFreq, 2.0) << segment << " " << height;
    }
    // Columns meet the time axis: the call's start (sample 1375) lies at 2 ms, the window centre of
    // column c at (c · 8 + 512) samples from the range's start.
    const QRectF rect = calltile::sonagramRect(QSize(100, 512), QSizeF(450, 300), 9, 100, 500000, range, 1375);
    const double sx = 450 / 9.0;
    // Column 10 has its centre at sample 592 of the range, 783 before the call's start, which is
    // 0.434 ms on the axis or 21.7 pixels at 50 pixels per ms.
    const double columnCentre = rect.x() + (10 + 0.5) * rect.width() / 100;
    EXPECT_NEAR(columnCentre, (2 + (10 * 8 + 512 - 1375) / 500.0) * sx, 0.01);
    EXPECT_NEAR(rect.width(), 100 * 8 / 500.0 * sx, 1e-9);
}

// A tile of 400 by 300 pixels with a 100 kHz axis, on which the tests base their pixel sums. The
// source is declared first so that it outlives the tile, and it gets its calls and a 0.1 s tone
// before the tile is attached to it.
struct Tile {
    inspecttest::FakeCallSource source;
    QZCallDetailView tile;
    explicit Tile(std::vector<CallMeasurements> calls, double samplerate = 500000)
    {
        source.callsModel().setCallMeasures(std::move(calls));
        source.soundModel().setSound(SoundContainer(testsupport::sine(40000, samplerate, int64_t(samplerate / 10), 0.5f), samplerate));
        tile.resize(400, 300);
        tile.show();
        tile.setMaxFrequencySegment(1);
        tile.setSource(&source);
    }
};

TEST(QZCallDetailViewTest, KneeCrossAndMyotisCircle)
{
    CallMeasurements call = makeCall(1, 10, 5, 90, 40);
    call.kneePos = 20;  // 2 ms after the start
    call.kneeFreq = 50;
    call.myoPos = 40;
    call.myoFreq = 42;
    Tile t({call});
    t.tile.showSelectedCall(0);
    EXPECT_EQ(t.tile.msMax(), 9);
    // The call starts at 2 ms, so its 5 ms end at 7. The scale still follows the 5 ms: msMaxFor(7)
    // would give 13, not 9.
    EXPECT_DOUBLE_EQ(t.tile.callsize(), 7);
    t.tile.setCallOpacity(0);  // the curve out of the way
    const QImage image = t.tile.grab().toImage();
    const double sx = 400 / 9.0, sy = 300 / 100.0;
    const auto greenAt = [&](double x, double y) {
        const QColor c = image.pixelColor(int(std::lround(x)), int(std::lround(300 - y)));
        return c.green() > 150 && c.red() < 150;
    };
    // Positions count tenths of a millisecond from the call's start, so the knee lies at 4 ms and
    // 50 kHz: about pixel 178, and 150 up.
    const double kx = (2 + 2.0) * sx, ky = 50 * sy;
    EXPECT_TRUE(greenAt(kx + 3, ky)) << "cross arm";
    EXPECT_TRUE(greenAt(kx, ky + 3)) << "cross arm";
    const double mx = (2 + 4.0) * sx, my = 42 * sy;
    EXPECT_TRUE(greenAt(mx + 3, my)) << "circle";
    EXPECT_FALSE(greenAt(mx, my)) << "an open circle";
    // The extras button hides them.
    t.tile.clickAt(t.tile.extraButtonRect().center());
    EXPECT_TRUE(t.tile.areExtrasHidden());
}

TEST(QZCallDetailViewTest, SonagramButtonAndJob)
{
    Tile t({makeCall(1, 20, 4, 60, 40)});
    // Watching starts before the call is shown, so the single signal counted below proves that
    // showing a call and rendering its sonagram do not switch the visibility.
    QSignalSpy shown(&t.tile, &QZCallDetailView::sonagramVisibilityChanged);
    t.tile.showSelectedCall(0);
    ASSERT_TRUE(t.tile.lastSonagramRange());
    EXPECT_EQ(t.tile.lastSonagramRange()->start, 10000 - 1375);
    QTRY_VERIFY_WITH_TIMEOUT(!t.tile.isRenderingSonagram(), 20000);
    EXPECT_FALSE(t.tile.sonagramImage().isNull());
    EXPECT_TRUE(t.tile.isSonagramHidden()) << "rendered while hidden";
    t.tile.clickAt(t.tile.sonaButtonRect().center() + QPointF(6, 6));  // on the picture
    EXPECT_FALSE(t.tile.isSonagramHidden());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0][0].toBool());
    t.tile.clickAt(QPointF(10, 10));
    EXPECT_FALSE(t.tile.isSonagramHidden()) << "elsewhere nothing";
}

TEST(QZCallDetailViewTest, OtherRatesAlertAndKeepTheSonagramHidden)
{
    // Call and sound agree on 384 kHz here, so it is the rate itself that yields no range, and the
    // button answers with an alert instead of showing the picture.
    Tile t({makeCall(1, 20, 4, 60, 40, true, 384000)}, 384000);
    t.tile.showSelectedCall(0);
    EXPECT_FALSE(t.tile.lastSonagramRange());
    t.tile.clickAt(t.tile.sonaButtonRect().center());
    EXPECT_TRUE(t.tile.isSonagramHidden());
    ASSERT_TRUE(t.tile.lastAlert());
    EXPECT_EQ(t.tile.lastAlert()->text(), "Samplerate not supported");
    t.tile.lastAlert()->close();
    // Out of range or without calls: nothing changes.
    t.tile.showSelectedCall(5);
    EXPECT_EQ(t.tile.selectedCall(), 0);
    t.source.callsModel().setCallMeasures(std::nullopt);
    t.tile.showSelectedCall(0);
    t.tile.updateCallSonagram();
}

} // namespace
