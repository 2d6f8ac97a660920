// The in-window distance bars.

#include "DetailTestSupport.h"
#include "detail/DistanceView.h"
#include "detail/LayerWidget.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {
struct Bars {
    Bars()
        : source(sound(std::vector<float>(10000, 0.0f)))
        , settings(dir.filePath(QStringLiteral("s.plist")))
        , view(&source, &settings)
    {
        view.resize(1000, 100);
        view.plotView()->resize(1000, 100);
        source.setVisible(1000, 1000, 1000); // 10 samples per point
    }
    // Height of the bar at x, in pixels.
    int barHeight(int x) const
    {
        const QImage image = view.plotView()->renderImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += qAlpha(image.pixel(x, y)) == 255 && qGray(image.pixel(x, y)) < 30 ? 1 : 0;
        return n;
    }
    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    DistanceView view;
};

CallMeasurements at(int64_t start, float level, float kHz)
{
    auto c = call(start, 10, 80, 40);
    c.callDist = std::vector<float> {level, kHz};
    return c;
}
} // namespace

TEST(DistanceViewTest, BarHeightsBySourceLevel)
{
    Bars b;
    b.source.setCallMeasures({at(1500, -30, 45)});
    EXPECT_EQ(b.view.sourceLevel(), 120.0f); // absent: 120 dB
    EXPECT_EQ(b.barHeight(52), 25);           // 12.5 m of 50 over 100 points: a quarter
    b.settings.setValue(keyString(DefaultsKey::SourceLevelDistance), 118.0);
    EXPECT_EQ(b.barHeight(52), 23);           // 11.5 m
    b.settings.setValue(keyString(DefaultsKey::SourceLevelDistance), 60.0);
    EXPECT_EQ(b.barHeight(52), 1);            // 0.5 m
}

TEST(DistanceViewTest, CallsOfTheVisibleRange)
{
    Bars b;
    b.source.setCallMeasures({at(900, -30, 45), at(1000, -30, 45), at(2000, -30, 45),
        at(2100, -30, 45), at(1500, -30, 45)});
    saveScreenshot(b.view.grab().toImage(), QStringLiteral("distance-bars.png"));
    EXPECT_GT(b.barHeight(0), 0);   // at the visible start: x 0
    EXPECT_GT(b.barHeight(102), 0); // at the visible end: drawn
    EXPECT_EQ(b.barHeight(112), 0); // after the end: not drawn
    EXPECT_EQ(b.barHeight(52), 0);  // nor anything after it
    b.source.setVisible(0, 0, 0);
    EXPECT_EQ(b.barHeight(0), 0);
}

TEST(DistanceViewTest, PlacedAtTheTopRightAndClosed)
{
    FakeSource source(sound(std::vector<float>(100, 0.0f)));
    QWidget content;
    content.resize(1200, 600);
    auto* view = new DistanceView(&source);
    view->placeIn(&content, 700);
    EXPECT_EQ(view->geometry(), QRect(500, 0, 700, view->height()));
    QPointer<DistanceView> guard(view);
    bool closed = false;
    QObject::connect(view, &DistanceView::closed, [&] { closed = true; });
    view->removeFromSoundWindow();
    EXPECT_TRUE(closed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST(DistanceViewTest, LabelsReadOnADarkSonagram)
{
    Bars b;
    // The strip lies over the sonagram: here a black one.
    const QImage strip = b.view.plotView()->renderImage();
    QImage onBlack(strip.size(), QImage::Format_ARGB32_Premultiplied);
    onBlack.fill(Qt::black);
    QPainter(&onBlack).drawImage(0, 0, strip);
    const bool darkText = b.view.palette().color(QPalette::Window).lightness() >= 128;
    // The labels 10 … 40 stand at the right edge, each just above its line at a fifth of the height.
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const int line = strip.height() - k * strip.height() / 5;
        int light = 0, dark = 0;
        for (int y = line - 12; y < line; ++y)
            for (int x = strip.width() - 16; x < strip.width(); ++x) {
                const int grey = qGray(onBlack.pixel(x, y));
                light += grey > 150;
                dark += grey < 60;
            }
        // Text and its backing differ in shade whichever way round they are.
        EXPECT_GT(light, 5);
        EXPECT_GT(dark, 5);
        if (darkText) {
            EXPECT_GT(light, dark) << "a light backing behind dark figures";
        }
    }
}
