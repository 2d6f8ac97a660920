// The overview strips' building blocks that need no window: the layer helper, the envelope, the
// plan of the visible-part render, the selection colouring and the settings struct.

#include "framework/OverviewLayer.h"
#include "app/overview/OverviewSettings.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SelectionColoring.h"
#include "app/overview/VisiblePartRender.h"
#include "app/overview/WaveEnvelope.h"
#include "sound/ColorArchive.h"
#include "sound/ColorMaps.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Renders `root` into a w × h image the way a strip does (bottom-left origin).
QImage renderLayers(const OverviewLayer& root, int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so the fill gives a known white wherever no layer
    // paints. The tests read that white as "nothing drawn here".
    image.fill(Qt::white);
    QPainter p(&image);
    p.setClipRect(0, 0, w, h);
    // The painter applies the last transform to a point first, so y is negated and then moved down
    // by h: y 2 in an image 20 high lands at 18. With the two calls swapped, everything would fall
    // above the image. The clip is set before them and so is in plain image pixels.
    p.translate(0, h);
    p.scale(1, -1);
    root.render(p);
    return image;
}

} // namespace

TEST(OverviewLayer, FramesAreMeasuredFromTheBottomLeft)
{
    auto root = OverviewLayer::create();
    root->setFrame(QRectF(0, 0, 40, 20));
    auto box = OverviewLayer::create();
    box->setFrame(QRectF(10, 2, 5, 3)); // rows 15 … 17 counted from the top
    box->setBackgroundColor(Qt::red);
    root->addSublayer(box);
    const QImage image = renderLayers(*root, 40, 20);
    EXPECT_EQ(image.pixelColor(12, 16), QColor(Qt::red));
    // A box measured from the top would cover rows 2 … 4, so a white row 4 rules that reading out.
    EXPECT_EQ(image.pixelColor(12, 4), QColor(Qt::white));
}

TEST(OverviewLayer, StackingHiddenOpacityAndAnchor)
{
    auto root = OverviewLayer::create();
    root->setFrame(QRectF(0, 0, 10, 10));
    auto top = OverviewLayer::create();
    top->setFrame(root->bounds());
    top->setBackgroundColor(Qt::blue);
    top->setZPosition(1);
    auto bottom = OverviewLayer::create();
    bottom->setFrame(root->bounds());
    bottom->setBackgroundColor(Qt::green);
    root->addSublayer(top); // added first but drawn last: higher z
    root->addSublayer(bottom);
    // Both layers fill the whole root, so the single pixel read shows whichever one was drawn
    // last.
    EXPECT_EQ(renderLayers(*root, 10, 10).pixelColor(5, 5), QColor(Qt::blue));
    top->setHidden(true);
    EXPECT_EQ(renderLayers(*root, 10, 10).pixelColor(5, 5), QColor(Qt::green));
    top->setHidden(false);
    top->setOpacity(0.5);
    const QColor mixed = renderLayers(*root, 10, 10).pixelColor(5, 5);
    // Half of blue's 255 over opaque green leaves 127.5 in each channel; the tolerance of 2
    // absorbs rounding.
    EXPECT_NEAR(mixed.blue(), 128, 2);
    EXPECT_NEAR(mixed.green(), 128, 2);

    // An anchor of (−0.25, −0.25) puts the frame up and right of its position.
    auto readout = OverviewLayer::create();
    readout->setFrame(QRectF(20, 20, 70, 24));
    readout->setAnchorPoint(QPointF(-0.25, -0.25));
    // The frame's origin is the position minus anchor × size, so x is 100 + 0.25 × 70 = 117.5 and
    // y is 50 + 0.25 × 24 = 56. The size is the one given to setFrame before.
    readout->setPosition(QPointF(100, 50));
    EXPECT_DOUBLE_EQ(readout->frame().x(), 117.5);
    EXPECT_DOUBLE_EQ(readout->frame().y(), 56.0);
    EXPECT_EQ(readout->position(), QPointF(100, 50));

    bottom->removeFromSuperlayer();
    EXPECT_EQ(root->sublayers().size(), 1u);
    EXPECT_EQ(bottom->superlayer(), nullptr);
}

