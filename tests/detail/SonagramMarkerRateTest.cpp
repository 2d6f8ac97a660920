// Markers of the detail sonagram when the sound's rate changes through the sound window's commands
// (the sample-rate sheet, the time-expansion box): relabelled samples keep their positions,
// converted ones move with their times, and every point stays on the piece of the call it was
// drawn on.

#include "DetailTestSupport.h"
#include "DetailUiDriving.h"
#include "app/ChildWindowIds.h"
#include "app/MainMenu.h"
#include "app/SamplerateWindowController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "detail/DetailActions.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/SonagramMarkerList.h"
#include "detail/core/SonagramMarkerMath.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace detailtest;

namespace {

// A falling sweep from 28 % to 16 % of the band over samples 5000 … 7000, whatever the rate.
constexpr double sweepOnset = 5000;
constexpr double sweepLength = 2000;
// Its place in the band (0 … 1) at sample `p`.
double sweepBand(double p)
{
    return 0.28 - 0.12 * (p - sweepOnset) / sweepLength;
}

// The grey level of the loudest pixel of the picture within two points of view point `p` (the
// grey picture is darker where the sound is louder; the faint noise lies above 130).
int loudestNear(const QImage& grey, const QPointF& p)
{
    int best = 255;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Row 0 of the picture lies at the bottom of the view.
            const int x = int(p.x()) + dx, y = int(p.y()) + dy;
            if (x >= 0 && y >= 0 && x < grey.width() && y < grey.height())
                best = std::min(best, qGray(grey.pixel(x, y)));
        }
    return best;
}

struct Document {
    explicit Document(int rate)
    {
        detailactions::registerDetailActions();
        std::vector<float> samples = testsupport::noise(20000, 0.003f, 7);
        testsupport::addSweep(samples, rate, sweepOnset / rate, sweepLength / rate,
            sweepBand(sweepOnset) * rate / 2, sweepBand(sweepOnset + sweepLength) * rate / 2, 0.5f);
        doc = SoundDocument::makeFromRecording(std::move(samples), rate);
        doc->makeWindowControllers();
        doc->window()->resize(1000, 600);
        doc->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
        doc->setSelectionStart(2500);
        doc->setSelectionSize(7500);
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        menu->action(MainMenu::Command::ShowSonagram)->trigger();
        sonagram = qobject_cast<QZSonagramWindow*>(doc->childWindow(childwindows::Sonagram));
        EXPECT_NE(sonagram, nullptr);
        if (sonagram) {
            EXPECT_TRUE(waitUntil([&] { return !sonagram->origImage().isNull(); }));
        }
    }
    ~Document()
    {
        if (doc)
            doc->close();
    }
    QZSonagrammView* view() const { return sonagram->sonaViewCtrl()->view(); }
    QPoint widgetPoint(const QPointF& p) const
    {
        const QRectF v = view()->visibleRect();
        return QPoint(int(std::lround(p.x() - v.x())), int(std::lround(view()->height() - (p.y() - v.y()))));
    }
    // Shift-clicks on the sweep at samples `at` and names the marker in its comment sheet.
    void drawMarker(std::initializer_list<double> at)
    {
        sonagram->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sonagram));
        QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(2, 2));
        const auto frame = view()->markerFrame();
        ASSERT_TRUE(frame);
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Shift);
        for (double sample : at) {
            const QPointF sampleFreq(sample, sweepBand(sample) * frame->topKHz);
            const auto p = markermath::viewPoint(sampleFreq, *frame);
            ASSERT_TRUE(p);
            QTest::mouseClick(view(), Qt::LeftButton, Qt::ShiftModifier, widgetPoint(*p));
        }
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Shift, Qt::ShiftModifier);
        QDialog* sheet = sonagram->markerList()->markerPanel();
        ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        detaildrive::typeIntoFocus(QStringLiteral("sweep"));
        ASSERT_FALSE(sheet->isVisible());
        sonagram->markerList()->closeMarkerPopover();
    }
    // The sound window's rate command: its sheet with `rate` proposed, resampling as asked.
    void changeRate(int rate, bool resample)
    {
        QSignalSpy done(doc.get(), &SoundDocument::samplerateChangeFinished);
        doc->changeSamplerateSettings(rate);
        auto* sheet = doc->window()->findChild<SamplerateWindowController*>();
        ASSERT_NE(sheet, nullptr);
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        if (resample)
            QTest::mouseClick(sheet->resampleButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->resampleButton()->isChecked(), resample);
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
        ASSERT_TRUE(done.first().first().toBool());
    }

    std::unique_ptr<SoundDocument> doc;
    QPointer<QZSonagramWindow> sonagram;
};

} // namespace

