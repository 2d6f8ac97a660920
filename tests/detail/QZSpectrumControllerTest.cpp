// The spectrum plot's drawing and zoom.

#include "DetailTestSupport.h"
#include "detail/QZSpectrumController.h"
#include "detail/QZSpectrumView.h"
#include "detail/QZSpectrumWindow.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace detailtest;

namespace {
// A shown spectrum window of noise.
struct Shown {
    Shown()
        : source(sound(testsupport::noise(4096, 0.1f)))
        , window(&source)
    {
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(800, 400);
        window.show();
    }
    FakeSource source;
    QZSpectrumWindow window;
};
} // namespace

TEST(QZSpectrumControllerTest, ConstantMinus128dBLiesAtMidHeight)
{
    // A silent sound's spectrum is at the floor; the curve is checked with a constant spectrum
    // through the averaged path instead: every value of a DC-free constant is the same.
    FakeSource source(sound(std::vector<float>(4096, 0.0f)));
    QZSpectrumWindow window(&source);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(800, 400);
    window.show();
    window.updateSpectrum(0, 2048);
    ASSERT_TRUE(waitUntil([&] { return window.spectrumData() != nullptr; }));
    // Replace the display with a constant −128 dB spectrum as the average would.
    auto* plot = window.spectrumViewCtrl();
    const_cast<std::vector<float>&>(*window.spectrumData()).assign(1024, -128.0f);
    const QImage image = plot->renderImage();
    const QRectF frame = plot->spectrumLayer()->frame();
    const int column = int(frame.x() + frame.width() / 3);
    // The greenest row (antialiasing may share the line between two rows).
    int greenRow = -1;
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(column, y);
        if (c.green() - c.blue() > best) {
            best = c.green() - c.blue();
            greenRow = y;
        }
    }
    EXPECT_GT(best, 40);
    const double expected = image.height() - (frame.y() + frame.height() / 2);
    EXPECT_NEAR(greenRow, expected, 1.0);
}

TEST(QZSpectrumControllerTest, ZoomDoublesAndStopsAtTheContentWidth)
{
    Shown shown;
    auto* plot = shown.window.spectrumViewCtrl();
    const double width = plot->view()->frameWidth();
    EXPECT_FALSE(plot->zoomOut());
    EXPECT_DOUBLE_EQ(plot->view()->frameWidth(), width);
    EXPECT_TRUE(plot->zoomIn());
    EXPECT_DOUBLE_EQ(plot->view()->frameWidth(), 2 * width);
    EXPECT_DOUBLE_EQ(plot->spectrumLayer()->frame().width(), 2 * width - 50);
    EXPECT_TRUE(plot->zoomOut());
    EXPECT_DOUBLE_EQ(plot->view()->frameWidth(), width);
    // Past the widest widget the zoom is refused.
    while (plot->zoomIn()) { }
    EXPECT_LE(plot->view()->frameWidth(), double(QWIDGETSIZE_MAX));
}

TEST(QZSpectrumControllerTest, ImageOfTheVisiblePlot)
{
    QTemporaryDir dir;
    Shown shown;
    auto* plot = shown.window.spectrumViewCtrl();
    for (const char* format : {"PNG", "JPG"}) {
        const QString path = dir.filePath(QStringLiteral("plot.") + QString::fromLatin1(format).toLower());
        ASSERT_TRUE(plot->writeImage(path, format));
        QImageReader reader(path);
        EXPECT_EQ(reader.format().toUpper(), format == QByteArray("JPG") ? QByteArray("JPEG") : QByteArray("PNG"));
        EXPECT_EQ(reader.size(), plot->view()->size());
    }
    QString error;
    EXPECT_FALSE(plot->writeImage(dir.filePath(QStringLiteral("none/plot.png")), "PNG", &error));
    EXPECT_FALSE(error.isEmpty());
}
