// The sharp picture of the visible part after a zoom is coloured as the whole-file picture is: by
// "MainSonaColorSpace", grey only when that is absent or 0.
#include "ShownDocument.h"

#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "app/overview/VisiblePartRender.h"
#include "sound/FFTAnalyzer.h"
#include "sound/SettingsStore.h"
#include "sound/SonagramSettings.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A recording of more than 250 000 samples with a loud tone and a sweep, so that the picture has
// both quiet and loud pixels.
SoundContainer recording()
{
    auto samples = testsupport::noise(400000, 0.01f, 3);
    const auto tone = testsupport::sine(40000, 500000, 400000, 0.3f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += tone[i];
    testsupport::addSweep(samples, 500000, 0.1, 0.5, 90000, 30000, 0.4f);
    return SoundContainer(samples, 500000);
}

bool hasColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return true;
        }
    return false;
}

} // namespace

TEST(ZoomColours, TheVisiblePartIsRenderedWithTheWholeFilesColours)
{
    struct Case {
        std::optional<int> colorSpace; // none: the key is absent
        bool grey;
        bool coloured; // some pixels are not grey
    };
    const Case cases[] = {
        {std::nullopt, true, false},
        {0, true, false},
        {1, false, true}, // blue tint of the channel flags
        {2, false, false}, // "SonaGrey": a colour image of grey pixels
        {4, false, true}, // "SonaBright"
        {5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorSpace ? *c.colorSpace : -1);
        testsupport::clearStandardSettings();
        if (c.colorSpace)
            SettingsStore::standard().setValue(keyString(DefaultsKey::MainSonaColorSpace), *c.colorSpace);
        apptest::ShownDocument f(recording());
        SoundOverviewPanel* panel = f.window().overviewPanel();
        QSignalSpy requests(panel, &SoundOverviewPanel::renderVisiblePartRequested);
        QSignalSpy images(f.doc, &SoundDocument::visiblePartImageReady);
        f.doc->zoomIn();
        f.doc->zoomIn();
        ASSERT_GE(f.doc->zoomFactor(), 4.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isEmpty(); }, 20000)) << "no picture of the visible part";
        ASSERT_FALSE(requests.isEmpty());
        const QImage shown = images.last().first().value<QImage>();
        EXPECT_EQ(shown.format() == QImage::Format_Grayscale8, c.grey);
        EXPECT_EQ(hasColour(shown), c.coloured);

        // The same range through the renderer of the whole-file picture, pixel for pixel.
        const auto request = requests.last().first().value<VisiblePartRequest>();
        const auto plan = visiblepart::plan(
            request, f.doc->zoomFactor(), SettingsStore::standard().intSetting(DefaultsKey::OverviewSonaFFTSize));
        ASSERT_TRUE(plan);
        const SonagramSettings settings = SonagramSettings::fromStore(SettingsStore::standard());
        const int window = int(SettingsStore::standard().intSetting(DefaultsKey::DetailSonaWindowType));
        const SoundContainer& sound = *f.doc->mySoundContainer();
        const auto samples = sound.channel(sound.activeChannel());
        FFTAnalyzer analyzer;
        const QImage expected = !c.colorSpace || *c.colorSpace == 0
            ? analyzer.displaySonagram(samples, plan->start, plan->length, plan->fftSize, window, plan->overlap, settings)
            : settings.planar
            ? analyzer.lookupTableSonagram(samples, plan->start, plan->length, plan->fftSize, window, plan->overlap, settings)
            : analyzer.colorMapSonagram(samples, plan->start, plan->length, plan->fftSize, window, plan->overlap, settings);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected) << "not the picture of the same range";
        const auto& layer = panel->sonaOverviewController()->detailLayer();
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->contents() == shown) << "the strip shows it as it came";
    }
}
