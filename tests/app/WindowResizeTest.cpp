// The strips follow the size of the shown sound window: made wider or narrower, they keep their
// zoom and fill the new width at once; at the smallest window the sonagram strip still shows the
// whole frequency range, squeezed, and at a large one the image at its own height.
#include "AppTestSupport.h"
#include "ShownDocument.h"

#include "app/QZTimeAxisViewController.h"
#include "app/QZTimeOverview.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewScrollArea.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 0.5 s at 500 kHz of two steady tones, 20 and 220 kHz: the bottom and the top of the range.
SoundContainer twoTones()
{
    std::vector<float> samples(250000);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 500000.0;
        samples[i] = float(0.4 * std::sin(2 * M_PI * 20000 * t) + 0.4 * std::sin(2 * M_PI * 220000 * t));
    }
    return SoundContainer(std::move(samples), 500000);
}

// Resizes the shown window as the window manager does when the user drags its edge.
void resizeWindow(QWidget& window, const QSize& size)
{
    window.resize(size);
    apptest::processQueued();
}

// How dark the sonagram strip is, as shown, in the row at `kHz` (0 white … 255 black), in the
// middle of its width (clear of the frequency labels).
int darknessAt(const QZSonaOverview& view, double kHz, double topKHz)
{
    const QImage shown = const_cast<QZSonaOverview&>(view).grab().toImage();
    const int y = int(std::lround((1.0 - kHz / topKHz) * (shown.height() - 1)));
    const int x = shown.width() * 2 / 3;
    return 255 - qGray(shown.pixel(x, std::clamp(y, 0, shown.height() - 1)));
}

} // namespace

TEST(WindowResize, EnlargedOrNarrowedStripsKeepTheirZoomAndFillTheWindow)
{
    apptest::ShownDocument f(twoTones());
    SoundWindowController& window = f.window();
    SoundOverviewPanel* panel = window.overviewPanel();
    QWidget* focus = apptest::keyboardFocus(window);
    ASSERT_NE(focus, nullptr);

    const struct {
        const char* name;
        int zoomKeys; // "+" presses from zoom 1
        int width;
    } cases[] = {
        {"zoom 1, wider", 0, 900},
        {"zoom 1, narrower", 0, 560},
        {"zoom 4, wider", 2, 940},
        {"zoom 4, narrower", 0, 600},
    };
    resizeWindow(window, QSize(700, 400));
    for (const auto& c : cases) {
        for (int i = 0; i < c.zoomKeys; ++i)
            QTest::keyClick(focus, Qt::Key_Plus, Qt::NoModifier);
        apptest::processQueued();
        const double zoom = f.doc->zoomFactor();
        OverviewScrollArea* area = panel->waveScrollArea();
        // The time at the visible part's left edge, as a fraction of the sound.
        const double leftBefore = area->scrollX() / panel->stripWidth();

        resizeWindow(window, QSize(c.width, 400));
        const double visible = area->viewport()->width();
        EXPECT_EQ(f.doc->zoomFactor(), zoom) << c.name;
        EXPECT_DOUBLE_EQ(panel->stripWidth(), visible * zoom) << c.name << ": strips fill the window";
        EXPECT_DOUBLE_EQ(panel->sonaOverview()->frameWidth(), visible * zoom) << c.name;
        EXPECT_DOUBLE_EQ(window.timeOverview()->frameWidth(), visible * zoom) << c.name;
        EXPECT_DOUBLE_EQ(f.doc->stripWidth(), visible * zoom) << c.name;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(),
            int(std::ceil(visible * zoom - visible)))
            << c.name << ": the scroll range covers exactly the sound";
        EXPECT_NEAR(area->scrollX() / panel->stripWidth(), leftBefore, 2.0 / panel->stripWidth())
            << c.name << ": the left edge shows the same time";
    }
}

TEST(WindowResize, SmallestWindowShowsTheWholeFrequencyRange)
{
    // 1024-point FFTs: an overview image 512 rows high, more than the smallest window has.
    SettingsStore::standard().setValue(keyString(DefaultsKey::OverviewSonaFFTSize), qlonglong(1024));
    apptest::ShownDocument f(twoTones());
    SoundWindowController& window = f.window();
    SoundOverviewPanel* panel = window.overviewPanel();
    QZSonaOverview* sona = panel->sonaOverview();
    ASSERT_EQ(panel->sonaHeight(), 512);

    const struct {
        const char* name;
        QSize size;
        bool fullHeight;
    } cases[] = {
        {"smallest", QSize(1, 1), false},
        {"large", QSize(900, 900), true},
        {"smallest again", QSize(1, 1), false},
    };
    for (const auto& c : cases) {
        resizeWindow(window, c.size);
        apptest::waitForTimer(f.doc->visiblePartTimer());
        apptest::waitForStrips(*f.doc);
        // The strip is drawn again for its new height once the window rests.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const int empty = darknessAt(*sona, 120, 250);
            return sona->frameHeight() == panel->sonaScrollArea()->viewport()->height()
                && darknessAt(*sona, 20, 250) > empty + 60 && darknessAt(*sona, 220, 250) > empty + 60;
        }, 10000)) << c.name;
        const int shownHeight = panel->sonaScrollArea()->viewport()->height();
        EXPECT_EQ(sona->frameHeight(), shownHeight) << c.name << ": the strip is not cut";
        if (c.fullHeight)
            EXPECT_EQ(shownHeight, 512) << c.name;
        else
            EXPECT_LT(shownHeight, 512) << c.name;
        // Both tones, at the bottom and the top of the 250 kHz range, are in the picture.
        const int empty = darknessAt(*sona, 120, 250);
        EXPECT_GT(darknessAt(*sona, 20, 250), empty + 60) << c.name << ": 20 kHz";
        EXPECT_GT(darknessAt(*sona, 220, 250), empty + 60) << c.name << ": 220 kHz";
    }
}
