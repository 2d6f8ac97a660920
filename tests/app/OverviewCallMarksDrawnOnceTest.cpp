// The call marks of the sonagram strip leave out marks that later ones paint over; the strip must
// show the very pixels that drawing every mark in order shows.

#include "app/overview/CallMarkPainter.h"
#include "app/overview/CallMarksPicture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

const QRgb red = qRgb(255, 59, 48);
const QRgb green = qRgb(40, 205, 65);
const QRgb grey = qRgb(170, 170, 170);

// The reference: every mark drawn in order, as the strip always drew them.
void drawEveryMark(QPainter& p, const std::vector<CallMark>& marks)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    for (const CallMark& m : marks) {
        p.setPen(QPen(QColor::fromRgba(m.color), 1.0));
        p.drawRect(QRectF(m.x, m.y, 1, 1));
    }
}

QImage paint(const std::function<void(QPainter&)>& setUp,
    const std::function<void(QPainter&, const std::vector<CallMark>&)>& draw,
    const std::vector<CallMark>& marks)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    setUp(p);
    draw(p, marks);
    p.end();
    return image;
}

std::vector<CallMark> manyInOnePixel()
{
    std::vector<CallMark> marks;
    for (int i = 0; i < 200; ++i)
        marks.push_back({20 + i / 200.0, 20 + (i % 7) / 7.0, red});
    return marks;
}

std::vector<CallMark> subPixelOffsets()
{
    // Every 1/128 pixel across two pixels, both ways, straddling the 1/64 steps.
    std::vector<CallMark> marks;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; j += 17)
            marks.push_back({10 + i / 128.0, 12 + j / 128.0, (i + j) % 3 ? red : green});
    return marks;
}

std::vector<CallMark> colourChangesAtOneSpot()
{
    // Red, green, red at one place: the last red must show; the green one shows only where its
    // pixels differ.
    return {{30.2, 20.3, red}, {30.2, 20.3, green}, {30.7, 20.9, green}, {30.2, 20.3, red},
        {31.1, 20.3, grey}, {30.25, 20.31, green}};
}

std::vector<CallMark> everySecondPoint()
{
    // The strip draws every second point of a wide view; the kept points still overlap.
    std::vector<CallMark> marks;
    for (int i = 0; i < 4000; i += 2)
        marks.push_back({5 + i * 0.013, 8 + (i % 37) * 0.9, i % 5 == 0 ? grey : red});
    return marks;
}

std::vector<CallMark> randomNight()
{
    // Dense sweeps over the whole image and past its edges, colours of a few call types.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(-3, 67), y(-3, 51);
    const QRgb colours[] = {red, green, grey, qRgb(255, 149, 0)};
    std::vector<CallMark> marks;
    for (int i = 0; i < 40000; ++i)
        marks.push_back({x(random), y(random), colours[(i / 50) % 4]});
    return marks;
}

std::vector<CallMark> translucentOverOpaque()
{
    // A see-through mark drawn twice darkens twice; it must never be left out.
    return {{20, 20, red}, {20, 20, qRgba(0, 0, 255, 100)}, {20, 20, qRgba(0, 0, 255, 100)},
        {20.3, 20, red}, {20, 20, qRgba(0, 0, 255, 100)}};
}

} // namespace