TEST(OverviewLayer, FlippedContentsShowTheFirstRowAtTheBottom)
{
    // Four image rows fill a frame four points high, so one image row falls on one output row. The
    // single column is stretched sideways, and the loose limits of 60 and 200 leave room for
    // smoothing.
    QImage image(1, 4, QImage::Format_Grayscale8);
    image.fill(255);
    image.scanLine(0)[0] = 0; // row 0 black (the lowest frequency of a sonagram)
    auto root = OverviewLayer::create();
    root->setFrame(QRectF(0, 0, 4, 4));
    auto layer = OverviewLayer::create();
    layer->setFrame(root->bounds());
    layer->setContents(image);
    root->addSublayer(layer);

    layer->setContentsFlipped(true);
    QImage out = renderLayers(*root, 4, 4);
    EXPECT_LT(out.pixelColor(1, 3).value(), 60); // bottom row dark
    EXPECT_GT(out.pixelColor(1, 0).value(), 200);
    layer->setContentsFlipped(false);
    out = renderLayers(*root, 4, 4);
    EXPECT_LT(out.pixelColor(1, 0).value(), 60); // top row dark
    EXPECT_GT(out.pixelColor(1, 3).value(), 200);
}

TEST(WaveEnvelope, WholeBlocksOnlyAndSignedMaxima)
{
    // A block counts only once a sample follows it, which makes (count − 1) / 50 blocks for a
    // count above zero: 50 samples give none, 51 give one and 101 give two.
    struct Case {
        int64_t count;
        size_t blocks;
    } cases[] = {{0, 0}, {1, 0}, {50, 0}, {51, 1}, {100, 1}, {101, 2}, {150, 2}};
    for (const auto& c : cases) {
        // At least one element is allocated, so that data() points at real storage even for a
        // count of 0.
        std::vector<float> samples(size_t(std::max<int64_t>(c.count, 1)), 0.0f);
        const auto out = waveenvelope::blockMaxima(samples.data(), c.count, 50);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), c.blocks) << c.count;
    }
    // With 101 samples the blocks are 0 … 49 and 50 … 99. The −0.9 at index 60 has the larger
    // magnitude but must not displace the −0.5 around it.
    std::vector<float> samples(101, -0.5f);
    samples[7] = -0.25f; // the largest value, not the largest magnitude
    samples[60] = -0.9f;
    const auto out = waveenvelope::blockMaxima(samples.data(), 101, 50);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_FLOAT_EQ((*out)[0], -0.25f);
    EXPECT_FLOAT_EQ((*out)[1], -0.5f);

    // A cancelled run returns no value at all, which keeps it distinct from the empty but valid
    // result of a sound that is too short.
    std::atomic<bool> cancelled {true};
    EXPECT_FALSE(waveenvelope::blockMaxima(samples.data(), 101, 50, &cancelled).has_value());
}

TEST(WaveEnvelope, DrawStepIsTheSmallestPowerOfTwoReachingAPoint)
{
    // At 0.01 points per value, 64 values span only 0.64 points while 128 span 1.28.
    EXPECT_EQ(QZWaveOverviewController::drawStep(1000.0 / 100000.0), 128);
    EXPECT_EQ(QZWaveOverviewController::drawStep(0.5), 2);
    EXPECT_EQ(QZWaveOverviewController::drawStep(1.0), 1);
    // Values already wider than a point still give step 1, never a fraction or 0.
    EXPECT_EQ(QZWaveOverviewController::drawStep(3.0), 1);
    EXPECT_EQ(QZWaveOverviewController::drawStep(0.25), 4);
}

