// The detail sonagram scrolls both ways: a tall picture (FFT 2048) shows its low rows when the
// user scrolls down, the window opens at the picture's size when the screen has room, the wave
// strip follows the share of the picture in view, the cursor lines span a new frame, and the picture
// reaches the view's right edge.

#include "DetailTestSupport.h"
#include "DetailUiDriving.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "framework/OverviewScrollArea.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace detailtest;

namespace {

constexpr double rate = 500000;
constexpr double toneHz = 30000;

// A steady 30 kHz tone in faint noise: one bright row in every sonagram.
std::vector<float> tone(int64_t count)
{
    auto samples = testsupport::noise(count, 0.002f, 5);
    for (int64_t i = 0; i < count; ++i)
        samples[size_t(i)] += 0.5f * float(std::sin(2 * M_PI * toneHz * double(i) / rate));
    return samples;
}

struct Window {
    explicit Window(const QString& fftSize = {}, int64_t size = 70000)
        : source(sound(tone(80000)))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        if (!fftSize.isEmpty())
            settings.setValue(keyString(DefaultsKey::DetailSonaWindowSize), fftSize);
        settings.setValue(keyString(DefaultsKey::DetailSonaWaveDisplay), true);
        source.soundModel().setWaveEnvelope(std::make_shared<const std::vector<float>>(1600, 0.4f));
        source.setSelection(0, size);
        window = new QZSonagramWindow(&source, &settings);
        detaildrive::showAndRender(*window, 0, size);
    }
    ~Window() { delete window.data(); }
    QZSonagramViewController* ctrl() const { return window->sonaViewCtrl(); }
    QZSonagrammView* view() const { return ctrl()->view(); }
    OverviewScrollArea* area() const { return ctrl()->scrollArea(); }
    // The view row (y upwards, points) of a frequency.
    double rowOf(double hz) const { return hz / 1000.0 / (rate / 2000.0) * view()->frameHeight(); }
    // Brightness of the picture on screen at view row `y` (mean over the viewport's width).
    double brightnessAt(double y) const
    {
        const QImage shot = view()->grab().toImage();
        const QRectF v = view()->visibleRect();
        const int row = int(std::lround(view()->height() - (y - v.y()) - 1));
        if (row < 0 || row >= shot.height())
            return -1;
        double sum = 0;
        for (int x = 40; x < shot.width() - 40; ++x)
            sum += qGray(shot.pixel(x, row));
        return sum / (shot.width() - 80);
    }

    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSonagramWindow> window;
};

} // namespace

