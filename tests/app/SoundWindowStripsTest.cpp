// The overview strips inside the sound window: a file opened through the document controller is
// laid out and rendered, selections drawn in a strip reach the document and the other strip, and
// settings changes redraw open documents.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/QZTimeAxisViewController.h"
#include "app/QZTimeOverview.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "app/overview/WaveEnvelope.h"
#include "framework/OverviewScrollArea.h"
#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/ToolActions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

using apptest::drag;
using apptest::sendMouse;

// A 1 000 000-sample mono WAVE at 500 kHz (2 s of a 40 kHz tone in noise), opened through the
// document controller, with the strips laid out 1000 points wide.
struct OpenedFile {
    // Members are destroyed in reverse order, so the controller goes before the temporary
    // directory that holds its sound file. Keep the directory first.
    QTemporaryDir dir;
    SoundDocController controller;
    // Both pointers stay null when the file cannot be opened. The document is not owned here:
    // closing it destroys it, and this pointer then dangles.
    SoundDocument* doc = nullptr;
    SoundOverviewPanel* panel = nullptr;

    OpenedFile()
    {
        std::vector<float> samples = testsupport::noise(1000000, 0.02f, 3);
        const std::vector<float> tone = testsupport::sine(40000, 500000, 1000000, 0.3f);
        // The tone is mixed into the noise in place. Both vectors are made for 1000000 samples, so
        // one index serves both.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += tone[i];
        const QString path = dir.filePath(QStringLiteral("long.wav"));
        apptest::writeWave(path, 500000, 1, samples);
        QString error;
        doc = controller.openDocument(path, &error);
        // Fatal gtest assertions cannot be used in a constructor, so a failed open only returns
        // early. A test therefore has to check doc before it touches the panel.
        if (!doc)
            return;
        panel = doc->windowController()->overviewPanel();
        // The sound must be loaded and the first strips rendered before the width is measured, or
        // the resize below would start from an unsettled layout.
        apptest::waitForLoad(*doc);
        apptest::waitForStrips(*doc);
        // Make the waveform frame exactly 1000 points wide, then lay the strips out for it.
        SoundWindowController* window = doc->windowController();
        // The window changes by the difference between 1000 and the present strip width: a strip
        // of 760 points makes it 240 wider. At 1000 points for 1000000 samples, one point stands
        // for 1000 samples, which the drag tests rely on.
        window->resize(window->width() + 1000 - int(panel->baseWidth()), window->height());
        QCoreApplication::processEvents();
        // The resize event has been handled by now, so this layout sees the new width. It can
        // start new renders, hence the second wait for the strips.
        doc->updateOverviewLayout();
        apptest::waitForStrips(*doc);
    }
};

} // namespace

TEST(SoundWindowStrips, EnvelopeIsComputedInTheBackground)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    // Kept so that the check after the request can tell the old envelope from a recomputed one.
    const auto before = f.doc->waveEnvelope();
    ASSERT_TRUE(before);
    // The spy has to exist before the request, or an early signal would go unseen.
    QSignalSpy ready(f.doc, &SoundDocument::waveEnvelopeChanged);
    f.doc->refreshOverviews(true);
    // No event loop runs between the request and the wait below, so these checks see the state
    // while the job is still pending.
    EXPECT_TRUE(f.doc->isComputingWaveEnvelope());
    EXPECT_TRUE(f.panel->isBusyIndicatorVisible());
    // The strips share the old envelope until the new one arrives.
    EXPECT_EQ(f.doc->waveEnvelope(), before);
    // QSignalSpy::wait() returns true only for a signal that arrives while it runs the event loop,
    // so this also shows that the result came after the checks above.
    ASSERT_TRUE(ready.wait(20000));
    apptest::waitForStrips(*f.doc);
    EXPECT_FALSE(f.doc->isComputingWaveEnvelope());
    EXPECT_FALSE(f.panel->isBusyIndicatorVisible());
    const OverviewSamples s = f.doc->activeChannelSamples();
    // The same reduction is done here directly, over the active channel's samples from their
    // offset on, so the background result must match it value for value.
    const auto expected
        = waveenvelope::blockMaxima(s.data->data() + s.offset, s.count, waveenvelope::blockSize);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*f.doc->waveEnvelope(), *expected);

    // A newer request wins; closing the document with a job running waits for it.
    f.doc->refreshOverviews(true);
    f.doc->refreshOverviews(true);
    // The QPointer turns null when the document is destroyed, which happens on a later turn of the
    // event loop. From then on f.doc must not be used.
    QPointer<SoundDocument> doc(f.doc);
    doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.isNull(); }, 10000));
}