TEST(VisiblePartRender, WhenAndWhatIsRendered)
{
    // 10 000 points wide, 1 000 visible.
    VisiblePartRequest r {2000, 1000, 10000, 5000000};
    EXPECT_FALSE(visiblepart::plan(r, 8, 256)) << "500 samples per point: overlap below 0.01";

    r = {2000, 1000, 10000, 1000000}; // 100 samples per point
    EXPECT_FALSE(visiblepart::plan(r, 2, 256)) << "zoom factor below 4";
    auto plan = visiblepart::plan(r, 4, defaultValue(DefaultsKey::OverviewSonaFFTSize).toLongLong());
    ASSERT_TRUE(plan);
    // The hop is one point, here 100 samples, so the overlap is 1 − 100 / 256.
    EXPECT_FLOAT_EQ(plan->overlap, 0.609375f);
    EXPECT_EQ(plan->fftSize, 256);
    // 100 samples per point put the visible part at 200 000 … 300 000, and the plan adds 150
    // samples on either side.
    EXPECT_EQ(plan->start, 200000 - 150);
    EXPECT_EQ(plan->length, 100000 + 300);

    r.visibleX = 0; // never before the first sample
    EXPECT_EQ(visiblepart::plan(r, 4, 256)->start, 0);
    // Unclamped, the part would run from 899 850 to 1 000 150, so the margin at the end has to be
    // cut.
    r.visibleX = 9000; // stops at the last sample
    plan = visiblepart::plan(r, 4, 256);
    EXPECT_EQ(plan->start + plan->length, 1000000);

    // 250 samples per point give an overlap of about 0.023 and the zoom factor is 16, so both
    // other conditions hold and the sample count alone decides.
    VisiblePartRequest edge {0, 100, 1000, 250000};
    EXPECT_FALSE(visiblepart::plan(edge, 16, 256)) << "250 000 samples are never rendered sharp";
    edge.sampleCount = 250001;
    EXPECT_TRUE(visiblepart::plan(edge, 16, 256));
    // Samples per point cannot be worked out for a strip without width, so there must be no plan.
    edge.frameWidth = 0;
    EXPECT_FALSE(visiblepart::plan(edge, 16, 256));
}

TEST(SelectionColoring, ToneCurveAndGradient)
{
    // Black lifted by the brightness, then contrast around mid-grey, then gamma 0.6.
    EXPECT_NEAR(
        selectioncoloring::toneCurve(0.0), std::pow((0.32015 - 0.5) * 1.70218 + 0.5, 0.6), 1e-12);
    // Unlimited, the contrast step would give about 1.9 for white, so the curve has to stop at 1.
    EXPECT_DOUBLE_EQ(selectioncoloring::toneCurve(1.0), 1.0);
    // Mid-grey is decoded to linear light (0.214) first.
    EXPECT_NEAR(selectioncoloring::toneCurve(0.5),
        std::pow((0.21404 + 0.32015 - 0.5) * 1.70218 + 0.5, 0.6), 1e-4);
    // One pixel per table entry lets both ends be compared exactly.
    QImage gradient(256, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 256; ++x)
        gradient.setPixel(x, 0, qRgb(x, 0, 255 - x));
    const auto table = selectioncoloring::gradientTable(gradient);
    EXPECT_EQ(table[0], qRgb(0, 0, 255));
    EXPECT_EQ(table[255], qRgb(255, 0, 0));

    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = 255;
    grey.scanLine(0)[1] = 0;
    const QImage out = selectioncoloring::colorize(grey, table);
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 0, 0)); // white maps to the gradient's end
    EXPECT_TRUE(selectioncoloring::colorize(QImage(), table).isNull());

    // With the bright map (light at the start, black at the end) a silent white background goes
    // black and a call of grey 80 lands in the map's first half: it stands out, not near black.
    const auto bright
        = selectioncoloring::gradientTable(colormaps::image(QStringLiteral("SonaBright")));
    grey.scanLine(0)[1] = 80;
    const QImage sel = selectioncoloring::colorize(grey, bright);
    EXPECT_EQ(sel.pixel(0, 0), bright[255]);
    // Grey 80 decodes to about 0.08 in linear light and leaves the tone curve near 0.51, which is
    // around entry 131. The search returns the first entry with that colour.
    const auto at = std::find(bright.begin(), bright.end(), sel.pixel(1, 0));
    ASSERT_NE(at, bright.end());
    EXPECT_LT(at - bright.begin(), 160);
}