TEST(DetailSonagramScrolling, FFT2048ScrolledToTheBottomShowsTheLowRows)
{
    Window w;
    // FFT 512: 256 rows, shown whole without scroll bars.
    ASSERT_EQ(w.window->origImage().height(), 256);
    EXPECT_GE(w.view()->height(), 256);
    EXPECT_FALSE(w.area()->verticalScrollBar()->isVisible());

    // The user chooses 2048 in the FFT popup: 1024 rows, taller than the screen's window.
    int renders = 0;
    QObject::connect(w.window, &QZSonagramWindow::sonagramRendered, [&] { ++renders; });
    detaildrive::chooseItem(w.window->fftSizePopup(), w.window->fftSizePopup()->findText(QStringLiteral("2048")));
    ASSERT_TRUE(waitUntil([&] { return renders > 0; }));
    ASSERT_EQ(w.window->origImage().height(), 1024);
    ASSERT_LT(w.view()->height(), 1024);
    EXPECT_TRUE(w.area()->verticalScrollBar()->isVisible());
    saveScreenshot(w.window->grab().toImage(), QStringLiteral("detail-sonagram-2048.png"));

    const QPoint middle = w.view()->rect().center();
    QTest::mousePress(w.view(), Qt::LeftButton, {}, middle - QPoint(50, 30));
    QTest::mouseMove(w.view(), middle + QPoint(50, 30));
    QTest::mouseRelease(w.view(), Qt::LeftButton, {}, middle + QPoint(50, 30));
    ASSERT_TRUE(w.view()->selectionDisplay());
    detaildrive::wheel(w.view(), middle, 40); // up to the top
    QRectF v = w.view()->visibleRect();
    EXPECT_NEAR(v.y() + v.height(), 1024, 1);
    // The selection's duration bar stays at the bottom edge of the part in view.
    EXPECT_NEAR(w.view()->selectionDisplay()->frame().y(), v.y() + 5, 0.5);
    EXPECT_GT(v.y(), w.rowOf(40000)); // the calls' band is out of sight
    EXPECT_LT(w.brightnessAt(w.rowOf(toneHz)), 0);

    detaildrive::wheel(w.view(), middle, -40); // down to the bottom
    v = w.view()->visibleRect();
    EXPECT_NEAR(v.y(), 0, 0.5);
    EXPECT_LE(v.y(), w.rowOf(20000));
    EXPECT_GE(v.y() + v.height(), w.rowOf(40000));
    // The tone's row is bright on screen, rows 5 kHz away are dark.
    const double toneRow = w.brightnessAt(w.rowOf(toneHz));
    EXPECT_GT(toneRow, w.brightnessAt(w.rowOf(toneHz - 5000)) + 40);
    EXPECT_GT(toneRow, w.brightnessAt(w.rowOf(toneHz + 5000)) + 40);
    saveScreenshot(w.window->grab().toImage(), QStringLiteral("detail-sonagram-2048-bottom.png"));

    // Shift and the wheel move sideways; the view keeps its height.
    const double x0 = w.view()->visibleRect().x();
    detaildrive::wheel(w.view(), middle, -5, true);
    EXPECT_GE(w.view()->visibleRect().x(), x0);
}

TEST(DetailSonagramScrolling, OpensAtThePicturesSizeWithinTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        Window w(QStringLiteral("512"), 15000);
        const QImage& image = w.window->origImage();
        // Room on the screen: the whole picture is in view.
        if (image.width() + 100 < available.width() && image.height() + 200 < available.height()) {
            EXPECT_GE(w.view()->width(), image.width());
            EXPECT_GE(w.view()->height(), image.height());
            EXPECT_FALSE(w.area()->horizontalScrollBar()->isVisible());
        }
    }
    Window w(QStringLiteral("4096"));
    EXPECT_EQ(w.window->origImage().height(), 2048);
    // No room: the window takes the screen's height and the rest scrolls.
    EXPECT_LE(w.window->frameGeometry().height(), available.height());
    EXPECT_GE(w.window->frameGeometry().top(), available.top());
    EXPECT_TRUE(w.area()->verticalScrollBar()->isVisible());
}

TEST(DetailSonagramScrolling, WaveStripByTheShareInView)
{
    Window w(QStringLiteral("4096"));
    // Less than 60 % of the picture in view: the strip waits for the pointer at the top edge.
    ASSERT_LT(w.view()->height(), 0.6 * 2048);
    EXPECT_TRUE(w.ctrl()->toggleWaveDisplay);
    EXPECT_TRUE(w.ctrl()->waveOverlay()->isHidden());
    QTest::mouseMove(w.view(), QPoint(200, 20));
    EXPECT_FALSE(w.ctrl()->waveOverlay()->isHidden());
    // It sits at the top edge of the part in view, wherever that is.
    const QRectF v = w.view()->visibleRect();
    EXPECT_NEAR(w.ctrl()->waveOverlay()->frame().y(), v.y() + v.height() - 60, 1);
    QTest::mouseMove(w.view(), QPoint(200, w.view()->height() - 20));
    EXPECT_TRUE(w.ctrl()->waveOverlay()->isHidden());

    // FFT 512 in the same window: the whole picture is in view and the strip stays.
    int renders = 0;
    QObject::connect(w.window, &QZSonagramWindow::sonagramRendered, [&] { ++renders; });
    detaildrive::chooseItem(w.window->fftSizePopup(), w.window->fftSizePopup()->findText(QStringLiteral("512")));
    ASSERT_TRUE(waitUntil([&] { return renders > 0; }));
    EXPECT_FALSE(w.ctrl()->toggleWaveDisplay);
    EXPECT_FALSE(w.ctrl()->waveOverlay()->isHidden());
}

