// What the detail sonagram's layers draw: call marks, annotations, bands and markers (pixels).

#include "DetailTestSupport.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {

// Grey pixels have equal red and green and so fail the difference test, which lets a grey picture
// be searched for coloured marks. A pixel of 255, 100, 120 passes with a difference of 155; pure
// red passes as well.
bool pink(const QColor& c)
{
    return c.red() > 200 && c.red() - c.green() > 120 && c.blue() < 140;
}
// Tighter on green than pink(): a pixel of 255, 100, 120 is pink but not red.
bool red(const QColor& c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

// A grey picture of faint noise, 20000 samples at 500 kHz, rendered with N 512 at 93.75 %.
struct Picture {
    // The window takes pointers to the source and the settings, so it is created in the body, and
    // as a later member it is destroyed before both.
    explicit Picture(SoundContainer s = sound(testsupport::noise(20000, 0.001f, 4)))
        : source(std::move(s))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        window = std::make_unique<QZSonagramWindow>(&source, &settings);
        // The unique_ptr owns the window. If closing deleted it too, it would be destroyed twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The colour tests below need a grey picture, in which a tint can only come from something
        // drawn on top.
        window->sonaViewCtrl()->colorsPopup()->setCurrentIndex(0);
    }
    // Keeps the drawn picture in image, which at(), pixel() and count() read. Whatever a test
    // changes after this call stays out of image until the test assigns a new one.
    void render()
    {
        int done = 0;
        auto c = QObject::connect(window.get(), &QZSonagramWindow::sonagramRendered, [&] { ++done; });
        window->renderSonagram(0, 20000);
        EXPECT_TRUE(waitUntil([&] { return done > 0; }));
        QObject::disconnect(c);
        image = window->sonaViewCtrl()->renderImage();
    }
    // Image pixel of a sample position and a frequency.
    QPoint at(double sample, double kHz) const
    {
        const double n = double(*window->selectionSizeSample());
        // The first column stands for a window centred 256 samples after the start and the last
        // one for 256 before the end, so the width covers n - 512 samples. With start 0 and n
        // 20000, sample 10000 gives 9744 of 19488, the middle of the image.
        const double x = (sample - double(*window->selectionStartSample()) - 256) * image.width() / (n - 512);
        // Rows count from the top while frequency rises upwards. In an image 256 high, 100 kHz
        // lies 102.4 rows above the bottom, at row 154 after rounding.
        return QPoint(int(std::lround(x)), int(std::lround(image.height() - kHz * image.height() / 250.0)));
    }
    QColor pixel(const QPoint& p) const { return image.pixelColor(p); }
    int count(bool (*test)(const QColor&)) const
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += test(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    std::unique_ptr<QZSonagramWindow> window;
    QImage image;
};

} // namespace

TEST(QZSonagramViewControllerTest, CallDotsByTypeAndSize)
{
    struct Case {
        int type, size;
        bool filledAt2;
    };
    // Type 1 is expected to be a filled dot, type 0 an open circle, which must stay untinted
    // beside its centre at the smallest size as well as at size 6.
    for (const Case c : {Case {1, 3, true}, Case {0, 0, false}, Case {0, 6, false}}) {
        Picture p;
        p.settings.setValue(keyString(DefaultsKey::DetailSonaCallDotType), c.type);
        p.settings.setValue(keyString(DefaultsKey::DetailSonaCallDotSize), c.size);
        p.source.setMarks({10000}, {100});
        p.render();
        const QPoint centre = p.at(10000, 100);
        // One pixel beside the centre lies inside a filled dot but in the hole of an open circle.
        EXPECT_EQ(pink(p.pixel(centre + QPoint(1, 0))), c.filledAt2) << c.type << " " << c.size;
        EXPECT_GT(p.count(pink), 0) << c.type;
        // Open circles of 7 points: their (antialiased) ring is tinted, their middle is not.
        if (c.size == 6) {
            const QColor ring = p.pixel(centre + QPoint(3, 0));
            const QColor ring2 = p.pixel(centre + QPoint(4, 0));
            // The ring's edge can fall between the pixels 3 and 4 to the right and be shared by
            // both, so the stronger tint of the two counts, with a limit of 40 instead of the 120
            // that pink() asks for.
            EXPECT_GT(std::max(ring.red() - ring.green(), ring2.red() - ring2.green()), 40);
        }
    }
}

TEST(QZSonagramViewControllerTest, CallDisplayOffDrawsNoDots)
{
    Picture p;
    p.settings.setValue(keyString(DefaultsKey::DetailSonaCallDisplay), false);
    // A filled dot would surely give pink pixels if it were drawn, so a count of zero shows that
    // the display switch works.
    p.settings.setValue(keyString(DefaultsKey::DetailSonaCallDotType), 1);
    p.source.setMarks({10000}, {100});
    p.render();
    EXPECT_EQ(p.count(pink), 0);
}