TEST(OverviewSettings, ReadOnceFromTheStore)
{
    SettingsStore store(testsupport::sessionTempDir() + QStringLiteral("/overview-settings.plist"));
    store.setValue(SettingsKey::frequencyBandVisible(3), true);
    // The store's keys count bands from 1 and the array counts from 0, so band 3 is read back as
    // frequencyBands[2].
    store.setValue(SettingsKey::frequencyBandStartFreq(3), 40);
    store.setValue(SettingsKey::frequencyBandRangeFreq(3), 10.5);
    store.setValue(
        SettingsKey::frequencyBandColor(3), colorarchive::archive(QColor(0, 0, 255, 128)));
    store.setValue(SettingsKey::frequencyBandVisible(1), true);
    store.setValue(SettingsKey::frequencyBandStartFreq(1), QStringLiteral("18")); // not a number
    store.setValue(SettingsKey::frequencyBandColor(1), QByteArray("garbage"));
    store.setValue(keyString(DefaultsKey::OSZI_STYLE), 0);
    store.setValue(keyString(DefaultsKey::MainWaveThreshold), true);
    store.setValue(QLatin1String(SettingsKey::zfthreshold), 0.04);

    const OverviewSettings s = readOverviewSettings(store);
    EXPECT_TRUE(s.frequencyBands[2].visible);
    EXPECT_DOUBLE_EQ(s.frequencyBands[2].startFreq, 40);
    EXPECT_DOUBLE_EQ(s.frequencyBands[2].rangeFreq, 10.5);
    ASSERT_TRUE(s.frequencyBands[2].color);
    EXPECT_EQ(s.frequencyBands[2].color->blue(), 255);
    EXPECT_DOUBLE_EQ(s.frequencyBands[0].startFreq, 0) << "a string counts as absent";
    EXPECT_FALSE(s.frequencyBands[0].color);
    // Band 2 was never written, so this checks that an absent band stays hidden.
    EXPECT_FALSE(s.frequencyBands[1].visible);
    EXPECT_EQ(s.osziStyle, 0);
    EXPECT_EQ(s.overviewSonaFreqAxis, 15) << "absent: the key's default";
    EXPECT_TRUE(s.mainWaveThreshold);
    EXPECT_FLOAT_EQ(s.zfthreshold, 0.04f);
}

TEST(OverviewSelection, RectangleToSamplesStaysInsideTheSound)
{
    // The sample is x × sample count / width: 50 × 500 000 / 1000 = 25 000.
    EXPECT_EQ(overviewselection::sampleAt(500000, 50, 1000), 25000);
    EXPECT_EQ(overviewselection::sampleAt(500000, 100, 1000), 50000);
    EXPECT_FALSE(overviewselection::sampleAt(500000, 1, 0)) << "no width";
    // A negative size reaches back from the start, so 100 with −50 becomes 50 … 100. Parts outside
    // 0 … 1000 are cut off: −20 … 30 keeps 30 samples, and 900 … 1400 keeps 100. A range wholly
    // past the end collapses to size 0 at 1000.
    struct Case {
        int64_t start, size, wantStart, wantSize;
    } cases[] = {{100, 50, 100, 50}, {100, -50, 50, 50}, {-20, 50, 0, 30}, {900, 500, 900, 100},
        {1200, 10, 1000, 0}};
    for (const auto& c : cases) {
        // clampToSound changes both values in place, so it works on copies and the case stays
        // intact for the messages.
        int64_t start = c.start, size = c.size;
        overviewselection::clampToSound(1000, start, size);
        EXPECT_EQ(start, c.wantStart) << c.start << " " << c.size;
        EXPECT_EQ(size, c.wantSize) << c.start << " " << c.size;
    }
}