TEST(SonagramMarkerRate, MarkersStayOnTheirPieceOfTheCallWhenTheRateChanges)
{
    enum Command { Relabel, Convert, TimeExpansion };
    struct Case {
        int from, to;
        Command command;
        // What the first point's time (ms) and frequency (kHz) are multiplied by.
        double msFactor, kHzFactor;
    };
    const Case cases[] = {
        {500000, 250000, Relabel, 2.0, 0.5},
        {384000, 500000, Relabel, 384.0 / 500.0, 500.0 / 384.0},
        {500000, 250000, Convert, 1.0, 1.0},
        {384000, 500000, Convert, 1.0, 1.0},
        // A 44.1 kHz recording of a ten times slowed call, switched to real time.
        {44100, 44100, TimeExpansion, 10.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " command " << c.command);
        Document d(c.from);
        ASSERT_NE(d.sonagram, nullptr);
        const int fromExpansion = d.doc->mySoundContainer()->header().timeExpansion;
        d.drawMarker({5500, 6500});
        ASSERT_TRUE(d.sonagram->userMarkers() && d.sonagram->userMarkers()->size() == 1);
        const SonagramMarker before = d.sonagram->userMarkers()->front();
        ASSERT_EQ(before.sampleFreq.size(), 2);
        for (const QPointF& p : before.corners)
            ASSERT_LT(loudestNear(d.sonagram->origImage(), p), 80) << "drawn on the sweep";

        int renders = 0;
        QObject::connect(d.sonagram, &QZSonagramWindow::sonagramRendered, [&] { ++renders; });
        if (c.command == TimeExpansion) {
            QCheckBox* box = d.doc->windowController()->delayControl();
            ASSERT_TRUE(box->isEnabled());
            QTest::mouseClick(box, Qt::LeftButton);
            // Only the sound window's axes are drawn anew; the user renders the detail again.
            detaildrive::chooseItem(d.sonagram->fftSizePopup(),
                d.sonagram->fftSizePopup()->findText(QStringLiteral("1024")));
        } else {
            d.changeRate(c.to, c.command == Convert);
        }
        ASSERT_TRUE(waitUntil([&] { return renders > 0 && d.sonagram->jobs().runningCount() == 0; }));
        const audioHeader& h = d.doc->mySoundContainer()->header();
        ASSERT_EQ(h.samplerate, c.to);

        const SonagramMarker& after = d.sonagram->userMarkers()->front();
        ASSERT_EQ(after.sampleFreq.size(), 2);
        const QPointF p0 = before.sampleFreq.front(), p1 = after.sampleFreq.front();
        const double msBefore = p0.x() / (double(c.from) * fromExpansion) * 1000.0;
        EXPECT_NEAR(p1.x() / double(h.realTimeRate()) * 1000.0, msBefore * c.msFactor, 0.01);
        EXPECT_NEAR(p1.y(), p0.y() * c.kHzFactor, 1e-6);
        // Drawn where the picture shows that piece of the sweep now.
        const auto frame = d.view()->markerFrame();
        ASSERT_TRUE(frame);
        for (int j = 0; j < 2; ++j) {
            const QPointF expected = *markermath::viewPoint(after.sampleFreq[j], *frame);
            EXPECT_NEAR(after.corners[j].x(), expected.x(), 1e-6) << j;
            EXPECT_NEAR(after.corners[j].y(), expected.y(), 1e-6) << j;
            EXPECT_LT(loudestNear(d.sonagram->origImage(), after.corners[j]), 80) << j;
        }
        if (c.command == Relabel) {
            for (int j = 0; j < 2; ++j) // the same samples in the same picture
                EXPECT_NEAR(QLineF(after.corners[j], before.corners[j]).length(), 0.0, 1e-6) << j;
        }
    }
}
