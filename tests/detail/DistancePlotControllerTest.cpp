// The distance plot: call levels, the drawn columns and axis, and the saved image.

#include "DetailTestSupport.h"
#include "detail/DistancePlotController.h"
#include "detail/LayerWidget.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace detailtest;

namespace {
// A shown distance plot over its own document and settings file. The members' order matters: the
// settings need the directory's path when they are built, and the window, declared last, is
// destroyed before the source and settings it points to.
struct Plot {
    explicit Plot(SoundContainer s = sound(testsupport::noise(50000, 0.01f)))
        : source(std::move(s))
        , settings(dir.filePath(QStringLiteral("s.plist")))
    {
        window = std::make_unique<DistancePlotController>(&source, &settings);
        // The unique_ptr owns the window; with delete-on-close a closed window would be deleted
        // twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(800, 500);
        window->show();
        // The condition holds at once, so this only runs waitUntil's two closing passes over the
        // events that show() and resize() left.
        waitUntil([] { return true; });
    }
    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    std::unique_ptr<DistancePlotController> window;
};

// Counts the dark pixels in one column of the picture. An otherwise empty column gives 2, the top
// and bottom of the outline, so the tests compare with 2 and not 0.
int darkRows(const QImage& image, int x)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return n;
}
} // namespace

TEST(DistancePlotControllerTest, CallLevelsFromTheActiveChannel)
{
    std::vector<float> first(20000, 0.0f);
    std::vector<float> second(20000, 0.0f);
    for (int64_t i = 0; i < 1000; ++i) {
        // The first channel is nine times louder and has another frequency. Measured by mistake,
        // it would give about -0.9 dB instead of the -20 dB expected of the second.
        first[size_t(1000 + i)] = 0.9f * float(std::sin(0.5 * double(i)));
        second[size_t(1000 + i)] = 0.1f * float(std::sin(2.0 * 3.14159265 * 45000.0 * double(i) / 500000.0));
    }
    Plot p(stereo(first, second));
    auto withFMod = call(1000, 1000, 80, 40);
    // A stored FMod wins over the measured frequency: this call reports 42 although the tone under
    // it is 45 kHz.
    withFMod.identData = CallMeasurements::Values {{QStringLiteral("FMod"), 42.0f}};
    CallMeasurements bare({}, 9, {}, 0, 0, std::nullopt);
    // The third call lies on zeros, the fourth would end at 20 490 of 20 000 samples, and the last
    // has no values at all. Each must end without levels and leave the others' results alone.
    p.source.setCallMeasures({call(1000, 1000, 80, 40), withFMod, call(5000, 500, 80, 40),
        call(19990, 500, 80, 40), bare});
    p.window->computeCallLevels();
    const auto& calls = *p.source.callMeasures();
    ASSERT_EQ(calls.size(), 5u);
    ASSERT_TRUE(calls[0].callDist);
    EXPECT_NEAR((*calls[0].callDist)[0], 20 * std::log10(0.1), 0.1);
    EXPECT_NEAR((*calls[0].callDist)[1], 45.0, 1.0);
    EXPECT_EQ((*calls[1].callDist)[1], 42.0f);
    EXPECT_FALSE(calls[2].callDist); // silent
    EXPECT_FALSE(calls[3].callDist); // past the end
    EXPECT_FALSE(calls[4].callDist); // no sample range
}

