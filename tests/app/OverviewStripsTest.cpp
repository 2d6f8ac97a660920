// The overview strips driven as a user drives them, offscreen: selections by dragging and clicking,
// read-outs, threshold line, frequency bands and call marks, magnification, scrolling; plus a
// screenshot of a synthetic 500 kHz recording.

#include "FakeOverviewDocument.h"

#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "app/overview/WaveEnvelope.h"
#include "framework/OverviewScrollArea.h"
#include "sound/ColorArchive.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using apptest::CallRange;
using apptest::FakeDocument;

void sendMouse(QWidget* w, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget* w, double x0, double x1, double y = 30)
{
    sendMouse(w, QEvent::MouseMove, QPointF(x0, y), Qt::NoButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonPress, QPointF(x0, y), Qt::LeftButton, Qt::LeftButton);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i)
        sendMouse(w, QEvent::MouseMove, QPointF(x0 + (x1 - x0) * i / steps, y), Qt::NoButton,
            Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, QPointF(x1, y), Qt::LeftButton, Qt::NoButton);
}

void enter(QWidget* w, const QPointF& pos)
{
    QEnterEvent event(pos, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &event);
}

void leave(QWidget* w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// A 1 000 000-sample sound at 500 kHz in a panel whose strips are 1000 points wide.
class OverviewStrips : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto s = testsupport::sine(40000, 500000, 1000000, 0.5f);
        doc.samples = std::make_shared<std::vector<float>>(std::move(s));
        doc.info = OverviewSoundInfo {1000000, 500000, 1};
        panel = std::make_unique<SoundOverviewPanel>();
        doc.panel = panel.get();
        panel->setDocument(&doc);
        panel->resize(1000, 400);
        panel->setSonaHeight(250);
        panel->show();
        QCoreApplication::processEvents();
        panel->setStripWidth(1000);
        sona = panel->sonaOverview();
        wave = panel->waveOverview();
    }
    void TearDown() override { panel.reset(); }

    FakeDocument doc;
    std::unique_ptr<SoundOverviewPanel> panel;
    QZSonaOverview* sona = nullptr;
    QZWaveOverview* wave = nullptr;
};

} // namespace

