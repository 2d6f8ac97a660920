// The distance plot's source-level slider and full-scale field are the user's settings: moving the
// slider or typing a full scale stores them, the in-window distance bars follow at once, and the
// next plot opens with them.

#include "DetailTestSupport.h"
#include "DetailUiDriving.h"
#include "detail/DistancePlotController.h"
#include "detail/DistanceView.h"
#include "detail/LayerWidget.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {

struct Distances {
    Distances()
        : source(sound(std::vector<float>(10000, 0.0f)))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
        , bars(&source, &settings)
    {
        auto c = call(1500, 10, 80, 40);
        c.callDist = std::vector<float> {-30, 45}; // RL = 66 dB at 45 kHz
        source.setCallMeasures({c});
        source.setVisible(1000, 1000, 1000);
        bars.resize(1000, 100);
        bars.plotView()->resize(1000, 100);
        plot = std::make_unique<DistancePlotController>(&source, &settings);
        plot->setAttribute(Qt::WA_DeleteOnClose, false);
        plot->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    }
    // Height of the bar of the call (pixels of the 100-point strip over 50 m).
    int barHeight() const
    {
        const QImage image = bars.plotView()->renderImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += qAlpha(image.pixel(52, y)) == 255 && qGray(image.pixel(52, y)) < 30 ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    DistanceView bars;
    std::unique_ptr<DistancePlotController> plot;
};

} // namespace

TEST(DistanceSettings, BarsFollowTheSliderAndTheFullScaleField)
{
    Distances d;
    // Nothing stored: the bars assume 120 dB, the plot's slider starts at 118.
    EXPECT_EQ(d.barHeight(), 25); // 12.5 m
    EXPECT_EQ(d.plot->sourcedBSlider()->value(), 118);

    // The user drags the slider's knob to the left edge: the lowest source level.
    QSlider* slider = d.plot->sourcedBSlider();
    detaildrive::click(slider);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    ASSERT_EQ(slider->value(), slider->minimum());
    EXPECT_FLOAT_EQ(d.settings.floatSetting(DefaultsKey::SourceLevelDistance), float(slider->minimum()));
    EXPECT_EQ(d.barHeight(), 2); // 80 dB: within the first metre
    // Step by step back up to 118 with the arrow keys: 11.5 m.
    for (int level = slider->minimum(); level < 118; ++level)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(slider->value(), 118);
    EXPECT_EQ(d.plot->sourcedBTextField()->text(), QStringLiteral("118 (-20 dB @ 1 m)"));
    EXPECT_EQ(d.barHeight(), 23);

    // A detector of 90 dB SPL full scale: RL 60, so farther (14.5 m).
    QLineEdit* field = d.plot->detectorFullScaleField();
    detaildrive::click(field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    detaildrive::typeIntoFocus(QStringLiteral("90"));
    EXPECT_EQ(d.settings.intSetting(DefaultsKey::FullScaleDistance), 90);
    EXPECT_GT(d.barHeight(), 23);
    // Text that is no number stores nothing.
    detaildrive::click(field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    detaildrive::typeIntoFocus(QStringLiteral("loud"));
    EXPECT_EQ(d.settings.intSetting(DefaultsKey::FullScaleDistance), 90);

    // The next plot opens with what was stored.
    DistancePlotController next(&d.source, &d.settings);
    next.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(next.sourcedBSlider()->value(), 118);
    EXPECT_EQ(next.detectorFullScaleField()->text(), QStringLiteral("90"));
}