TEST(SoundWindowStrips, OpeningRendersTheOverviewAndTheEnvelope)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    // The panel and the document each report the width, and at zoom 1 the strip is exactly as wide
    // as its base.
    EXPECT_EQ(f.panel->baseWidth(), 1000.0);
    EXPECT_EQ(f.panel->stripWidth(), 1000.0);
    EXPECT_EQ(f.doc->baseWidth(), 1000.0);
    EXPECT_FALSE(f.panel->isBusyIndicatorVisible());
    // The last whole block is left out, as the envelope always did.
    EXPECT_EQ(f.doc->waveData().size(), 1000000u / 50 - 1);
    EXPECT_FALSE(f.panel->sonaOverviewController()->sonaLayer()->contents().isNull());
    EXPECT_GT(f.doc->imageWidth(), 0);
    // The strips read the document: 2000 ms over 1000 points.
    EXPECT_DOUBLE_EQ(f.doc->pixelsPerMillisecond(), 0.5);
    const OverviewSamples s = f.doc->activeChannelSamples();
    // The file has one channel, so its samples start at offset 0 and cover the whole sound.
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.count, 1000000);
}

TEST(SoundWindowStrips, DragSelectsInBothStripsAndTheDocumentAndAClickClears)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    struct Case {
        const char* name;
        QWidget* view;
    };
    const Case cases[] = {{"wave", f.panel->waveOverview()}, {"sona", f.panel->sonaOverview()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 1000 samples a point, dragging from 100 to 300 selects from sample 100000 on, 200000
        // samples long. The document and both controllers must agree, whichever strip was dragged.
        drag(c.view, 100, 300);
        EXPECT_EQ(f.doc->selectionStart(), 100000);
        EXPECT_EQ(f.doc->selectionSize(), 200000);
        EXPECT_EQ(f.panel->sonaOverviewController()->selectionStart(), 100000);
        EXPECT_EQ(f.panel->sonaOverviewController()->selectionSize(), 200000);
        EXPECT_EQ(f.panel->waveOverviewController()->selectionStart(), 100000);
        EXPECT_EQ(f.panel->waveOverviewController()->selectionSize(), 200000);
        EXPECT_TRUE(f.panel->sonaOverview()->selectionRect().has_value());
        EXPECT_TRUE(f.panel->waveOverview()->selectionRect().has_value());

        // A click beside the selection clears it everywhere.
        sendMouse(
            c.view, QEvent::MouseButtonPress, QPointF(600, 20), Qt::LeftButton, Qt::LeftButton);
        // On release the left button is the one that changed, but it is no longer held, so the set
        // of pressed buttons is empty.
        sendMouse(
            c.view, QEvent::MouseButtonRelease, QPointF(600, 20), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(f.doc->hasNonEmptySelection());
        // An absent selection and one of size 0 both count as cleared here. This also means the
        // next case starts without a selection left over from this one.
        EXPECT_FALSE(f.panel->waveOverviewController()->selectionSize().value_or(0) > 0);
        EXPECT_FALSE(f.panel->sonaOverviewController()->selectionSize().value_or(0) > 0);
    }
}

TEST(SoundWindowStrips, OutlinesFollowTheSelectionWhenACutOrTheDocumentRemovesIt)
{
    soundtools::registerToolActions(); // Edit ▸ Cut, in the menus of the window opened next
    struct Case {
        const char* name;
        // Takes the selection away in one particular way; the checks before and after it are the
        // same for each case.
        std::function<void(SoundDocument&, MainMenu&)> remove;
    };
    const Case cases[] = {
        {"Edit > Cut",
            [](SoundDocument&, MainMenu& menu) {
                // The enabled state of the actions is brought up to date by validate(), so it must
                // run after the drag and before Cut is checked.
                menu.validate();
                QAction* cut = menu.registeredAction(QStringLiteral("Cut"));
                // A fatal assertion inside a lambda leaves just the lambda. The test itself goes
                // on, and the checks after the removal then fail as well.
                ASSERT_TRUE(cut && cut->isEnabled());
                cut->trigger();
            }},
        {"selection set absent",
            [](SoundDocument& doc, MainMenu&) {
                doc.setSelectionStart(std::nullopt);
                doc.setSelectionSize(std::nullopt);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own document, so whatever Cut does to the first sound cannot reach
        // the second case.
        OpenedFile f;
        ASSERT_NE(f.doc, nullptr);
        auto* menu = f.doc->window()->findChild<MainMenu*>();
        ASSERT_NE(menu, nullptr);
        drag(f.panel->waveOverview(), 100, 300);
        ASSERT_TRUE(f.doc->hasNonEmptySelection());
        // The casts give both strips their common base type, which the braced list needs to deduce
        // a single element type.
        for (QZProtoView* strip : {static_cast<QZProtoView*>(f.panel->waveOverview()),
                 static_cast<QZProtoView*>(f.panel->sonaOverview())}) {
            ASSERT_TRUE(strip->selectionRect().has_value());
            ASSERT_NE(strip->selectionLayer(), nullptr);
        }
        c.remove(*f.doc, *menu);
        // This is stricter than after a click: the size must be absent, not merely 0.
        EXPECT_FALSE(f.doc->selectionSize().has_value());
        for (QZProtoView* strip : {static_cast<QZProtoView*>(f.panel->waveOverview()),
                 static_cast<QZProtoView*>(f.panel->sonaOverview())}) {
            EXPECT_FALSE(strip->selectionRect().has_value());
            EXPECT_EQ(strip->selectionLayer(), nullptr) << "the outline is gone";
        }
        // A new selection is outlined again.
        drag(f.panel->waveOverview(), 200, 250);
        EXPECT_TRUE(f.panel->waveOverview()->selectionRect().has_value());
        EXPECT_NE(f.panel->waveOverview()->selectionLayer(), nullptr);
    }
}

TEST(SoundWindowStrips, SettingsChangesRedrawOpenDocuments)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    SettingsStore& store = SettingsStore::standard();
    const QString visible = SettingsKey::frequencyBandVisible(2);
    const QString colour = SettingsKey::frequencyBandColor(2);
    // The setting keys count bands from 1 and the array from 0, so band 2 is frequencyBands[1].
    // The band starts at 30 and is 10 wide, which puts 35 in its middle.
    store.setValue(SettingsKey::frequencyBandStartFreq(2), 30.0);
    store.setValue(SettingsKey::frequencyBandRangeFreq(2), 10.0);
    // Switching the band off first makes the later switch to true a real change. The checks follow
    // with no turn of the event loop, so the controllers must take settings over at once.
    store.setValue(visible, false);
    EXPECT_FALSE(f.panel->sonaOverviewController()->settings().frequencyBands[1].visible);

    store.setValue(colour, colorarchive::archive(QColor(0, 0, 255, 200)));
    store.setValue(visible, true);
    const OverviewSettings& s = f.panel->sonaOverviewController()->settings();
    EXPECT_TRUE(s.frequencyBands[1].visible);
    ASSERT_TRUE(s.frequencyBands[1].color.has_value());
    EXPECT_EQ(s.frequencyBands[1].color->blue(), 255);
    EXPECT_FALSE(s.selectionColorMap.isNull());

    // The band is drawn: the axis at 35 kHz turns blue.
    QCoreApplication::processEvents();
    const QImage shot = f.panel->sonaOverview()->grab().toImage();
    const double h = f.panel->sonaOverview()->frameHeight();
    const double top = f.panel->sonaOverviewController()->topFrequency();
    // Rows count downwards while frequency grows upwards, hence the subtraction. With a top of 250
    // and a height of 200, 35 lies 28 rows above the bottom, at row 172.
    const QColor c = shot.pixelColor(5, int(h - 35.0 / top * h));
    // The margin of 40 keeps a nearly grey pixel from passing as blue.
    EXPECT_GT(c.blue(), c.red() + 40);

    store.setValue(QStringLiteral("MainWaveThreshold"), true);
    store.setValue(QStringLiteral("zfthreshold"), 0.25);
    EXPECT_TRUE(f.panel->waveOverviewController()->settings().mainWaveThreshold);
    EXPECT_FLOAT_EQ(f.panel->waveOverviewController()->settings().zfthreshold, 0.25f);
    // The standard store is shared by the whole process, so the changed keys are removed to keep
    // them from reaching later tests.
    for (const QString& key : {visible, colour, SettingsKey::frequencyBandStartFreq(2),
             SettingsKey::frequencyBandRangeFreq(2), QStringLiteral("MainWaveThreshold"),
             QStringLiteral("zfthreshold")})
        store.remove(key);
}

TEST(SoundWindowStrips, LayersOfOtherSubsystemsGoThroughTheStripDoor)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    SoundWindowController* window = f.doc->windowController();
    using Strip = SoundWindowController::Strip;
    struct Case {
        const char* name;
        Strip strip;
        // The parent is the widget the layers become children of, and the frame is the one whose
        // place on the screen is the anchor. They differ for the scrolled strips, where the
        // content can be wider than the area that shows it.
        QWidget* parent;
        QWidget* frame;
    };
    const Case cases[] = {
        {"sonagram", Strip::Sonagram, f.panel->sonaOverview(), f.panel->sonaScrollArea()},
        {"waveform", Strip::Waveform, f.panel->waveOverview(), f.panel->waveScrollArea()},
        {"time axis", Strip::TimeAxis, window->timeOverview(), window->timeOverview()->parentWidget()},
        {"stack", Strip::Stack, f.panel, f.panel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* below = new QWidget;
        auto* above = new QWidget;
        // Both layers get the same rectangle, so the point (10, 10) lies in both and childAt()
        // tells which one is on top. They start without a parent and are shown by being added.
        for (QWidget* layer : {below, above}) {
            layer->setGeometry(5, 5, 20, 20);
            window->addStripLayer(c.strip, layer);
        }
        EXPECT_EQ(above->parentWidget(), c.parent);
        EXPECT_TRUE(above->isVisible());
        EXPECT_EQ(c.parent->childAt(10, 10), above) << "the later layer on top";
        window->addStripLayer(c.strip, below); // added again: on top, still in its place
        EXPECT_EQ(c.parent->childAt(10, 10), below);
        EXPECT_EQ(below->geometry(), QRect(5, 5, 20, 20));
        delete below; // the owner may drop its layer at any time
        delete above;
        // This is checked after both layers are deleted, so the anchor cannot depend on a layer
        // being there.
        EXPECT_EQ(window->stripAnchorRect(c.strip), QRect(c.frame->mapToGlobal(QPoint(0, 0)), c.frame->size()));
    }

    // The selection in the coordinates of a strip's layers: its points less the scrolled-off part.
    EXPECT_EQ(window->stripSelectionRect(Strip::Sonagram), std::nullopt);
    f.doc->setSelectionStart(100000);
    f.doc->setSelectionSize(200000);
    f.doc->zoomIn();
    // The queued scroll has to run before the scroll bar is set, or it would move the strips away
    // from 150 afterwards.
    apptest::processQueued(); // the zoom scrolls the selection into view on a later turn
    ASSERT_EQ(f.panel->stripWidth(), 2000.0);
    // Only the waveform is scrolled; the sonagram has to follow to the same position.
    f.panel->waveScrollArea()->horizontalScrollBar()->setValue(150);
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(f.panel->sonaOverview()->visibleRect().x(), 150.0);
    for (Strip strip : {Strip::Sonagram, Strip::Waveform}) {
        const auto rect = window->stripSelectionRect(strip);
        ASSERT_TRUE(rect.has_value());
        // After one zoom 2000 points cover 1000000 samples, 500 to a point. The selection thus
        // starts at point 200 and is 400 wide, and scrolling by 150 leaves its left edge at 50.
        EXPECT_DOUBLE_EQ(rect->left(), 200.0 - 150.0);
        EXPECT_DOUBLE_EQ(rect->width(), 400.0);
    }
    // The stack gives no rectangle even while a selection is set.
    EXPECT_EQ(window->stripSelectionRect(Strip::Stack), std::nullopt);
}

TEST(SoundWindowStrips, ZoomRendersTheVisiblePartAndZoomAllTakesItAway)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    auto* sona = f.panel->sonaOverviewController();
    // Each zoom step doubles the width, so three steps turn 1000 points into 8000.
    for (int i = 0; i < 3; ++i)
        f.doc->zoomIn();
    EXPECT_EQ(f.panel->stripWidth(), 8000.0);
    // The render starts after the strip's rest delays and runs in the background.
    QElapsedTimer clock;
    clock.start();
    // The detail layer may not exist at first and may then be empty until its render is done, so
    // the loop waits for both. After 10 seconds it gives up and the assertions below report the
    // failure.
    while (clock.elapsed() < 10000
        && (!sona->detailLayer() || sona->detailLayer()->contents().isNull()))
        apptest::wait(20);
    ASSERT_TRUE(sona->detailLayer());
    EXPECT_FALSE(sona->detailLayer()->contents().isNull());

    f.doc->zoomAll();
    EXPECT_EQ(f.panel->stripWidth(), 1000.0);
    // The detail may be gone, empty or hidden; in each case nothing of it covers the overview.
    EXPECT_TRUE(!sona->detailLayer() || sona->detailLayer()->contents().isNull()
        || sona->detailLayer()->isHidden());
}

TEST(SoundWindowStrips, ZoomingFarRendersANewOverviewForTheWidth)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    ASSERT_NEAR(f.doc->imageWidth(), 1000, 10);
    // Polls until the width is accepted or 10 seconds are over, then lets the strips finish. It
    // does not fail by itself, so an expectation on the width has to follow each call.
    auto imageWidthSettles = [&](auto accept) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && !accept(f.doc->imageWidth()))
            apptest::wait(20);
        apptest::waitForStrips(*f.doc);
    };
    f.doc->zoomIn();
    f.doc->zoomIn();
    // The timer has to run out first; otherwise the unchanged width would only show that a new
    // render had not yet been started.
    apptest::waitForTimer(f.doc->visiblePartTimer());
    apptest::waitForStrips(*f.doc);
    EXPECT_NEAR(f.doc->imageWidth(), 1000, 10) << "4 times the image width is still sharp";
    f.doc->zoomIn(); // 8 times: more than 6 times the image's width
    imageWidthSettles([](int w) { return w > 6000; });
    EXPECT_NEAR(f.doc->imageWidth(), 8000, 80);
    EXPECT_EQ(
        f.panel->sonaOverviewController()->sonaLayer()->contents().width(), f.doc->imageWidth());
    // 64 times: wider than 6 × 8000, rendered as wide as an overview may be.
    for (int i = 0; i < 3; ++i)
        f.doc->zoomIn();
    // The limit of 10000 lies above the previous image's 8000, so the old width cannot end the
    // wait.
    imageWidthSettles([](int w) { return w > 10000; });
    EXPECT_GT(f.doc->imageWidth(), 20000);
    EXPECT_LE(f.doc->imageWidth(), 32768);
    // The strip is back at 1000 points, while an eighth of an image more than 20000 wide is over
    // 2500, so a smaller overview is rendered.
    f.doc->zoomAll(); // narrower than an eighth of the image
    imageWidthSettles([](int w) { return w < 2000; });
    EXPECT_NEAR(f.doc->imageWidth(), 1000, 10);
}

