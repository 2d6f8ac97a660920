// The wave magnifier: its drawing (magnification and position, the call's samples in green, the
// threshold line), and how the time strip opens, moves and closes it, finds the call range of the
// window, marks the range on the time axis, and never reads past the first channel.
#include "AppTestSupport.h"

#include "app/QZTimeAxisViewController.h"
#include "app/QZTimeOverview.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/WaveMagView.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The expected columns and rows in the tests are worked out from this size, so changing it means
// recalculating them.
constexpr int kW = 400;
constexpr int kH = 150;

// A magnifier on its own, its drawing surface kW × kH.
struct LoneMagnifier {
    WaveMagView view { nullptr };

    LoneMagnifier()
    {
        view.show();
        view.drawingView()->setFixedSize(kW, kH);
        // Lets the pending show and resize events run before the first grab, so that the image is
        // taken at the fixed size.
        QCoreApplication::processEvents();
    }
    QImage image() { return view.drawingView()->grab().toImage(); }
};

bool isDark(const QColor& c)
{
    return c.lightness() < 90;
}
// Green has to exceed both other channels by more than 40, which rules out white and grey, where
// the three are equal.
bool isGreen(const QColor& c)
{
    return c.green() > 100 && c.red() < c.green() - 40 && c.blue() < c.green() - 40;
}
bool isRed(const QColor& c)
{
    return c.red() > 180 && c.green() < 110 && c.blue() < 110;
}

// Whether any pixel of the columns [x0, x1] and rows [y0, y1] passes `test`.
template <typename Test>
bool anyPixel(const QImage& image, int x0, int x1, int y0, int y1, Test test)
{
    // The bounds are clamped to the image, and a range that ends before it starts finds nothing.
    // The spike test relies on this: with spikeX = -1 its left range runs from 2 to -5 and passes
    // as empty.
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x)
        for (int y = std::max(y0, 0); y <= std::min(y1, image.height() - 1); ++y)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