TEST(QZSonagramViewControllerTest, AnnotatedByEitherEnd)
{
    struct Case {
        int64_t start, size;
        bool annotated;
    };
    // The picture covers samples 0 to 20000. The first call ends inside it at 3000; the second
    // runs from -5000 to 35000 and has both ends outside, so it gets no annotation although it
    // covers the whole picture.
    const Case cases[] = {{-3000, 6000, true}, {-5000, 40000, false}, {8000, 2000, true}, {30000, 1000, false}};
    for (const auto& c : cases) {
        Picture p;
        p.source.setCallMeasures({call(c.start, c.size, 80, 40, 60)});
        p.render();
        // No marks are set here, so the pink pixels can only come from the annotation.
        EXPECT_EQ(p.count(pink) > 0, c.annotated) << c.start << " " << c.size;
    }
}

TEST(QZSonagramViewControllerTest, MeanFrequencyBoxOnlyAwayFromTheEnd)
{
    // The call ends at 40 kHz. A mean of 41 is too close to that for a box of its own; 60 is far
    // enough away.
    for (const float mean : {41.0f, 60.0f}) {
        Picture p;
        p.source.setCallMeasures({call(8000, 2000, 80, 40, mean)});
        p.render();
        // Sample 10000 is the end of the call. The offset reaches past the box of the end
        // frequency, so pink here means a separate box for the mean.
        const QPoint beyondEndBox = p.at(10000, mean) + QPoint(33, -3);
        EXPECT_EQ(pink(p.pixel(beyondEndBox)), mean == 60.0f) << mean;
    }
}

TEST(QZSonagramViewControllerTest, OneLetterSpeciesHidden)
{
    // Dark text pixels around the place of the label, counted so that no font's glyph shapes matter.
    int dark[2];
    int i = 0;
    for (const char* species : {"P", "Ppip"}) {
        Picture p;
        p.source.setCallMeasures({call(8000, 2000, 80, 40, 60, QString::fromLatin1(species))});
        p.render();
        // Sample 9000 is the middle of the call, and the label is looked for 13 rows below its
        // lowest frequency of 40 kHz.
        const QPoint mid = p.at(9000, 40) + QPoint(0, 13);
        int count = 0;
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -30; dx <= 30; ++dx) {
                const QPoint q = mid + QPoint(dx, dy);
                if (p.image.rect().contains(q) && qGray(p.pixel(q).rgb()) < 80)
                    ++count;
            }
        dark[i++] = count;
    }
    // Other dark pixels in the area are counted for both names, so only the surplus of the longer
    // name tells that its label was drawn.
    EXPECT_GT(dark[1], dark[0] + 10) << dark[0] << " " << dark[1];
}

TEST(QZSonagramViewControllerTest, MeanOfAMeasuredlessCallFromTheActiveChannel)
{
    // The two channels carry different tones, so the result shows which one was measured: 70 kHz
    // is the second.
    Picture p(stereo(testsupport::sine(30000, 500000, 20000, 0.5f), testsupport::sine(70000, 500000, 20000, 0.5f)));
    // The mean of 0 means that none was measured, so it has to be worked out from the samples.
    p.source.setCallMeasures({call(8000, 2000, 80, 40, 0)});
    p.render();
    const auto mean = p.window->sonaViewCtrl()->meanFrequency(0);
    ASSERT_TRUE(mean);
    EXPECT_NEAR(*mean, 70.0, 2.0);
}

TEST(QZSonagramViewControllerTest, CallsChangedWhileOpenAreAnnotatedAsInAWindowOpenedOnThem)
{
    // A call without a measured mean frequency (it comes from the samples), first beyond the
    // picture, then moved into it while the window is open.
    const SoundContainer tone = sound(testsupport::sine(30000, 500000, 20000, 0.5f));
    Picture moved(tone);
    moved.source.setCallMeasures({call(60000, 2000, 80, 40, 0)});
    moved.render();
    EXPECT_FALSE(moved.window->sonaViewCtrl()->meanFrequency(0)) << "a call beyond the picture";
    // No render follows. The change of the calls alone must bring the mean and the annotations up
    // to date.
    moved.source.setCallMeasures({call(8000, 2000, 80, 40, 0)});
    const QImage changed = moved.window->sonaViewCtrl()->renderImage();

    // The reference: the same tone, with the calls in place before its only render.
    Picture idle(tone);
    idle.source.setCallMeasures({call(8000, 2000, 80, 40, 0)});
    idle.render();
    const auto mean = moved.window->sonaViewCtrl()->meanFrequency(0);
    ASSERT_TRUE(mean);
    EXPECT_NEAR(*mean, 30.0, 2.0);
    EXPECT_EQ(mean, idle.window->sonaViewCtrl()->meanFrequency(0));
    // Comparing whole images is valid because both pictures are rendered from the same samples
    // with the same settings.
    EXPECT_EQ(changed, idle.image) << "the annotations differ from a window opened on the calls";
}