TEST(SoundWindowStrips, SonagramSettingsRenderTheOverviewAgain)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    SettingsStore& store = SettingsStore::standard();
    const auto& sonaLayer = f.panel->sonaOverviewController()->sonaLayer();
    struct Change {
        DefaultsKey key;
        QVariant value;
    };
    const Change changes[] = {{DefaultsKey::MainSonadBGain, 12.0},
        {DefaultsKey::MainSonaSpread, 30.0}, {DefaultsKey::MainSonaColorSpace, qlonglong(1)}};
    for (const Change& c : changes) {
        SCOPED_TRACE(keyString(c.key).toStdString());
        // The cache key identifies the image itself, so a new render is noticed without comparing
        // pixels.
        const qint64 before = sonaLayer->contents().cacheKey();
        store.setValue(keyString(c.key), c.value);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && sonaLayer->contents().cacheKey() == before)
            apptest::wait(20);
        EXPECT_NE(sonaLayer->contents().cacheKey(), before);
        // Renders still under way must finish here, or one of them could be taken for the effect
        // of the next change.
        apptest::waitForStrips(*f.doc);
    }
    for (const Change& c : changes)
        store.remove(keyString(c.key));
}

TEST(SoundWindowStrips, MenuItemsFollowTheDocumentsState)
{
    OpenedFile f;
    ASSERT_NE(f.doc, nullptr);
    MainMenu* menu = f.doc->windowController()->mainMenu();
    // The menu is validated before each group of checks, because the actions' state is refreshed
    // by that call.
    menu->validate();
    EXPECT_TRUE(menu->action(MainMenu::Command::ZoomIn)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::Revert)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::SaveCallToWave)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::ShowInspector)->isEnabled());
    // The selection and the edited mark are both set before the menu is validated again, and
    // Revert and SaveCallToWave, disabled above, must then be enabled.
    drag(f.panel->waveOverview(), 100, 300);
    f.doc->setEdited(true);
    menu->validate();
    EXPECT_TRUE(menu->action(MainMenu::Command::Revert)->isEnabled());
    EXPECT_TRUE(menu->action(MainMenu::Command::SaveCallToWave)->isEnabled());
}
