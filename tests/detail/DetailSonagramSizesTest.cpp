// The detail sonagram at every window size and picture height: the picture stays at the top left
// under the controls with the options right below it, the frequency labels stand on their lines
// without running into each other, and every overlay keeps to the part in view.

#include "DetailTestSupport.h"
#include "DetailUiDriving.h"
#include "detail/DetailDisplayOptions.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/core/DetailSonagramMath.h"
#include "framework/OverviewScrollArea.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace detailtest;

namespace {

struct Sized {
    explicit Sized(const QString& fftSize)
        : source(sound(testsupport::sine(30000, 500000, 80000, 0.5f)))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        settings.setValue(keyString(DefaultsKey::DetailSonaWindowSize), fftSize);
        settings.setValue(keyString(DefaultsKey::DetailSonaWaveDisplay), true);
        source.soundModel().setWaveEnvelope(std::make_shared<const std::vector<float>>(1600, 0.4f));
        source.setSelection(0, 70000);
        window = new QZSonagramWindow(&source, &settings);
        detaildrive::showAndRender(*window, 0, 70000);
    }
    ~Sized() { delete window.data(); }
    QZSonagramViewController* ctrl() const { return window->sonaViewCtrl(); }
    QZSonagrammView* view() const { return ctrl()->view(); }
    OverviewScrollArea* area() const { return ctrl()->scrollArea(); }
    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSonagramWindow> window;
};

} // namespace

TEST(DetailSonagramSizes, PictureLabelsAndOverlaysAtEveryWindowSize)
{
    const char* fftSizes[] = {"256", "512", "1024", "2048"};
    const QSize windowSizes[] = {{600, 300}, {800, 500}, {1000, 700}, {1280, 800}, {1600, 1000}};
    for (const char* fft : fftSizes) {
        Sized s(QString::fromLatin1(fft));
        const double W = s.view()->frameWidth();
        const double H = s.view()->frameHeight();
        ASSERT_EQ(int(H), QString::fromLatin1(fft).toInt() / 2);
        std::optional<QPoint> pictureCorner;
        for (const QSize& size : windowSizes) {
            SCOPED_TRACE(testing::Message() << "FFT " << fft << ", window " << size.width() << " x " << size.height());
            s.window->resize(size);
            QTest::qWait(1);
            QCoreApplication::processEvents();

            // The picture: at the same place under the controls whatever the window's size, never
            // a view larger than the picture, the options right below the part in view.
            const QRect area = s.inWindow(s.area());
            if (!pictureCorner)
                pictureCorner = area.topLeft();
            EXPECT_EQ(area.topLeft(), *pictureCorner);
            EXPECT_GT(area.top(), s.inWindow(s.window->fftSizePopup()).bottom());
            EXPECT_LE(s.view()->width(), int(std::ceil(W)));
            EXPECT_LE(s.view()->height(), int(std::ceil(H)));
            const QRect options = s.inWindow(s.window->displayOptions());
            EXPECT_GE(options.top(), area.bottom());
            EXPECT_LE(options.top() - area.bottom(), 12) << "a gap between the picture and the options";
            // What does not fit scrolls.
            EXPECT_EQ(s.area()->horizontalScrollBar()->isVisible(), s.view()->width() < int(W));
            EXPECT_EQ(s.area()->verticalScrollBar()->isVisible(), s.view()->height() < int(H));
            // Room in the window: the whole picture height is in view.
            const int below = s.window->height() - options.bottom();
            if (below > 20) {
                EXPECT_EQ(s.view()->height(), int(H)) << "room is left below while the picture scrolls";
            }

            // Labels: each on its own grid line, inside the picture and the shaded strip, none
            // running into another, and there are some.
            const auto labels = s.ctrl()->axisLabelBoxes();
            EXPECT_GE(labels.size(), 3u);
            const auto lines = detailsonagram::gridLines(250, 15, H);
            for (size_t i = 0; i < labels.size(); ++i) {
                const QRectF& box = labels[i].box;
                const int kHz = labels[i].text.toInt();
                ASSERT_EQ(kHz % 15, 0) << labels[i].text.toStdString();
                EXPECT_NEAR(box.y(), lines[size_t(kHz / 15 - 1)] - 0.5, 1.0) << kHz;
                EXPECT_GE(box.y(), 0);
                EXPECT_LE(box.y() + box.height(), H);
                EXPECT_LE(box.x() + box.width(), 30);
                if (i > 0) {
                    EXPECT_FALSE(box.intersects(labels[i - 1].box)) << kHz;
                }
            }

            // Overlays keep to the part in view, scrolled into the middle of the picture.
            s.area()->scrollToPoint(QPointF(W / 3, H / 3));
            QCoreApplication::processEvents();
            const QRectF v = s.view()->visibleRect();
            const double right = std::min(v.x() + v.width(), W);
            const double top = std::min(v.y() + v.height(), H);
            ASSERT_TRUE(s.ctrl()->frequencyAxis());
            EXPECT_DOUBLE_EQ(s.ctrl()->frequencyAxis()->frame().x(), v.x()) << "the axis follows the scroll";
            EXPECT_FALSE(s.ctrl()->frequencyAxis()->isHidden());
            const QRectF scale = s.ctrl()->dBScaleLayer()->frame();
            EXPECT_FALSE(s.ctrl()->dBScaleLayer()->isHidden());
            EXPECT_GT(scale.height(), 0);
            EXPECT_LE(scale.x() + scale.width(), right);
            EXPECT_GE(scale.x(), v.x());
            EXPECT_GE(scale.y(), 0);
            EXPECT_LE(scale.y() + scale.height(), H);
            EXPECT_NEAR(s.ctrl()->waveOverlay()->frame().y() + 60, top, 0.5) << "the wave strip at the top in view";

            // The read-outs follow the pointer at the edges of the part in view.
            const QPoint middle = s.view()->rect().center();
            QTest::mouseMove(s.view(), middle);
            ASSERT_FALSE(s.view()->frequencyDisplay()->isHidden());
            EXPECT_NEAR(s.view()->frequencyDisplay()->frame().x(), v.x() + v.width() - 45, 0.5);
            EXPECT_NEAR(s.view()->timeDisplay()->frame().y(), v.y(), 0.5);

            saveScreenshot(s.window->grab().toImage(),
                QStringLiteral("detail-sonagram-%1-%2x%3.png").arg(QLatin1String(fft)).arg(size.width()).arg(size.height()));
        }
    }
}