TEST(DistancePlotControllerTest, LevelsAreMeasuredAgainWhenTheSoundChangesUnderCallsThatKeepTheirs)
{
    // A 45 kHz tone of `amplitude` under the call at samples 1 000 … 2 000.
    const auto toned = [](float amplitude) {
        std::vector<float> samples(20000, 0.0f);
        for (int64_t i = 0; i < 1000; ++i)
            samples[size_t(1000 + i)]
                = amplitude * float(std::sin(2.0 * 3.14159265 * 45000.0 * double(i) / 500000.0));
        return samples;
    };
    // Each case changes the sound by another path and names the amplitude then under the call. In
    // the second case the hidden channel has 0.4 and the shown one 0.3, so about -10.5 dB, not
    // -8.0, proves that the shown channel was read.
    const struct {
        const char* name;
        std::function<void(FakeSource&)> change;
        float amplitude; // of the tone the call lies on afterwards
    } cases[] = {
        {"the other channel shown", [](FakeSource& s) { s.soundModel().setActiveChannel(0); },
            0.4f},
        {"an edit that makes the shown channel louder",
            [&toned](FakeSource& s) { s.replaceSound(stereo(toned(0.4f), toned(0.3f))); }, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plot p(stereo(toned(0.4f), toned(0.1f))); // the second channel shown
        p.source.setCallMeasures({call(1000, 1000, 80, 40)});
        p.window->computeCallLevels();
        ASSERT_TRUE(p.source.callMeasures()->front().callDist);
        ASSERT_NEAR((*p.source.callMeasures()->front().callDist)[0], 20 * std::log10(0.1), 0.1);

        // The calls keep their levels; only the sound under them changes.
        c.change(p.source);
        // computeCallLevels is not called again here: the window has to notice the change by
        // itself. The level is tested for presence first, because it may be empty while the wait
        // runs.
        ASSERT_TRUE(waitUntil([&] {
            const auto& dist = p.source.callMeasures()->front().callDist;
            return dist && std::abs((*dist)[0] - 20 * std::log10(c.amplitude)) < 0.1;
        })) << "the level stays "
            << (p.source.callMeasures()->front().callDist
                       ? (*p.source.callMeasures()->front().callDist)[0]
                       : 0.0f)
            << " dB";
        EXPECT_NEAR((*p.source.callMeasures()->front().callDist)[1], 45.0, 1.0);
    }
}

TEST(DistancePlotControllerTest, AxisByTopDistance)
{
    Plot p;
    p.window->yAxismaxPopup()->setCurrentIndex(0);
    QImage image = p.window->distancePlotView()->renderImage();
    const int x = image.width() / 3;
    EXPECT_EQ(darkRows(image, x), 2); // the outline only
    p.window->yAxismaxPopup()->setCurrentIndex(4);
    image = p.window->distancePlotView()->renderImage();
    int grey = 0;
    // The two rows at the top and bottom are left out, so the outline isn't counted. Only a
    // neutral mid-grey counts, and the column at a third of the width has to cross each line on a
    // dash, not in a gap.
    for (int y = 2; y < image.height() - 2; ++y) {
        const QColor c = image.pixelColor(x, y);
        grey += (c.red() == c.green() && c.red() > 100 && c.red() < 200) ? 1 : 0;
    }
    EXPECT_EQ(grey, 4); // four dashed lines
}

TEST(DistancePlotControllerTest, ColumnsAndFallbacks)
{
    Plot p;
    auto loud = call(100, 10, 80, 40);
    // -30 dB under a full scale of 96 is a received level of 66 dB, which at 45 kHz and a source
    // level of 118 gives the 11.5 m looked for below.
    loud.callDist = std::vector<float> {-30, 45};
    auto none = call(200, 10, 80, 40);
    p.source.setCallMeasures({loud, none});
    p.window->sourcedBSlider()->setValue(118);
    // Text that is no number makes fullScale() fall back to 96.
    p.window->detectorFullScaleField()->setText(QStringLiteral("ninety-six"));
    EXPECT_EQ(p.window->fullScale(), 96);
    p.window->yAxismaxPopup()->setCurrentIndex(1); // 20 m
    const QImage image = p.window->distancePlotView()->renderImage();
    const double H = image.height();
    // The SL mark (8 × 4) of the first column at 11.5 m; the second column stays empty.
    const int x = image.width() / 4;
    // Image rows count from the top, so the height is taken from H: with H = 400 and 20 m at the
    // top, 11.5 m lies at row 170 and the probe at 168.
    const int y = int(H - H * 11.5 / 20.0) - 2;
    EXPECT_LT(qGray(image.pixel(x, y)), 60);
    // Two calls share the width, so their columns are centred at a quarter and three quarters. A
    // call without levels keeps its place but draws nothing.
    EXPECT_EQ(darkRows(image, image.width() * 3 / 4), 2);
}

TEST(DistancePlotControllerTest, SavedImageWithCaption)
{
    Plot p;
    EXPECT_EQ(p.window->caption(), QStringLiteral("source level (dB) 118 - detector full scale at 96 dB SPL"));
    const QString path = p.dir.filePath(QStringLiteral("distance.png"));
    ASSERT_TRUE(p.window->writePlotImage(path, "PNG"));
    QImageReader reader(path);
    // The caption must not enlarge the picture: the file has exactly the view's size.
    EXPECT_EQ(reader.size(), p.window->distancePlotView()->size());
    const QImage saved = reader.read();
    // The caption sits at the top left, black.
    int dark = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 3; x < 200; ++x)
            dark += qGray(saved.pixel(x, y)) < 100 ? 1 : 0;
    // A low bar, 50 of the 3 152 pixels searched, so the check doesn't depend on the exact font.
    EXPECT_GT(dark, 50);
    QString error;
    // The folder doesn't exist, so the write must fail and also fill in the error text.
    EXPECT_FALSE(p.window->writePlotImage(p.dir.filePath(QStringLiteral("no/such/dir.png")), "PNG", &error));
    EXPECT_FALSE(error.isEmpty());

    // From here on nothing is checked; the calls only give the optional screenshot near and far
    // columns to show.
    auto loud = call(100, 10, 80, 40);
    loud.callDist = std::vector<float> {-30, 45};
    auto far = call(200, 10, 80, 40);
    far.callDist = std::vector<float> {-35, 25};
    p.source.setCallMeasures({loud, far, loud});
    saveScreenshot(p.window->grab().toImage(), QStringLiteral("distance-plot.png"));
}

TEST(DistancePlotControllerTest, LabelsStayBlackInADarkPalette)
{
    Plot p;
    QPalette dark = p.window->palette();
    // Labels drawn in the palette's text colour would now be white and vanish on the plot's white
    // ground.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    p.window->setPalette(dark);
    p.window->yAxismaxPopup()->setCurrentIndex(4);
    const QImage image = p.window->plotImage();
    int white = 0;
    int black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 22; x < image.width() - 2; ++x) {
            const int g = qGray(image.pixel(x, y));
            black += g < 80 ? 1 : 0;
            white += g > 250 ? 1 : 0;
        }
    EXPECT_GT(black, 20); // the labels are there and dark on white
    // More white than black shows that the ground stayed white instead of taking the dark window
    // colour.
    EXPECT_GT(white, black);
}