// Fills both the sample and the millisecond values, assuming 500 kHz: sample 100000 becomes 100000
// / 500 = 200 ms.
CallMeasurements callAt(int64_t startSample, int64_t sizeSamples)
{
    CallMeasurements::Values v;
    v[QStringLiteral("Startsample")] = float(startSample);
    v[QStringLiteral("Sizesample")] = float(sizeSamples);
    v[QStringLiteral("Start")] = float(startSample) / 500.0f;
    v[QStringLiteral("Size")] = float(sizeSamples) / 500.0f;
    return CallMeasurements(v, 1, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

// The view shows 10000 / m samples, and p moves that window from the start (0) to the end (1) of
// the data. At m = 1 the spike is at 5100 × 400 / 10000 = 204. At m = 2, p = 1 the window starts
// at 5000 and the spike lies at 100 × 400 / 5000 = 8.
TEST(WaveMagnifier, MagnificationAndPositionPlaceTheSamples)
{
    LoneMagnifier f;
    std::vector<float> samples(10000, 0.0f);
    samples[5100] = 0.9f; // a spike well above the centre line
    f.view.setSoundData(samples);
    const int top = kH / 2 - 40; // rows above the centre that only the spike reaches

    EXPECT_TRUE(f.view.positionSlider()->isHidden()) << "m = 1 hides the position slider";
    struct Case {
        const char* name;
        double m, p;
        int spikeX; // -1: off the view
    };
    const Case cases[] = {
        { "m = 1 fills the width whatever p is", 1, 0.7, 204 },
        { "m = 2, p = 1: sample 5000 at x = 0", 2, 1, 8 },
        { "m = 2, p = 0 shows the first half", 2, 0, -1 },
    };
    for (const Case& c : cases) {
        f.view.setMagnification(c.m);
        f.view.setPosition(c.p);
        EXPECT_EQ(f.view.positionSlider()->isHidden(), c.m == 1.0) << c.name;
        const QImage image = f.image();
        if (c.spikeX >= 0) {
            EXPECT_TRUE(anyPixel(image, c.spikeX - 1, c.spikeX + 1, 5, top, isDark)) << c.name;
        }
        // The columns on both sides of the spike must be free of dark pixels in the upper rows,
        // with a few columns of slack around it and the view's edges left out. For the case
        // without a spike the next check covers nearly the whole width.
        EXPECT_FALSE(anyPixel(image, 2, c.spikeX - 4, 5, top, isDark)) << c.name;
        EXPECT_FALSE(anyPixel(image, c.spikeX + 4, kW - 3, 5, top, isDark)) << c.name;
    }
}

TEST(WaveMagnifier, CallSamplesInGreenAndTheThresholdLine)
{
    LoneMagnifier f;
    f.view.setSoundData(testsupport::sine(40000, 500000, 10000, 0.5f));
    // 10000 / 50 = 200 samples share the 400 columns.
    f.view.setMagnification(50); // 2 px per sample
    f.view.setPosition(1); // samples 9800 … 9999

    struct Case {
        const char* name;
        std::optional<WaveMagView::Range> range;
        int greenFrom, greenTo; // columns with green; greenFrom -1: none
    };
    // Columns follow from (sample - 9800) × 2. The range at 9990 starts at 380 and, though 100
    // long, is cut at the end of the data, where sample 9999 lies at 398. The range at 9900 runs
    // from 200 to sample 9949 at 298.
    const Case cases[] = {
        { "(9990, 100): only the last 10 samples", WaveMagView::Range { 9990, 100 }, 380, 398 },
        { "(9900, 50)", WaveMagView::Range { 9900, 50 }, 200, 298 },
        { "no call range", std::nullopt, -1, -1 },
    };
    for (const Case& c : cases) {
        f.view.setCallSize(c.range);
        f.view.redraw();
        const QImage image = f.image();
        if (c.greenFrom < 0) {
            EXPECT_FALSE(anyPixel(image, 0, kW - 1, 0, kH - 1, isGreen)) << c.name;
            continue;
        }
        EXPECT_TRUE(anyPixel(image, c.greenFrom, c.greenFrom + 4, 0, kH - 1, isGreen)) << c.name;
        EXPECT_TRUE(anyPixel(image, c.greenTo - 4, c.greenTo, 0, kH - 1, isGreen)) << c.name;
        // The green must also stop at the range's ends, give or take three columns; otherwise a
        // wave drawn green throughout would pass the two checks above.
        EXPECT_FALSE(anyPixel(image, 2, c.greenFrom - 3, 0, kH - 1, isGreen)) << c.name;
        EXPECT_FALSE(anyPixel(image, c.greenTo + 3, kW - 3, 0, kH - 1, isGreen)) << c.name;
    }

    // The folder is declared before the store, so it is destroyed after it and the store's file
    // has a place for the store's whole life. Using a store of its own keeps the test away from
    // the standard settings.
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("s.plist")));
    // With silence the wave stays on the centre line and no call is marked, so red pixels away
    // from the centre can only come from the threshold line.
    f.view.setSoundData(std::vector<float>(10000, 0.0f));
    f.view.setCallSize(std::nullopt);
    // The normalization scales the threshold like the samples: 0.04 × 2 = 0.08 of half the height.
    f.view.setNormalization(2);
    store.setValue(QStringLiteral("zfthreshold"), 0.04f);
    // 0.08 × H/2 above the centre: 6 px over the centre row of a 150 px view.
    const int lineRow = kH - int(kH / 2.0 + 0.08 * kH / 2.0);
    for (bool shown : { false, true }) {
        // The view takes the setting over in readSettings, so the store is written first and the
        // view redrawn last.
        store.setValue(keyString(DefaultsKey::MainWaveThreshold), shown);
        f.view.readSettings(store);
        f.view.redraw();
        const QImage image = f.image();
        // The row counts from the top: 150 - int(75 + 6) = 69, with one row of tolerance either
        // way. The next check starts at row 72 and so takes in the centre and everything below it,
        // where a mirrored line would show.
        EXPECT_EQ(anyPixel(image, kW / 2, kW / 2, lineRow - 1, lineRow + 1, isRed), shown);
        EXPECT_FALSE(anyPixel(image, kW / 2, kW / 2, lineRow + 3, kH - 2, isRed)) << "above the centre only";
    }
}

namespace {

// A document of `seconds` with its window shown, calls optional.
struct MagnifierWindow {
    // Members are destroyed in reverse order, so the folder with the wave file outlives the
    // controller and the document opened from it.
    QTemporaryDir dir;
    SoundDocController controller;
    SoundDocument* doc = nullptr;
    QZTimeOverview* strip = nullptr;
    QZTimeAxisViewController* axis = nullptr;