TEST(DetailSonagramScrolling, CursorLinesSpanEachNewFrame)
{
    Window w;
    QTest::mouseMove(w.view(), QPoint(100, 100));
    ASSERT_TRUE(w.view()->xCursorLayer());
    EXPECT_EQ(w.view()->xCursorLayer()->frame().width(), w.view()->frameWidth());
    // A longer range gives a wider picture without any resize of the widget.
    const double before = w.view()->frameWidth();
    const QSize widget = w.view()->size();
    renderAndWait(*w.window, 0, 79000);
    ASSERT_GT(w.view()->frameWidth(), before);
    EXPECT_EQ(w.view()->size(), widget);
    EXPECT_EQ(w.view()->xCursorLayer()->frame().width(), w.view()->frameWidth());
    EXPECT_EQ(w.view()->yCursorLayer()->frame().height(), w.view()->frameHeight());
}

TEST(DetailSonagramScrolling, PictureCoversTheViewToItsRightEdge)
{
    struct Case {
        const char* fftSize;
        int64_t size;
        bool narrower; // than the rows of controls make the window
        bool tall; // than the window: a vertical scroll bar beside it
    };
    const Case cases[] = {
        {"512", 15000, true, false}, // a short call: 480 columns
        {"2048", 15000, true, true},
        {"512", 70000, false, false}, // scrolled to its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fftSize << " " << c.size);
        Window w(QString::fromLatin1(c.fftSize), c.size);
        const double picture = w.view()->frameWidth();
        if (c.narrower) {
            ASSERT_LT(picture + 100, w.window->width());
            EXPECT_EQ(w.view()->width(), int(std::ceil(picture)));
        } else {
            ASSERT_GT(picture, w.window->width());
            w.area()->scrollToPoint(QPointF(picture, 0));
        }
        EXPECT_EQ(w.area()->verticalScrollBar()->isVisible(), c.tall);
        EXPECT_EQ(w.area()->horizontalScrollBar()->isVisible(), !c.narrower);

        // Every pixel of the view's right edge is the picture's, as its layers draw it.
        const QImage shot = w.view()->grab().toImage();
        const QImage drawn = w.ctrl()->renderImage();
        const QRectF v = w.view()->visibleRect();
        const int x = shot.width() - 2;
        const int column = int(std::floor(v.x() + x + 0.5));
        ASSERT_LT(column, drawn.width()) << "the view reaches past the picture";
        int compared = 0;
        for (int row = 0; row < shot.height(); ++row) {
            const double y = v.y() + (shot.height() - row - 0.5); // view points, upwards
            if (y >= w.view()->frameHeight())
                continue; // above a picture lower than the view
            const int imageRow = drawn.height() - 1 - int(std::floor(y));
            EXPECT_EQ(shot.pixel(x, row) & 0xffffff, drawn.pixel(column, imageRow) & 0xffffff) << row;
            ++compared;
        }
        EXPECT_GT(compared, 100);

        // Right of a narrow picture the window shows its own background.
        if (c.narrower) {
            const QImage window = w.window->grab().toImage();
            const QPoint beside = w.area()->mapTo(w.window, QPoint(w.area()->width() + 20, w.area()->height() / 2));
            ASSERT_LT(beside.x(), window.width());
            EXPECT_EQ(window.pixelColor(beside), w.window->palette().color(QPalette::Window));
        }
    }
}