TEST(QZSonagramViewControllerTest, BandWithABadColourIsSkipped)
{
    Picture p;
    // Each band is 10 kHz high, so the checks at 25, 105 and 185 kHz look at the middle of each.
    // The bad colour stands between two good ones to show that it does not stop the band after it.
    const std::tuple<int, double, QByteArray> bands[] = {
        {1, 20, colorarchive::archive(Qt::red)},
        {2, 100, QByteArray("no colour")},
        {3, 180, colorarchive::archive(Qt::blue)},
    };
    for (const auto& [band, start, colour] : bands) {
        p.settings.setValue(SettingsKey::frequencyBandVisible(band), true);
        p.settings.setValue(SettingsKey::frequencyBandStartFreq(band), start);
        p.settings.setValue(SettingsKey::frequencyBandRangeFreq(band), 10.0);
        p.settings.setValue(SettingsKey::frequencyBandColor(band), colour);
    }
    p.render();
    // The exact colour is expected, so the band covers the picture instead of blending with it.
    EXPECT_EQ(p.pixel(p.at(10000, 25)), QColor(Qt::red));
    EXPECT_EQ(p.pixel(p.at(10000, 185)), QColor(Qt::blue));
    const QColor middle = p.pixel(p.at(10000, 105));
    EXPECT_EQ(middle.red(), middle.green()); // the grey picture
}

TEST(QZSonagramViewControllerTest, DrawingTakesTheSettingsWhenTheyChangeNotWhilePainting)
{
    Picture p;
    p.render();
    auto* ctrl = p.window->sonaViewCtrl();
    {
        // Written without a change signal: painting does not go and look.
        const QSignalBlocker quiet(&p.settings);
        p.settings.setValue(SettingsKey::frequencyBandVisible(1), true);
        p.settings.setValue(SettingsKey::frequencyBandStartFreq(1), 20.0);
        p.settings.setValue(SettingsKey::frequencyBandRangeFreq(1), 10.0);
        p.settings.setValue(SettingsKey::frequencyBandColor(1), colorarchive::archive(Qt::red));
    }
    p.image = ctrl->renderImage();
    EXPECT_NE(p.pixel(p.at(10000, 25)), QColor(Qt::red));
    // The blocker ended with the block above, so this signal gets through. One key is enough for
    // the controller to take in all four values written quietly.
    emit p.settings.valueChanged(SettingsKey::frequencyBandColor(1));
    p.image = ctrl->renderImage();
    EXPECT_EQ(p.pixel(p.at(10000, 25)), QColor(Qt::red));
}

TEST(QZSonagramViewControllerTest, SavedMarkersHideWhileOneIsDrawn)
{
    Picture p;
    p.render();
    SonagramMarker saved;
    saved.origin = QPointF(100, 100);
    // The label lies at x 120 to 180, clear of the columns 95 to 105 that are searched around the
    // origin.
    saved.labelLayer.frame = QRectF(120, 130, 60, 24);
    p.window->setUserMarkers(std::vector<SonagramMarker> {saved});
    p.image = p.window->sonaViewCtrl()->renderImage();
    const int h = p.image.height();
    // Marker positions count from the bottom, image rows from the top, hence h - y. The lambda
    // reads p.image at each call, so it sees whichever picture was assigned last.
    auto redNear = [&](int x, int y) {
        for (int dx = -5; dx <= 5; ++dx)
            if (red(p.image.pixelColor(x + dx, h - y)))
                return true;
        return false;
    };
    EXPECT_TRUE(redNear(100, 100));
    auto* ctrl = p.window->sonaViewCtrl();
    ctrl->markerActive = true;
    SonagramMarker drawing;
    drawing.origin = QPointF(300, 100);
    ctrl->newMarker = drawing;
    p.image = ctrl->renderImage();
    EXPECT_FALSE(redNear(100, 100));
    EXPECT_TRUE(redNear(300, 100));
    // newMarker stays set. Clearing the flag alone brings the saved markers back.
    ctrl->markerActive = false;
    p.image = ctrl->renderImage();
    EXPECT_TRUE(redNear(100, 100));
}
