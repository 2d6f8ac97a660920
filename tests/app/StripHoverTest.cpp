// The read-outs under a resting mouse: when the visible range changes without the mouse moving
// (a zoom from the keyboard, scrolling), they are renewed for the point now under the mouse.

#include "FakeOverviewDocument.h"

#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZWaveOverview.h"
#include "framework/OverviewScrollArea.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

TEST(StripHover, TheWaveReadoutFollowsEveryChangeOfTheVisibleRange)
{
    // 2 s at 500 kHz over 1000 points: 0.5 points per ms.
    apptest::FakeDocument doc;
    doc.info = OverviewSoundInfo {1000000, 500000, 1};
    doc.samples = std::make_shared<std::vector<float>>(1000000, 0.0f);
    SoundOverviewPanel panel;
    apptest::showPanel(panel, doc, QSize(1000, 400), 128);
    ASSERT_EQ(panel.stripWidth(), 1000);
    QZWaveOverview* wave = panel.waveOverview();
    const auto& text = panel.waveOverviewController()->amplitudeText();

    const QPointF at(500, wave->height() / 2.0);
    QMouseEvent move(
        QEvent::MouseMove, at, wave->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(wave, &move);
    ASSERT_TRUE(text->text().startsWith(QStringLiteral("1000 ms"))) << text->text().toStdString();

    struct Step {
        const char* name;
        std::function<void()> change;
        const char* readout;
    };
    const Step steps[] = {
        {"zoomed twice", [&] { panel.setStripWidth(2000); }, "500 ms"},
        {"scrolled by 400 points",
            [&] { panel.waveScrollArea()->horizontalScrollBar()->setValue(400); }, "900 ms"},
        {"zoomed back", [&] { panel.setStripWidth(1000); }, "1000 ms"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        EXPECT_TRUE(text->text().startsWith(QString::fromUtf8(s.readout)))
            << text->text().toStdString();
        // The cursor line stands under the mouse.
        ASSERT_TRUE(wave->cursorLine());
        EXPECT_NEAR(wave->cursorLine()->position().x(), wave->viewPoint(at).x(), 0.01);
    }

    // Once the mouse has left, nothing is renewed.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(wave, &leave);
    panel.setStripWidth(2000);
    EXPECT_TRUE(panel.waveOverviewController()->amplitudeDisplay()->isHidden());
}
