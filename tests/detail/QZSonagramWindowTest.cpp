// The detail sonagram window: settings, placement, rendering and its hand-offs.

#include "DetailTestSupport.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/ValueSlider.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {

// Three falling sweeps in faint noise at 500 kHz, with their calls.
std::vector<float> sweeps(int64_t count)
{
    auto samples = testsupport::noise(count, 0.003f, 3);
    // The times are in seconds: 0.004 at 500 kHz is sample 2000, with a length of 2000. The other
    // two start at 7000 and 12000 and last 2500 and 1500 samples. The screenshot test places its
    // calls by these figures, so change both together.
    testsupport::addSweep(samples, 500000, 0.004, 0.004, 90000, 40000, 0.5f);
    testsupport::addSweep(samples, 500000, 0.014, 0.005, 80000, 30000, 0.5f);
    testsupport::addSweep(samples, 500000, 0.024, 0.003, 110000, 60000, 0.5f);
    return samples;
}

// The window may delete itself when closed. The QPointer then turns null, and the delete in the
// destructor does nothing; without a close, the destructor frees the window before the settings
// and the source it uses.
struct Fixture {
    explicit Fixture(std::vector<float> samples = sweeps(15000))
        : source(sound(std::move(samples)))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        window = new QZSonagramWindow(&source, &settings);
    }
    ~Fixture() { delete window.data(); }
    void render(int64_t start, int64_t size) { renderAndWait(*window, start, size); }
    QZSonagramViewController* ctrl() const { return window->sonaViewCtrl(); }

    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSonagramWindow> window;
};

} // namespace

TEST(QZSonagramWindowTest, DefaultsAndSavedSettings)
{
    Fixture f;
    // The settings file is new and empty, so these are the values used when nothing is stored.
    const DetailSonagramSettings& fresh = f.window->sonagramSettings();
    EXPECT_EQ(fresh.fftSizeTitle, QStringLiteral("512"));
    EXPECT_EQ(fresh.overlapTitle, QStringLiteral("93.75"));
    EXPECT_EQ(fresh.windowType, 6);
    EXPECT_EQ(fresh.colours.colorIndex, 2);
    EXPECT_EQ(fresh.colours.brightness, 0.32015f);
    EXPECT_EQ(fresh.colours.contrast, 1.70218f);
    EXPECT_EQ(fresh.colours.gamma, 0.6f);

    // Each choice differs from its default above, so a value that was not saved shows up in the
    // second window.
    f.window->fftSizePopup()->setCurrentText(QStringLiteral("1024"));
    f.window->overlapPopup()->setCurrentText(QStringLiteral("75"));
    f.window->windowFunctionPopup()->setCurrentIndex(2);
    f.ctrl()->colorsPopup()->setCurrentIndex(3);
    f.ctrl()->sliderTop()->setFloatValue(0.1f);
    f.ctrl()->invertCheckbox()->setChecked(true);
    f.window->saveSettings();

    QZSonagramWindow next(&f.source, &f.settings);
    // This window lives on the stack, so closing it must not delete it.
    next.setAttribute(Qt::WA_DeleteOnClose, false);
    const DetailSonagramSettings& saved = next.sonagramSettings();
    EXPECT_EQ(saved.fftSizeTitle, QStringLiteral("1024"));
    EXPECT_EQ(saved.overlapTitle, QStringLiteral("75"));
    EXPECT_EQ(saved.windowType, 2);
    EXPECT_EQ(saved.colours.colorIndex, 3);
    EXPECT_EQ(saved.colours.brightness, 0.1f);
    EXPECT_TRUE(saved.colours.invert);
}

TEST(QZSonagramWindowTest, SettingsOfTheWrongKindTakeTheFallbacks)
{
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("s.plist")));
    settings.setValue(keyString(DefaultsKey::DetailSonaWindowSize), QStringLiteral("77")); // no such item
    // The leading space keeps the text from matching the item "93.75"; titles are compared as they
    // stand.
    settings.setValue(keyString(DefaultsKey::DetailSonaOverlap), QStringLiteral(" 93.75"));
    settings.setValue(keyString(DefaultsKey::DetailSonaWindowType), 12);
    settings.setValue(keyString(DefaultsKey::DetailSonaColor), QStringLiteral("red"));
    settings.setValue(keyString(DefaultsKey::DetailSonaBright), QStringLiteral("bright"));
    FakeSource source(sound(sweeps(15000)));
    QZSonagramWindow window(&source, &settings);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    int done = 0;
    QObject::connect(&window, &QZSonagramWindow::sonagramRendered, [&] { ++done; });
    window.renderSonagram(0, 15000);
    // The parameters checked below belong to a finished render, so the test stops here if none
    // arrives.
    ASSERT_TRUE(waitUntil([&] { return done > 0; }));
    ASSERT_TRUE(window.curFFTParams());
    // The fallbacks for an unusable size and overlap, 1024 and 0.97, are not the defaults for a
    // missing setting, which are 512 and 93.75.
    EXPECT_EQ(window.curFFTParams()->fftSize, 1024);
    EXPECT_EQ(window.curFFTParams()->overlap, 0.97f);
    EXPECT_EQ(int(window.curFFTParams()->window), 6);
    EXPECT_EQ(window.sonagramSettings().colours.brightness, 0.32015f);
}