    MagnifierWindow(int channels, const std::vector<float>& interleaved)
    {
        const QString path = dir.filePath(QStringLiteral("m.wav"));
        apptest::writeWave(path, 500000, channels, interleaved);
        QString error;
        doc = controller.openDocument(path, &error);
        // A constructor cannot return a failure, so doc, strip and axis stay null and each test
        // has to check doc before going on.
        if (!doc)
            return;
        // The order matters: the strips can only be waited for once the sound is loaded, and
        // clicks are placed by the width of the finished strip.
        apptest::waitForLoad(*doc);
        apptest::waitForStrips(*doc);
        strip = doc->windowController()->timeOverview();
        axis = doc->windowController()->timeAxisController();
    }
    void clickBeside(double fraction, Qt::KeyboardModifiers modifiers)
    {
        // Above the call bars, which lie at the bottom of the strip.
        QTest::mouseClick(strip, Qt::LeftButton, modifiers, QPoint(int(strip->frameWidth() * fraction), 3));
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(WaveMagnifier, AltClickInTheTimeStripOpensMovesAndClosesIt)
{
    const int64_t C = 200000;
    std::vector<float> samples(static_cast<size_t>(C));
    // The ramp climbs by 1/2000 per sample, far more than the 1/32768 allowed when the first shown
    // value is compared, so even a window off by a single sample is noticed. It repeats every 1000
    // samples and stays below 0.5.
    for (int64_t i = 0; i < C; ++i)
        samples[size_t(i)] = float(i % 1000) / 2000.0f;
    MagnifierWindow w(1, samples);
    ASSERT_NE(w.doc, nullptr);
    ASSERT_NE(w.axis, nullptr);

    w.clickBeside(0.5, Qt::NoModifier);
    EXPECT_EQ(w.axis->waveLupeController(), nullptr) << "a plain click with none open does nothing";

    w.clickBeside(0.25, Qt::AltModifier);
    WaveMagView* lupe = w.axis->waveLupeController();
    ASSERT_NE(lupe, nullptr);
    ASSERT_TRUE(w.axis->magSampleStart().has_value());
    // A click can only hit a whole pixel, so the start may be off by the samples one pixel covers,
    // plus one for rounding.
    EXPECT_NEAR(double(*w.axis->magSampleStart()), C / 4.0, C / w.strip->frameWidth() + 1);
    // The start actually chosen, not the ideal C / 4, is what the first sample and the blue mark
    // are compared with.
    const int64_t m = *w.axis->magSampleStart();
    ASSERT_TRUE(lupe->soundData().has_value());
    ASSERT_EQ(lupe->soundData()->size(), 10000u);
    // The file holds 16-bit samples.
    EXPECT_NEAR(lupe->soundData()->front(), samples[size_t(m)], 1.0 / 32768);
    EXPECT_TRUE(lupe->isVisible());
    QWidget* content = w.doc->window()->centralWidget();
    EXPECT_EQ(lupe->parentWidget(), content);
    EXPECT_EQ(lupe->geometry().right() + 1, content->width() - 15) << "15 from the right edge";
    EXPECT_EQ(lupe->y(), 15);

    // The blue mark on the time axis: W·m/C from the left, 5 high, at the bottom.
    const auto& layer = w.axis->timeLayer();
    const QRectF bounds = layer->bounds();
    QImage axisImage(bounds.size().toSize(), QImage::Format_ARGB32);
    axisImage.fill(Qt::white);
    {
        QPainter painter(&axisImage);
        // The layer's y axis points up and the image's points down. Moving the origin to the
        // bottom and flipping y puts the layer's y = 0 on the lowest row, which is why the mark is
        // looked for at the image's lower edge.
        painter.translate(0, bounds.height());
        painter.scale(1, -1);
        layer->render(painter);
    }
    auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 160; };
    const int markX = int(bounds.width() * double(m) / double(C));
    const int H = axisImage.height();
    EXPECT_TRUE(anyPixel(axisImage, markX + 1, markX + 1, H - 6, H - 2, isBlue));
    EXPECT_FALSE(anyPixel(axisImage, markX - 3, markX - 2, 0, H - 1, isBlue)) << "starts at W·m/C";
    EXPECT_FALSE(anyPixel(axisImage, markX + 1, markX + 1, 0, H - 8, isBlue)) << "5 high";

    w.clickBeside(0.5, Qt::AltModifier);
    EXPECT_EQ(w.axis->waveLupeController(), lupe) << "a second Alt-click moves the same magnifier";
    EXPECT_NEAR(double(*w.axis->magSampleStart()), C / 2.0, C / w.strip->frameWidth() + 1);

    w.clickBeside(0.6, Qt::NoModifier);
    EXPECT_EQ(w.axis->waveLupeController(), nullptr) << "a plain click beside the bars closes it";
    // Closing also clears the start sample, which is thus set only while a magnifier is open.
    EXPECT_FALSE(w.axis->magSampleStart().has_value());

    // Opens it directly at a fraction of the sound, without a click, to try the other way of
    // closing it.
    w.axis->showWaveMagnifier(0.1);
    ASSERT_NE(w.axis->waveLupeController(), nullptr);
    w.axis->waveLupeController()->findChild<QToolButton*>()->click();
    EXPECT_EQ(w.axis->waveLupeController(), nullptr) << "its close button closes it";
}

TEST(WaveMagnifier, CallRangesOfTheWindow)
{
    MagnifierWindow w(1, std::vector<float>(200000, 0.1f));
    ASSERT_NE(w.doc, nullptr);
    const int64_t m = 100000; // showWaveMagnifier(0.5)
    using Range = std::optional<std::pair<int64_t, int64_t>>;
    struct Case {
        const char* name;
        std::vector<CallMeasurements> calls;
        Range want;
    };
    // The wanted ranges count from m and are clipped to the window of 10000 samples. A call from
    // 98000 to 103000 leaves 0 to 3000; one from 109000 to 112000 leaves 1000 samples from 9000.
    // The end is exclusive, so a call that stops exactly at m has no sample in the window and the
    // search goes on to the next.
    const Case cases[] = {
        { "a call from 2000 before m lasting 5000", { callAt(m - 2000, 5000) }, std::pair<int64_t, int64_t> { 0, 3000 } },
        { "a call from m + 9000 lasting 3000", { callAt(m + 9000, 3000) }, std::pair<int64_t, int64_t> { 9000, 1000 } },
        { "a call ending before m is skipped", { callAt(m - 5000, 5000), callAt(m + 10, 20) },
            std::pair<int64_t, int64_t> { 10, 20 } },
        { "a call beyond the window", { callAt(m + 10001, 20) }, std::nullopt },
        { "the first call in the window wins", { callAt(m + 100, 50), callAt(m + 500, 50) },
            std::pair<int64_t, int64_t> { 100, 50 } },
    };
    for (const Case& c : cases) {
        // The calls are set first, because the range is looked up when the magnifier is shown;
        // showing it again at the same place looks it up anew.
        w.doc->setCallMeasures(c.calls);
        w.axis->showWaveMagnifier(0.5);
        ASSERT_EQ(w.axis->magSampleStart(), m) << c.name;
        const auto& got = w.axis->waveLupeController()->callSize();
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->location, c.want->first) << c.name;
            EXPECT_EQ(got->length, c.want->second) << c.name;
        }
    }
    // Without calls the range is left as it was.
    w.doc->setCallMeasures(std::vector<CallMeasurements> { callAt(m + 100, 50) });
    w.axis->showWaveMagnifier(0.5);
    // Here there is no list of calls at all, unlike the case above whose list holds a call outside
    // the window and clears the range.
    w.doc->setCallMeasures(std::nullopt);
    w.axis->showWaveMagnifier(0.5);
    ASSERT_TRUE(w.axis->waveLupeController()->callSize().has_value());
    EXPECT_EQ(w.axis->waveLupeController()->callSize()->location, 100);
}