TEST(OverviewCallMarksDrawnOnce, PixelsMatchDrawingEveryMarkInOrder)
{
    struct Painter {
        const char* name;
        std::function<void(QPainter&)> setUp;
    };
    const Painter painters[] = {
        {"plain", [](QPainter&) {}},
        {"scrolled", [](QPainter& p) { p.translate(-13.37, 4.6); }},
        // As the strip paints: bottom-left origin, scrolled.
        {"flipped",
            [](QPainter& p) {
                p.translate(-7.25, 48.3);
                p.scale(1, -1);
            }},
        {"mirrored",
            [](QPainter& p) {
                p.translate(64.5, 0.1);
                p.scale(-1, 1);
            }},
        {"clipped",
            [](QPainter& p) {
                p.setClipRect(QRectF(9.5, 10.25, 30, 20));
                p.translate(0.4, -0.7);
            }},
        {"magnified",
            [](QPainter& p) {
                p.translate(-20, 48);
                p.scale(2, -2);
            }},
    };
    struct Fixture {
        const char* name;
        std::vector<CallMark> marks;
    };
    const Fixture fixtures[] = {
        {"many marks in one pixel", manyInOnePixel()},
        {"sub-pixel offsets", subPixelOffsets()},
        {"colour changes at one spot", colourChangesAtOneSpot()},
        {"every second point", everySecondPoint()},
        {"random night", randomNight()},
        {"translucent over opaque", translucentOverOpaque()},
    };
    for (const Painter& painter : painters) {
        for (const Fixture& fixture : fixtures) {
            SCOPED_TRACE(std::string(painter.name) + ", " + fixture.name);
            const QImage expected = paint(painter.setUp, drawEveryMark, fixture.marks);
            const QImage actual = paint(
                painter.setUp,
                [](QPainter& p, const std::vector<CallMark>& marks) { drawCallMarks(p, marks); },
                fixture.marks);
            ASSERT_EQ(actual, expected);
        }
    }
}

TEST(OverviewCallMarksDrawnOnce, PictureDrawnAwayFromThePaintShowsTheSamePixels)
{
    // A night of sweeps over a strip 64 × 48 points showing samples 2 000 … 8 000 of 10 000 at
    // 125 kHz top frequency, typed calls coloured: the picture drawn by the job, laid over the
    // strip, shows what drawing every mark in view through the painter shows.
    auto marks = std::make_shared<OverviewCallMarks>();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> kHz(10, 120);
    for (int i = 0; i < 20000; ++i) {
        marks->callSamplesArray.push_back(i * 0.5);
        marks->callFreqsArray.push_back(float(kHz(random)));
        marks->callTypes.push_back((i / 300) % 5);
    }
    const double W = 64 * 10000.0 / 6000.0;
    const double H = 48;
    const double shift = W * 0.2;
    const QRgb colours[] = {red, grey, green, qRgb(255, 149, 0)};
    struct Case {
        const char* name;
        bool colored;
        QTransform transform;
    };
    const Case cases[] = {
        {"plain", false, QTransform::fromTranslate(-shift, 0)},
        // As the strip paints: bottom-left origin, scrolled.
        {"flipped and coloured", true, QTransform(1, 0, 0, -1, -shift - 0.25, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallMarksScene scene;
        scene.marks = marks;
        scene.colored = c.colored;
        scene.frameWidth = W;
        scene.frameHeight = H;
        scene.topFrequency = 125;
        scene.sampleCount = 10000;
        scene.visibleStart = 2000;
        scene.visibleCount = 6000;
        scene.size = QSize(64, 48);
        scene.transform = c.transform;
        std::vector<CallMark> inView;
        QRgb colour = red;
        for (size_t i = 0; i < marks->callSamplesArray.size(); ++i) {
            const double sample = marks->callSamplesArray[i];
            if (sample < 2000 || sample > 8000)
                continue;
            const int type = marks->callTypes[i];
            if (c.colored && type >= 1 && type <= 3)
                colour = colours[type];
            inView.push_back(
                {W / 10000 * sample - 0.5, marks->callFreqsArray[i] * H / 125, colour});
        }
        const auto setUp = [&](QPainter& p) { p.setTransform(c.transform); };
        const QImage expected = paint(setUp, drawEveryMark, inView);
        const std::atomic<bool> cancel(false);
        const QImage picture = callmarkspicture::draw(scene, cancel);
        const QImage actual = paint([](QPainter&) {},
            [&](QPainter& p, const std::vector<CallMark>&) { p.drawImage(0, 0, picture); }, {});
        ASSERT_EQ(actual, expected);
    }
}