TEST(QZSonagramWindowTest, RendersTheWidenedRange)
{
    Fixture f(testsupport::noise(100000, 0.1f));
    f.render(10000, 5000);
    // The range grows evenly on both sides: 15872 is 10872 more than the 5000 asked for, and half
    // of that, 5436, taken from 10000 gives 4564. The centre stays at sample 12500.
    EXPECT_EQ(f.window->selectionStartSample(), 4564);
    EXPECT_EQ(f.window->selectionSizeSample(), 15872);
    ASSERT_FALSE(f.window->origImage().isNull());
    // Half of the FFT size of 512.
    EXPECT_EQ(f.window->origImage().height(), 256);
    // At 93.75 % overlap the window advances 32 samples at a time, and (15872 - 512) / 32 is 480
    // steps, so the image has at least one column for each.
    EXPECT_GE(f.window->origImage().width(), 480);
    EXPECT_EQ(f.ctrl()->view()->frameWidth(), f.window->origImage().width());
    // Sample 4564 at 500 samples per millisecond.
    EXPECT_NEAR(*f.window->displayStartMs(), 9.128, 1e-3);

    // A failed render (nothing left in the range) keeps the image, its settings and its range.
    f.window->fftSizePopup()->setCurrentText(QStringLiteral("2048"));
    f.source.replaceSound(sound({}));
    f.render(0, 1000);
    // The popup already says 2048, but the parameters describe the image on show and change only
    // with a successful render.
    EXPECT_EQ(f.window->curFFTParams()->fftSize, 512);
    EXPECT_EQ(f.window->selectionStartSample(), 4564);
    EXPECT_FALSE(f.window->origImage().isNull());
}

TEST(QZSonagramWindowTest, PlacementAndAutoSpectrumOnClose)
{
    for (const bool autoSpectrum : {true, false}) {
        Fixture f;
        f.settings.setValue(keyString(DefaultsKey::DetailSonaAutoSpectrum), autoSpectrum);
        QWidget parent;
        parent.setGeometry(200, 100, 1000, 700);
        parent.show();
        // The detail window takes its place from the source's window, so this must be set before
        // showWindow().
        f.source.window = &parent;
        f.window->resize(600, 300);
        f.window->showWindow();
        // A window wider than the test screen starts at the screen's left edge instead.
        const QRect screen = f.window->screen()->availableGeometry();
        EXPECT_EQ(f.window->frameGeometry().left(),
            f.window->frameGeometry().width() <= screen.width() ? parent.frameGeometry().left() + 15
                                                                : screen.left());
        EXPECT_EQ(f.window->frameGeometry().top(), parent.frameGeometry().top());
        f.render(0, 15000);

        // The spectrum is made from the selected part of the sonagram, so a selection has to exist
        // before showSpectrum().
        f.ctrl()->view()->setSelectionRect(QRectF(100, 0, 200, 50));
        f.window->showSpectrum();
        // Closing the sonagram may delete this window, so it is watched through a QPointer instead
        // of a plain one.
        QPointer<QZSpectrumWindow> spectrum = QZSpectrumWindow::of(f.source);
        ASSERT_TRUE(spectrum);
        EXPECT_TRUE(waitUntil([&] { return spectrum->spectrumData() != nullptr; }));
        EXPECT_GT(spectrum->sizeSamples(), 0);
        f.window->close();
        // The window is deleted from the event loop after close(), not within the call, so the
        // test has to wait.
        EXPECT_TRUE(waitUntil([&] { return f.window.isNull(); }));
        // Deleted or merely hidden both count as closed. With the setting off, the spectrum must
        // still be on the screen.
        EXPECT_EQ(spectrum.isNull() || !spectrum->isVisible(), autoSpectrum) << autoSpectrum;
        // Frees the window that stayed open; deleting a null pointer does nothing.
        delete spectrum.data();
    }
}