TEST(WaveMagnifier, NearTheEndOfAStereoSoundShowsOnlyTheFirstChannel)
{
    const int64_t C = 50000;
    std::vector<float> interleaved;
    // The channels hold clearly different constants, so one stray sample from the second, or a mix
    // of the two, gives itself away.
    for (int64_t i = 0; i < C; ++i) {
        interleaved.push_back(0.25f);
        interleaved.push_back(-0.75f);
    }
    MagnifierWindow w(2, interleaved);
    ASSERT_NE(w.doc, nullptr);
    struct Case {
        const char* name;
        double f;
        size_t shown;
    };
    // The window is shortened to what the channel has left: 0.9 starts at 45000 and leaves 5000.
    // At 1.0 the start is held at the last sample, 49999, so one sample is shown instead of none.
    // At 0.0 the full 10000 fit.
    const Case cases[] = {
        { "5000 samples before the end", 0.9, 5000 },
        { "at the last sample", 1.0, 1 },
        { "at the start", 0.0, 10000 },
    };
    for (const Case& c : cases) {
        w.axis->showWaveMagnifier(c.f);
        WaveMagView* lupe = w.axis->waveLupeController();
        ASSERT_NE(lupe, nullptr) << c.name;
        ASSERT_TRUE(lupe->soundData().has_value()) << c.name;
        EXPECT_EQ(lupe->soundData()->size(), c.shown) << c.name;
        // The tolerance covers the rounding of the samples in the wave file.
        for (float v : *lupe->soundData())
            ASSERT_NEAR(v, 0.25f, 1e-3) << c.name << ": no sample of channel 2";
        // Nothing is compared here; drawing even a single sample just has to complete.
        lupe->grab(); // draws what there is
    }
    // Runs only when the variable is set, and its value is the folder the picture is saved in. It
    // checks nothing, so the test's result does not depend on it.
    if (qEnvironmentVariableIsSet("SONVEXA_TEST_SHOTS")) { // to look at the window
        w.axis->showWaveMagnifier(0.3);
        w.doc->window()->grab().save(qEnvironmentVariable("SONVEXA_TEST_SHOTS") + QStringLiteral("/wave-magnifier.png"));
    }
}