TEST_F(OverviewStrips, DragSelectsInBothStripsAndTheDocument)
{
    ASSERT_EQ(sona->width(), 1000);
    ASSERT_EQ(wave->width(), 1000);
    for (QWidget* strip : {static_cast<QWidget*>(sona), static_cast<QWidget*>(wave)}) {
        SCOPED_TRACE(strip->metaObject()->className());
        doc.selectedCall = 7;
        drag(strip, 100, 300);
        EXPECT_EQ(doc.start, 100000);
        EXPECT_EQ(doc.size, 200000);
        EXPECT_FALSE(doc.drag);
        EXPECT_FALSE(doc.selectedCall);
        EXPECT_EQ(panel->sonaOverviewController()->selectionStart(), 100000);
        EXPECT_EQ(panel->sonaOverviewController()->selectionSize(), 200000);
        EXPECT_EQ(panel->waveOverviewController()->selectionStart(), 100000);
        EXPECT_EQ(panel->waveOverviewController()->selectionSize(), 200000);
        ASSERT_TRUE(sona->selectionRect());
        EXPECT_EQ(*sona->selectionRect(), QRectF(100, 0, 200, sona->frameHeight()));
        ASSERT_TRUE(wave->selectionRect());
        EXPECT_EQ(*wave->selectionRect(), QRectF(100, 0, 200, wave->frameHeight()));

        // A click clears the selection and sets the insert mark at the clicked sample.
        sendMouse(strip, QEvent::MouseMove, QPointF(600, 30), Qt::NoButton, Qt::NoButton);
        sendMouse(
            strip, QEvent::MouseButtonPress, QPointF(600, 30), Qt::LeftButton, Qt::LeftButton);
        sendMouse(
            strip, QEvent::MouseButtonRelease, QPointF(601, 30), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(doc.start, 0);
        EXPECT_EQ(doc.size, 0);
        EXPECT_EQ(doc.insertMark, 601000);
        EXPECT_FALSE(doc.selectedCall);
        ASSERT_TRUE(sona->selectionRect());
        EXPECT_EQ(sona->selectionRect()->width(), 0.0);
    }
}

TEST_F(OverviewStrips, DragsStopAtTheStripEdgesAndMoveOrResizeASelection)
{
    drag(sona, 100, -50); // left of the strip: from x 0
    EXPECT_EQ(doc.start, 0);
    EXPECT_EQ(doc.size, 100000);
    drag(sona, 500, 2000); // right of the strip: to bounds width − 1
    EXPECT_EQ(doc.start, 500000);
    EXPECT_EQ(doc.size, 499000);

    drag(wave, 100, 300);
    drag(wave, 200, 250); // from inside: moves
    EXPECT_EQ(doc.start, 150000);
    EXPECT_EQ(doc.size, 200000);
    // Within 2 points left of the left edge: resizes, measured from the press point.
    drag(wave, 149, 100);
    EXPECT_EQ(doc.start, 100000);
    EXPECT_EQ(doc.size, 249000);
    drag(sona, 350, 400); // right edge at 349
    EXPECT_EQ(doc.start, 100000);
    EXPECT_EQ(doc.size, 299000);
    drag(sona, 401, 450); // exactly 2 points from the edge: a new selection
    EXPECT_EQ(doc.start, 401000);
    EXPECT_EQ(doc.size, 49000);

    // A selection touching the left edge is not moved further left.
    drag(sona, 0, 200);
    drag(sona, 100, 40);
    EXPECT_EQ(doc.start, 0);
    EXPECT_EQ(doc.size, 200000);
}

TEST_F(OverviewStrips, DoubleClickInsideOpensTheSelectionEditor)
{
    drag(sona, 100, 300);
    doc.selectedCall = 3;
    sendMouse(wave, QEvent::MouseMove, QPointF(200, 30), Qt::NoButton, Qt::NoButton);
    sendMouse(wave, QEvent::MouseButtonPress, QPointF(200, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(wave, QEvent::MouseButtonRelease, QPointF(200, 30), Qt::LeftButton, Qt::NoButton);
    sendMouse(wave, QEvent::MouseButtonDblClick, QPointF(200, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(wave, QEvent::MouseButtonRelease, QPointF(200, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doc.editCount, 1);
    EXPECT_EQ(doc.selectedCall, 3) << "the waveform strip keeps the selected call";
    EXPECT_EQ(doc.start, 100000);

    sendMouse(sona, QEvent::MouseMove, QPointF(200, 30), Qt::NoButton, Qt::NoButton);
    sendMouse(sona, QEvent::MouseButtonPress, QPointF(200, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(sona, QEvent::MouseButtonRelease, QPointF(200, 30), Qt::LeftButton, Qt::NoButton);
    sendMouse(sona, QEvent::MouseButtonDblClick, QPointF(200, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(sona, QEvent::MouseButtonRelease, QPointF(200, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doc.editCount, 2);
    EXPECT_FALSE(doc.selectedCall) << "the sonagram strip deselects the call";
}

TEST_F(OverviewStrips, FlagsFollowTheMouseAroundTheSelection)
{
    struct Case {
        std::optional<QRectF> selection;
        double x;
        bool inside, left, right;
    } cases[] = {
        {std::nullopt, 1.5, false, true, false}, // no selection: the zero rectangle at 0
        {QRectF(100, 0, 200, 250), 100, true, false, false}, // the left edge is inside
        {QRectF(100, 0, 200, 250), 300, false, false, true}, // the right edge is outside
        {QRectF(100, 0, 200, 250), 98, false, false, false}, // exactly 2 points away
        {QRectF(100, 0, 200, 250), 98.5, false, true, false},
        {QRectF(100, 0, 1, 250), 99.5, false, true, false}, // narrow: the left edge wins
    };
    for (const auto& c : cases) {
        sona->setIsInsideSel(false);
        sona->setSelectionRect(c.selection);
        sona->updateFlagsForPoint(QPointF(c.x, 100));
        EXPECT_EQ(sona->isInsideSel(), c.inside) << c.x;
        EXPECT_EQ(sona->isLeft(), c.left) << c.x;
        EXPECT_EQ(sona->isRight(), c.right) << c.x;
    }
    leave(sona);
    EXPECT_FALSE(sona->isInsideSel() || sona->isLeft() || sona->isRight());
}

TEST_F(OverviewStrips, FrequencyReadoutUsesTheLocale)
{
    const double H = sona->frameHeight();
    ASSERT_EQ(H, 250);
    // View y 100.2 (from the bottom) is widget y H − 100.2.
    const QPointF at(400, H - 100.2);
    enter(sona, at);
    sendMouse(sona, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(
        panel->sonaOverviewController()->frequencyText()->text(), QStringLiteral("100.5 kHz"));
    EXPECT_FALSE(panel->sonaOverviewController()->frequencyDisplay()->isHidden());
    // One cursor line in each strip, at the mouse.
    ASSERT_TRUE(sona->cursorLine());
    ASSERT_TRUE(wave->cursorLine());
    EXPECT_DOUBLE_EQ(wave->cursorLine()->position().x(), 400);

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    sendMouse(sona, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QLocale::setDefault(saved);
    EXPECT_EQ(
        panel->sonaOverviewController()->frequencyText()->text(), QStringLiteral("100,5 kHz"));

    // Near the right edge the box stays inside the visible part.
    sendMouse(sona, QEvent::MouseMove, QPointF(990, 100), Qt::NoButton, Qt::NoButton);
    const auto& box = panel->sonaOverviewController()->frequencyDisplay();
    EXPECT_DOUBLE_EQ(box->position().x(), 1000 - box->frame().width());

    leave(sona);
    EXPECT_TRUE(panel->sonaOverviewController()->frequencyDisplay()->isHidden());
    EXPECT_FALSE(sona->cursorLine());
    EXPECT_FALSE(wave->cursorLine());
}

TEST_F(OverviewStrips, AmplitudeReadoutGivesTimeAndLevel)
{
    const double H = wave->frameHeight();
    // 1000 points over 2000 ms: 0.5 points per ms, whole milliseconds.
    enter(wave, QPointF(500, H / 4));
    EXPECT_TRUE(wave->cursorLine());
    sendMouse(wave, QEvent::MouseMove, QPointF(500, H / 4), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(
        panel->waveOverviewController()->amplitudeText()->text(), QStringLiteral("1000 ms 0.5 V"));
    doc.ppm = 4.0; // above 2 points per ms: tenths
    doc.maxNorm = 0.5f;
    sendMouse(wave, QEvent::MouseMove, QPointF(502, H * 0.3), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(
        panel->waveOverviewController()->amplitudeText()->text(), QStringLiteral("125.5 ms 0.2 V"));
    EXPECT_DOUBLE_EQ(panel->waveOverviewController()->amplitudeDisplay()->position().y(), 10);

    // Near the right edge the box flips to the left of the mouse.
    sendMouse(wave, QEvent::MouseMove, QPointF(950, 40), Qt::NoButton, Qt::NoButton);
    const auto& box = panel->waveOverviewController()->amplitudeDisplay();
    EXPECT_DOUBLE_EQ(box->position().x(), 950 - box->frame().width());
    leave(wave);
    EXPECT_TRUE(box->isHidden());
}

TEST_F(OverviewStrips, ThresholdLineLiesAboveTheCentre)
{
    auto redRowsAt = [&](int column) {
        const QImage image = wave->grab().toImage();
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(column, y);
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                rows.push_back(y);
        }
        return rows;
    };
    OverviewSettings settings;
    settings.mainWaveThreshold = true;
    settings.zfthreshold = 0.25f;
    panel->applySettings(settings);
    EXPECT_TRUE(redRowsAt(500).empty()) << "no envelope: nothing drawn, not even the line";

    doc.envelope = std::make_shared<const std::vector<float>>(20000, 0.0f);
    doc.maxNorm = 0.5f;
    panel->applySettings(settings);
    // a = H / 2; the line lies at a + t × a / N = 1.5 a from the bottom, a quarter from the top.
    const double H = wave->frameHeight();
    const auto rows = redRowsAt(500);
    ASSERT_FALSE(rows.empty());
    for (int y : rows)
        EXPECT_NEAR(y, H / 4, 1.5);

    settings.mainWaveThreshold = false;
    panel->applySettings(settings);
    EXPECT_TRUE(redRowsAt(500).empty());
}

TEST_F(OverviewStrips, FrequencyBandsFollowTheSettings)
{
    // Band 3 from 40 kHz over 10 kHz on a 250 kHz axis 200 points high fills y 32 … 40.
    panel->setSonaHeight(200);
    QCoreApplication::processEvents();
    ASSERT_EQ(sona->frameHeight(), 200);
    auto pixelAt
        = [&](int viewY) { return sona->grab().toImage().pixelColor(500, 200 - 1 - viewY); };
    const QColor before = pixelAt(36);
    OverviewSettings settings;
    settings.frequencyBands[2] = {true, 40, 10, QColor(0, 0, 255)};
    settings.frequencyBands[0] = {true, 100, 10, std::nullopt}; // no colour: no band
    panel->applySettings(settings);
    EXPECT_EQ(pixelAt(36), QColor(0, 0, 255));
    EXPECT_NE(pixelAt(36), before);
    EXPECT_NE(pixelAt(28), QColor(0, 0, 255));
    EXPECT_NE(pixelAt(44), QColor(0, 0, 255));
    EXPECT_EQ(pixelAt(155), before);
    settings.frequencyBands[2].visible = false;
    panel->applySettings(settings);
    EXPECT_EQ(pixelAt(36), before);
}

TEST_F(OverviewStrips, FrequencyAxisLabels)
{
    // The strip is 250 points high. Grid lines stand at every step; labels (16 points high) only
    // where they do not overlap, and only inside the strip.
    struct Case {
        int64_t samplerate;
        int timeExpansion;
        int step;
        int lines;
        int firstLabel;
        int lastLabel;
    } cases[] = {{500000, 1, 15, 17, 30, 210}, {44100, 10, 15, 15, 15, 195},
        {22050, 1, 1, 12, 1, 10}, {960000, 1, 15, 32, 45, 405}};
    auto* controller = panel->sonaOverviewController();
    const double H = sona->frameHeight();
    ASSERT_EQ(H, 250.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samplerate);
        doc.info = OverviewSoundInfo {1000000, c.samplerate, c.timeExpansion};
        controller->rebuildFrequencyAxis();
        EXPECT_EQ(controller->labelStep(), c.step);
        EXPECT_EQ(controller->labelCount(), c.lines);
        const auto& labels = controller->frequencyAxis()->sublayers();
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front()->text(), QString::number(c.firstLabel));
        EXPECT_EQ(labels.back()->text(), QString::number(c.lastLabel));
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_LE(labels[i]->frame().bottom(), H) << "inside the strip";
            if (i > 0) {
                EXPECT_GE(labels[i]->frame().top(), labels[i - 1]->frame().bottom())
                    << "no overlap";
            }
        }
    }
    doc.info.reset();
    EXPECT_DOUBLE_EQ(controller->topFrequency(), 250.0);

    // On a white (silent) sonagram the figures stay readable: light text on a darker backing.
    doc.info = OverviewSoundInfo {1000000, 500000, 1};
    controller->rebuildFrequencyAxis();
    QImage white(1000, 250, QImage::Format_Grayscale8);
    white.fill(255);
    controller->showOverviewImage(white);
    const QImage shot = sona->grab().toImage();
    const QRectF label = controller->frequencyAxis()->sublayers().front()->frame();
    int darkest = 255;
    int lightest = 0;
    for (int x = int(label.left()) + 1; x < int(label.right()) - 1; ++x)
        for (int y = int(H - label.bottom()) + 1; y < int(H - label.top()) - 1; ++y) {
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
            lightest = std::max(lightest, qGray(shot.pixel(x, y)));
        }
    EXPECT_LT(darkest, 170);
    EXPECT_GT(lightest, darkest + 60);
}

TEST_F(OverviewStrips, CallMarksAreColouredByCallType)
{
    // Three calls: type 3, then 2, then an untyped one; one point each at 50 kHz. The strip is
    // twice as wide as its window, so that fewer than 1 000 000 samples are visible and every
    // point is drawn.
    panel->setStripWidth(2000);
    doc.calls = {{100000, 1000, 3}, {150000, 1000, 2}, {200000, 1000, std::nullopt}};
    doc.marks = std::make_shared<OverviewCallMarks>();
    doc.marks->callSamplesArray = {100500, 150500, 200500, 600000};
    doc.marks->callFreqsArray = {50, 50, 50, 50};
    const double H = sona->frameHeight();
    const int row = int(std::lround(H - 50 * H / 250.0)) - 1;
    auto colourNear = [&](const QImage& image, int x) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = image.pixelColor(x + dx, row + dy);
                if (c.saturation() > 100)
                    return c;
            }
        return QColor();
    };
    QImage image = apptest::grabWithCallMarks(*panel);
    EXPECT_EQ(colourNear(image, 201), QColor(255, 59, 48)) << "all red while colouring is off";
    EXPECT_EQ(colourNear(image, 301), QColor(255, 59, 48));
    EXPECT_EQ(doc.visibleStart, 0);
    EXPECT_EQ(doc.visibleCount, 500000);

    OverviewSettings settings;
    settings.mainSonaCallsColored = true;
    panel->applySettings(settings);
    image = apptest::grabWithCallMarks(*panel);
    EXPECT_EQ(colourNear(image, 201), QColor(255, 149, 0));
    EXPECT_EQ(colourNear(image, 301), QColor(40, 205, 65));
    EXPECT_EQ(colourNear(image, 401), QColor(40, 205, 65)) << "untyped keeps the colour before";
}

TEST_F(OverviewStrips, AltMagnifiesBothStripsWhileHeldOverTheSonagram)
{
    auto* sonaArea = panel->sonaScrollArea();
    auto* waveArea = panel->waveScrollArea();
    leave(sona); // the platform may have put the pointer over the new window
    QTest::keyPress(sona, Qt::Key_Alt);
    EXPECT_EQ(sonaArea->magnification(), 1.0) << "the mouse is elsewhere";
    QTest::keyRelease(sona, Qt::Key_Alt);

    enter(sona, QPointF(400, 100));
    QCursor::setPos(sona->mapToGlobal(QPoint(400, 100)));
    sendMouse(sona, QEvent::MouseMove, QPointF(400, 100), Qt::NoButton, Qt::NoButton);
    QTest::keyPress(sona, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(sonaArea->magnification(), 2.0);
    EXPECT_EQ(doc.mag, 2.0);
    EXPECT_EQ(waveArea->magnification(), 2.0);
    // The point under the mouse stays there.
    EXPECT_NEAR(sona->viewPoint(QPointF(400, 100)).x(), 400, 1.0);
    QTest::keyRelease(sona, Qt::Key_Alt);
    EXPECT_EQ(sonaArea->magnification(), 1.0);
    EXPECT_EQ(doc.mag, 1.0);
    EXPECT_EQ(waveArea->magnification(), 1.0);

    QTest::keyPress(sona, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(sona, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(sonaArea->magnification(), 1.0) << "Alt with Ctrl does not magnify";
    QTest::keyRelease(sona, Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyRelease(sona, Qt::Key_Control);

    QTest::keyPress(sona, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_EQ(sonaArea->magnification(), 2.0);
    leave(sona); // leaving returns both strips to 1
    EXPECT_EQ(sonaArea->magnification(), 1.0);
    EXPECT_EQ(waveArea->magnification(), 1.0);
    EXPECT_EQ(doc.mag, 1.0);
    QTest::keyRelease(sona, Qt::Key_Alt);
}

TEST_F(OverviewStrips, ScrollingKeepsStripsTogetherAndAsksForTheVisiblePart)
{
    panel->setStripWidth(8000); // zoom factor 8
    doc.zoom = 8;
    QSignalSpy requests(panel.get(), &SoundOverviewPanel::renderVisiblePartRequested);
    auto* controller = panel->sonaOverviewController();
    controller->showDetailImage(QImage(1000, 128, QImage::Format_Grayscale8));
    ASSERT_FALSE(controller->detailLayer()->contents().isNull());

    panel->waveScrollArea()->horizontalScrollBar()->setValue(3000);
    EXPECT_DOUBLE_EQ(sona->visibleRect().x(), 3000);
    EXPECT_TRUE(controller->detailLayer()->contents().isNull())
        << "scrolling removes the sharp image";
    EXPECT_DOUBLE_EQ(controller->frequencyAxis()->frame().x(), 3000) << "the axis stays in view";

    ASSERT_TRUE(requests.wait(10000));
    const auto request = requests.takeFirst().at(0).value<VisiblePartRequest>();
    EXPECT_DOUBLE_EQ(request.visibleX, 3000);
    EXPECT_DOUBLE_EQ(request.visibleWidth, 1000);
    EXPECT_DOUBLE_EQ(request.frameWidth, 8000);
    EXPECT_EQ(request.sampleCount, 1000000);

    // The sharp image sits over the visible part; the selection picture is cut from it.
    doc.setSelectionStart(int64_t(3100 * 125));
    doc.setSelectionSize(int64_t(200 * 125));
    QImage detail(1000, 128, QImage::Format_Grayscale8);
    detail.fill(255);
    controller->showDetailImage(detail);
    EXPECT_EQ(controller->detailLayer()->frame(), QRectF(3002, 0, 1000, sona->frameHeight()));
    const QImage picture = sona->selectionImage();
    EXPECT_EQ(picture.width(), 200);
    EXPECT_EQ(picture.height(), 128);

    // The wave strip renormalises after following a scroll when asked to.
    doc.useNorm = 1;
    panel->sonaScrollArea()->horizontalScrollBar()->setValue(2000);
    EXPECT_DOUBLE_EQ(wave->visibleRect().x(), 2000);
    EXPECT_GE(doc.normalizeCount, 1);
}

TEST_F(OverviewStrips, SelectionPictureComesFromTheWholeFileImage)
{
    QImage overview(500, 128, QImage::Format_Grayscale8);
    overview.fill(0);
    panel->sonaOverviewController()->showOverviewImage(overview);
    EXPECT_TRUE(sona->selectionImage().isNull()) << "no selection";
    drag(sona, 100, 300);
    const QImage picture = sona->selectionImage();
    EXPECT_EQ(picture.width(), 100); // 200 of 1000 points of a 500-pixel image
    ASSERT_TRUE(sona->selectionLayer());
    EXPECT_EQ(sona->selectionLayer()->contents().size(), picture.size());
    EXPECT_DOUBLE_EQ(sona->selectionLayer()->opacity(), 0.66);
}

TEST_F(OverviewStrips, ResizeRedrawsTheSelectionAndAsksForTheVisiblePart)
{
    drag(sona, 100, 300);
    QSignalSpy requests(panel.get(), &SoundOverviewPanel::renderVisiblePartRequested);
    panel->resize(1200, 400); // the window grows; the strips keep their width until re-laid out
    QCoreApplication::processEvents();
    ASSERT_TRUE(sona->selectionLayer());
    EXPECT_TRUE(sona->selectionLayer()->isHidden()) << "hidden while the size changes";
    ASSERT_TRUE(requests.wait(10000));
    EXPECT_FALSE(sona->selectionLayer()->isHidden());
    EXPECT_EQ(*sona->selectionRect(), QRectF(100, 0, 200, sona->frameHeight()))
        << "recomputed from the samples";
    const auto request = requests.takeFirst().at(0).value<VisiblePartRequest>();
    EXPECT_DOUBLE_EQ(request.visibleWidth, 1200);

    // A taller sonagram strip moves its labels with it.
    panel->setSonaHeight(300);
    QCoreApplication::processEvents();
    const auto& labels = panel->sonaOverviewController()->frequencyAxis()->sublayers();
    ASSERT_FALSE(labels.empty());
    EXPECT_DOUBLE_EQ(labels.front()->frame().y(), 15 * 300 / 250.0);
}

TEST_F(OverviewStrips, PlayerMarkerAndDetailImageLifeCycle)
{
    auto* wc = panel->waveOverviewController();
    wc->createPlayerMarker();
    const auto marker = wc->playerMarker();
    ASSERT_TRUE(marker);
    wc->createPlayerMarker();
    EXPECT_EQ(wc->playerMarker(), marker);
    EXPECT_EQ(marker->frame(), QRectF(0, 0, 1, wave->frameHeight()));

    auto* sc = panel->sonaOverviewController();
    sc->removeDetailLayer(); // nothing to remove
    EXPECT_FALSE(sc->detailLayer());
    sc->showDetailImage(QImage(1000, 128, QImage::Format_Grayscale8));
    ASSERT_TRUE(sc->detailLayer());
    EXPECT_TRUE(sc->detailLayer()->superlayer());
    sc->removeDetailLayer();
    EXPECT_FALSE(sc->detailLayer()->superlayer());
    EXPECT_TRUE(sc->detailLayer()->isHidden());
    sc->showDetailImage(QImage(1000, 128, QImage::Format_Grayscale8));
    EXPECT_TRUE(sc->detailLayer()->superlayer()) << "shown again by the next render";
    EXPECT_FALSE(sc->detailLayer()->isHidden());
}

TEST_F(OverviewStrips, TabGoesToTheWindowController)
{
    QSignalSpy keys(panel.get(), &SoundOverviewPanel::windowKeyPressed);
    QTest::keyClick(sona, Qt::Key_Tab);
    QTest::keyClick(wave, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(wave, Qt::Key_A);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys.at(0).at(0).toInt(), int(Qt::Key_Tab));
    EXPECT_EQ(keys.at(1).at(0).toInt(), int(Qt::Key_Backtab));
}

namespace {

// A stand-in for the overview renderer: grey, loud dark, one column per point, bin 0 in row 0.
QImage standInSonagram(const std::vector<float>& samples, int width, int fftSize)
{
    const int rows = fftSize / 2;
    QImage image(width, rows, QImage::Format_Grayscale8);
    std::vector<float> in(static_cast<size_t>(fftSize));
    std::vector<fftwf_complex> out(size_t(fftSize / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(fftSize, in.data(), out.data(), FFTW_ESTIMATE);
    const double hop = double(samples.size() - size_t(fftSize)) / width;
    for (int c = 0; c < width; ++c) {
        const auto pos = size_t(c * hop);
        for (int i = 0; i < fftSize; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (fftSize - 1));
            in[size_t(i)] = float(samples[pos + size_t(i)] * w);
        }
        fftwf_execute(plan);
        for (int r = 0; r < rows; ++r) {
            const double re = out[size_t(r)][0], im = out[size_t(r)][1];
            const double db
                = 10 * std::log10((re * re + im * im) / (fftSize * fftSize / 16.0) + 1e-13);
            image.scanLine(r)[c] = uchar(std::clamp(-db * 1.5, 0.0, 255.0));
        }
    }
    fftwf_destroy_plan(plan);
    return image;
}

} // namespace

TEST(OverviewScreenshot, SweepsInNoiseAt500kHz)
{
    constexpr double rate = 500000;
    constexpr int64_t count = 1500000; // 3 s
    auto samples = testsupport::noise(count, 0.01f, 7);
    FakeDocument doc;
    doc.info = OverviewSoundInfo {count, int64_t(rate), 1};
    doc.marks = std::make_shared<OverviewCallMarks>();
    // A pipistrelle-like pass: FM sweeps 80 → 45 kHz of 5 ms every 90 ms from 0.2 s to 1.4 s, and a
    // second bat with shallow calls 40 → 35 kHz of 8 ms from 1.7 s.
    for (int k = 0; k < 14; ++k) {
        const double onset = 0.2 + 0.09 * k;
        testsupport::addSweep(samples, rate, onset, 0.005, 80000, 45000, 0.3f);
        doc.calls.push_back({int64_t(onset * rate), int64_t(0.005 * rate), 2});
        for (int j = 0; j <= 50; ++j) { // curve points every 0.1 ms
            doc.marks->callSamplesArray.push_back(float(onset * rate + j * 50));
            doc.marks->callFreqsArray.push_back(float(80 - 35.0 * j / 50));
        }
    }
    for (int k = 0; k < 10; ++k) {
        const double onset = 1.7 + 0.12 * k;
        testsupport::addSweep(samples, rate, onset, 0.008, 40000, 35000, 0.2f);
        doc.calls.push_back({int64_t(onset * rate), int64_t(0.008 * rate), 3});
        for (int j = 0; j <= 80; ++j) {
            doc.marks->callSamplesArray.push_back(float(onset * rate + j * 50));
            doc.marks->callFreqsArray.push_back(float(40 - 5.0 * j / 80));
        }
    }
    doc.samples = std::make_shared<std::vector<float>>(samples);

    SoundOverviewPanel panel;
    apptest::showPanel(panel, doc, QSize(1200, 420), 256);

    OverviewSettings settings; // the first-launch bands and colours
    settings.frequencyBands[0] = {true, 18, 5, QColor::fromRgbF(1.0f, 0.23f, 0.19f, 0.33f)};
    settings.frequencyBands[1] = {true, 25, 6, QColor::fromRgbF(1.0f, 0.58f, 0.0f, 0.33f)};
    settings.frequencyBands[2] = {true, 40, 10, QColor::fromRgbF(1.0f, 0.23f, 0.19f, 0.33f)};
    settings.mainSonaCallsColored = true;
    settings.mainWaveThreshold = true;
    settings.zfthreshold = 0.04f;
    panel.applySettings(settings);
    panel.sonaOverviewController()->showOverviewImage(
        standInSonagram(samples, int(panel.stripWidth()), 512));
    doc.envelope = std::make_shared<const std::vector<float>>(*waveenvelope::blockMaxima(
        samples.data(), int64_t(samples.size()), waveenvelope::blockSize));
    panel.waveOverviewController()->updateMagnification();
    doc.setSelectionStart(int64_t(0.55 * rate));
    doc.setSelectionSize(int64_t(0.3 * rate));
    QCoreApplication::processEvents();

    const QImage shot = panel.grab().toImage();
    QString dir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = testsupport::sessionTempDir();
    ASSERT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("overview-strips.png"))));

    // The sweeps are dark in the sonagram where they are: the column of the first call at 0.2 s,
    // from 45 to 80 kHz, is darker than the same rows between calls (call marks hidden).
    panel.sonaOverviewController()->callOverlay()->setHidden(true);
    const QImage sonaShot = panel.sonaOverview()->grab().toImage();
    panel.sonaOverviewController()->callOverlay()->setHidden(false);
    const double W = panel.stripWidth();
    const double H = panel.sonaOverview()->frameHeight();
    auto darkest = [&](double seconds) {
        const int x = int((seconds + 0.0025) / 3.0 * W);
        int best = 255;
        for (int y = int(H - 75 * H / 250); y < int(H - 50 * H / 250); ++y)
            best = std::min(best, qGray(sonaShot.pixel(x, y)));
        return best;
    };
    EXPECT_LT(darkest(0.2), darkest(0.245) - 40);

    // Zoomed 8 times and scrolled to the first calls: the sharp image of the visible part, planned
    // as the document plans it, covers the whole-file image there.
    doc.zoom = 8;
    panel.setStripWidth(W * 8);
    panel.waveScrollArea()->horizontalScrollBar()->setValue(int(0.18 / 3.0 * W * 8));
    QCoreApplication::processEvents();
    auto* sona = panel.sonaOverview();
    const auto plan
        = visiblepart::plan(panel.sonaOverviewController()->visiblePartRequest(), doc.zoom, 512);
    ASSERT_TRUE(plan);
    const double perPoint = double(count) / panel.stripWidth();
    const std::vector<float> part(
        samples.begin() + plan->start, samples.begin() + plan->start + plan->length);
    panel.sonaOverviewController()->showDetailImage(
        standInSonagram(part, int(double(plan->length) / perPoint), 512));
    doc.setSelectionStart(int64_t(0.29 * rate));
    doc.setSelectionSize(int64_t(0.02 * rate));
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel.grab().toImage().save(
        QDir(dir).filePath(QStringLiteral("overview-strips-zoomed.png"))));

    // The call at 0.29 s sweeps from 80 kHz down to 45 kHz: dark near 80 kHz at its start and near
    // 45 kHz at its end, light at the same heights the other way round.
    panel.sonaOverviewController()->callOverlay()->setHidden(true);
    doc.setSelectionSize(std::nullopt);
    const QImage zoomed = sona->grab().toImage();
    auto greyAt = [&](double seconds, double kHz) {
        const double x = seconds / 3.0 * panel.stripWidth() - sona->visibleRect().x();
        const double y = H - kHz * H / 250.0;
        int best = 255;
        for (int dy = -3; dy <= 3; ++dy)
            best = std::min(best, qGray(zoomed.pixel(int(x), int(y) + dy)));
        return best;
    };
    EXPECT_LT(greyAt(0.2905, 77), greyAt(0.2945, 77) - 40);
    EXPECT_LT(greyAt(0.2945, 48), greyAt(0.2905, 48) - 40);
}

TEST_F(OverviewStrips, EqualCallsAreDrawnAtEqualHeightsOnALongRecording)
{
    // The envelope of ten minutes at 500 kHz (one value per 50 samples): faint noise and 120
    // equal calls of 4 ms (40 values, loudest in the middle), spaced unevenly. At 1000 points the
    // strip draws every 8192nd value, so a call falls between two drawn values.
    constexpr size_t n = 6000000;
    std::vector<float> envelope(n, 0.01f);
    std::vector<size_t> peaks;
    uint32_t seed = 7;
    for (size_t i = 0; i < 120; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t start = i * 49000 + 20000 + seed % 30000; // clear of the border at both ends
        for (size_t k = 0; k < 40; ++k)
            envelope[start + k] = 0.5f * (1.0f - std::abs(float(k) - 20.0f) / 20.0f);
        peaks.push_back(start + 20);
    }
    doc.envelope = std::make_shared<const std::vector<float>>(std::move(envelope));
    panel->applySettings(OverviewSettings {});
    const QImage image = wave->grab().toImage();
    const double p = double(wave->frameWidth()) / double(n);
    const int64_t s = QZWaveOverviewController::drawStep(p);
    ASSERT_EQ(s, 8192);

    // The top of each call's spike: the highest dark pixel of the outline where it is drawn.
    const auto topOf = [&](size_t peak) {
        const int x = int(std::lround(double(int64_t(peak) / s * s) * p));
        int top = image.height();
        for (int column = std::max(0, x - 1); column <= std::min(image.width() - 1, x + 1);
             ++column)
            for (int y = 2; y < image.height() / 2; ++y) // below the strip's border
                if (image.pixelColor(column, y).lightness() < 128) {
                    top = std::min(top, y);
                    break;
                }
        return top;
    };
    // a = H / 2 with the centre line at a from the bottom: a value of 0.5 reaches H / 4 from the
    // top.
    const double H = wave->frameHeight();
    for (size_t peak : peaks) {
        SCOPED_TRACE(testing::Message() << "call at envelope value " << peak);
        EXPECT_NEAR(topOf(peak), H / 4, 2.0);
    }
}

TEST(WaveEnvelopePeaks, EachDrawnValueIsTheLoudestOfTheValuesItStandsFor)
{
    // Seven values (no power of two: the last runs are short), the loudest in odd places.
    const std::vector<float> envelope {0.1f, -0.2f, 0.7f, 0.3f, -0.5f, 0.2f, 0.9f};
    const auto levels = waveenvelope::peakLevels(envelope);
    struct Case {
        int64_t index;
        int64_t step;
        float peak;
    };
    const Case cases[] = {
        {0, 1, 0.1f},
        {1, 1, -0.2f},
        {0, 2, 0.1f},
        {2, 2, 0.7f},
        {4, 2, 0.2f},
        {6, 2, 0.9f},
        {0, 4, 0.7f},
        {4, 4, 0.9f},
        {0, 8, 0.9f},
        {0, 64, 0.9f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(waveenvelope::peakAt(envelope, levels, c.index, c.step), c.peak)
            << c.index << " step " << c.step;
    EXPECT_TRUE(waveenvelope::peakLevels({}).empty());
    const std::vector<float> one {0.4f};
    EXPECT_EQ(waveenvelope::peakAt(one, waveenvelope::peakLevels(one), 0, 4), 0.4f);
}