TEST(QZSonagramWindowTest, QuickSliderChangesRecolourTheScaleOnce)
{
    Fixture f;
    f.window->show();
    f.render(0, 15000);
    // The render brings one update of its own. Waiting for it first makes the count start from a
    // known 1.
    ASSERT_TRUE(waitUntil([&] { return f.ctrl()->dBScaleUpdates() == 1; }));
    // Both changes come before the event loop runs again, so they have to be gathered into one
    // update: the count goes from 1 to 2, not to 3.
    f.ctrl()->sliderTop()->setFloatValue(0.2f);
    f.ctrl()->sliderMiddle()->setFloatValue(1.2f);
    EXPECT_TRUE(waitUntil([&] { return f.ctrl()->dBScaleUpdates() >= 2; }));
    QTest::qWait(150); // no third update follows: a wait for what must not happen
    EXPECT_EQ(f.ctrl()->dBScaleUpdates(), 2);
    // The gathered update must carry the new slider value, not the one from before.
    EXPECT_EQ(f.ctrl()->pipelineSettings().brightness, 0.2f);
}

TEST(QZSonagramWindowTest, CallImproveAppliesAtOnce)
{
    Fixture f;
    EXPECT_FALSE(f.ctrl()->callImprove());
    // No render or save comes between this and the check, so the open window must react to the
    // change itself. The second window below then reads the stored value when it is built.
    f.settings.setValue(keyString(DefaultsKey::DetailSonaCallImprove), true);
    EXPECT_TRUE(f.ctrl()->callImprove());
    QZSonagramWindow next(&f.source, &f.settings);
    next.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(next.sonaViewCtrl()->callImprove());
}

TEST(QZSonagramWindowTest, ThreeAnnotatedSweepsScreenshot)
{
    Fixture f;
    f.source.setCallMeasures({call(2000, 2000, 90, 40, 0, QStringLiteral("Ppip")),
        call(7000, 2500, 80, 30, 52), call(12000, 1500, 110, 60)});
    std::vector<double> samples;
    std::vector<float> freqs;
    for (const auto& [start, size, f0, f1] : {std::tuple {2000, 2000, 90.0f, 40.0f},
             std::tuple {7000, 2500, 80.0f, 30.0f}, std::tuple {12000, 1500, 110.0f, 60.0f}}) {
        // Eleven marks for each call, from its start to its end. For i = 5 the first call gives
        // sample 3000 and 65 kHz, the point checked for brightness below.
        for (int i = 0; i <= 10; ++i) {
            samples.push_back(double(start + size * i / 10));
            freqs.push_back(f0 + (f1 - f0) * float(i) / 10.0f);
        }
    }
    f.source.setMarks(samples, freqs);
    f.window->resize(1100, 420);
    f.window->show();
    f.render(0, 15000);
    // The dB scale is drawn after the render, so a grab taken earlier could lack it.
    ASSERT_TRUE(waitUntil([&] { return f.ctrl()->dBScaleUpdates() > 0; }));
    saveScreenshot(f.window->grab().toImage(), QStringLiteral("detail-sonagram.png"));
    // The first sweep is lit where it passes 65 kHz at 3000 samples; 200 kHz there is dark.
    const QImage image = f.ctrl()->renderImage();
    const double W = image.width();
    const double H = image.height();
    const int64_t s0 = *f.window->selectionStartSample();
    const int64_t n = *f.window->selectionSizeSample();
    // The first column stands for the sample 256 after the start, half an FFT window, and the
    // width covers n - 512 samples.
    const int x = int((3000.0 - double(s0) - 256.0) * W / double(n - 512));
    auto brightness = [&](double kHz) {
        int best = 0;
        // The brightest of 5 by 7 pixels, so that rounding of the column or a slightly shifted
        // sweep line does not decide the result.
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                best = std::max(best, qGray(image.pixel(x + dx, int(H - kHz * H / 250.0) + dy)));
        return best;
    };
    EXPECT_GT(brightness(65), brightness(200) + 60);
}

TEST(QZSonagramWindowTest, ChosenFFTSizeIsTheValueTheRenderTakes)
{
    Fixture f;
    // The test does not ask for a render itself; the selection is there for the one that the key
    // press has to start.
    f.source.setSelection(0, 15000);
    f.window->show();
    // Keys go to the widget with the focus, and a widget only gets that in the active window.
    QApplication::setActiveWindow(f.window);
    f.window->fftSizePopup()->setFocus();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, f.window->fftSizePopup());
    int done = 0;
    QObject::connect(f.window, &QZSonagramWindow::sonagramRendered, [&] { ++done; });
    QTest::keyClick(focus, Qt::Key_Down); // from "512" to the next size
    // The setting changes with the key press itself, before the render has finished.
    EXPECT_EQ(f.window->sonagramSettings().fftSizeTitle, QStringLiteral("1024"));
    ASSERT_TRUE(waitUntil([&] { return done > 0; }));
    ASSERT_TRUE(f.window->curFFTParams());
    EXPECT_EQ(f.window->curFFTParams()->fftSize, 1024);
    // Chosen, not saved: a new window still opens with the stored size.
    QZSonagramWindow next(&f.source, &f.settings);
    next.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(next.sonagramSettings().fftSizeTitle, QStringLiteral("512"));
}
