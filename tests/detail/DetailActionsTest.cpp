// The detail windows reach a real sound document through the menus: each opens on a document with
// a selection and shows that selection, the spectrum takes a new selection when asked again, the
// distance commands follow the calls, the floating spectrum and distance bars land in the sound
// window, and the distance plot and bars show the calls of a new search and of a revert.

#include "detail/DetailActions.h"
#include "DetailTestSupport.h"
#include "app/ChildWindowIds.h"
#include "app/DocumentActions.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "detail/DetailStripLayers.h"
#include "detail/DistancePlotController.h"
#include "detail/DistanceView.h"
#include "detail/FloatingSpectrum.h"
#include "detail/LayerWidget.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/QZWaveStats.h"
#include "framework/QZSubWindowController.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace detailtest;
namespace Kind = childwindows;

namespace {
struct OpenDocument {
    OpenDocument()
    {
        detailactions::registerDetailActions();
        std::vector<float> samples = testsupport::noise(250000, 0.01f);
        testsupport::addSweep(samples, 500000, 0.1, 0.004, 80000, 40000, 0.5f);
        doc = SoundDocument::makeFromRecording(std::move(samples), 500000);
        doc->makeWindowControllers();
        doc->window()->resize(1000, 600);
        doc->window()->show();
        menu = doc->windowController()->mainMenu();
    }
    ~OpenDocument() { doc->close(); }
    void select(int64_t start, int64_t size)
    {
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
        menu->validate();
    }
    std::vector<CallMeasurements> calls() const
    {
        return {call(50000, 2000, 80, 40), call(150000, 2000, 70, 35)};
    }
    std::unique_ptr<SoundDocument> doc;
    MainMenu* menu = nullptr;
};
} // namespace

TEST(DetailActionsTest, AnalysisMenuOpensEachWindowOnTheSelection)
{
    OpenDocument o;
    o.select(49000, 4000);

    o.menu->action(MainMenu::Command::ShowSonagram)->trigger();
    auto* sonagram = qobject_cast<QZSonagramWindow*>(o.doc->childWindow(Kind::Sonagram));
    ASSERT_NE(sonagram, nullptr);
    EXPECT_TRUE(sonagram->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !sonagram->origImage().isNull(); }));
    // The selection widened to 480 columns around it, never past the sound.
    ASSERT_TRUE(sonagram->selectionStartSample());
    EXPECT_LE(*sonagram->selectionStartSample(), 49000);
    EXPECT_GE(*sonagram->selectionStartSample() + *sonagram->selectionSizeSample(), 53000);
    EXPECT_EQ(sonagram->delegate(), &o.doc->models());

    o.menu->action(MainMenu::Command::ShowSpectrum)->trigger();
    auto* spectrum = qobject_cast<QZSpectrumWindow*>(o.doc->childWindow(Kind::Spectrum));
    ASSERT_NE(spectrum, nullptr);
    ASSERT_TRUE(waitUntil([&] { return spectrum->spectrumData() != nullptr; }));
    EXPECT_EQ(spectrum->startSample(), 49000);
    EXPECT_EQ(spectrum->sizeSamples(), 4000);

    o.menu->action(MainMenu::Command::ShowWaveStats)->trigger();
    auto* stats = qobject_cast<QZWaveStats*>(o.doc->childWindow(Kind::WaveStats));
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(waitUntil([&] { return stats->stats().has_value(); }));
    EXPECT_GT(stats->stats()->posPeak, 0.3f); // the sweep lies in the selection

    // Each window is the document's one of its kind: asked again, the same window comes forward.
    o.menu->action(MainMenu::Command::ShowSonagram)->trigger();
    EXPECT_EQ(o.doc->childWindow(Kind::Sonagram), sonagram);
    saveScreenshot(
        o.doc->window()->grab().toImage(), QStringLiteral("detail-wiring-sound-window.png"));
}

TEST(DetailActionsTest, SpectrumAndStatisticsTakeANewSelectionOfTheSoundWindow)
{
    OpenDocument o;
    o.select(49000, 4000);
    o.menu->action(MainMenu::Command::ShowSpectrum)->trigger();
    o.menu->action(MainMenu::Command::ShowWaveStats)->trigger();
    auto* spectrum = qobject_cast<QZSpectrumWindow*>(o.doc->childWindow(Kind::Spectrum));
    auto* stats = qobject_cast<QZWaveStats*>(o.doc->childWindow(Kind::WaveStats));
    ASSERT_TRUE(spectrum && stats);
    ASSERT_TRUE(waitUntil([&] { return spectrum->spectrumData() && stats->stats(); }));

    // A quiet stretch: the statistics follow at once; the spectrum when it is asked again.
    o.select(200000, 1000);
    ASSERT_TRUE(waitUntil([&] { return stats->stats() && stats->stats()->posPeak < 0.1f; }));
    o.doc->windowController()->spectrumButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] { return spectrum->startSample() == 200000 && spectrum->jobs().runningCount() == 0; }));
    EXPECT_EQ(spectrum->sizeSamples(), 1000);
    EXPECT_EQ(o.doc->childWindow(Kind::Spectrum), spectrum);
}

TEST(DetailActionsTest, SonagramInPictureSelectionFeedsTheDocumentsSpectrumWindow)
{
    OpenDocument o;
    o.select(49000, 4000);
    o.menu->action(MainMenu::Command::ShowSonagram)->trigger();
    auto* sonagram = qobject_cast<QZSonagramWindow*>(o.doc->childWindow(Kind::Sonagram));
    ASSERT_NE(sonagram, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sonagram->origImage().isNull(); }));
    SoundDocumentModels& source = o.doc->models();
    EXPECT_EQ(QZSpectrumWindow::of(source), nullptr);
    QZSpectrumWindow* spectrum = QZSpectrumWindow::open(source);
    ASSERT_NE(spectrum, nullptr);
    // Made as the document's spectrum window, so the menu brings the same one.
    EXPECT_EQ(o.doc->childWindow(Kind::Spectrum), spectrum);

    // Without a selection in the document a window is still made, and closed with the document.
    QPointer<QZSubWindowController> closed(o.doc->childWindow(Kind::Spectrum));
    closed->close();
    EXPECT_TRUE(waitUntil([&] { return closed.isNull() || !o.doc->childWindows().contains(closed.data()); }))
        << "the closed spectrum window stays the document's";
    o.doc->deselectAll();
    QPointer<QZSpectrumWindow> own = QZSpectrumWindow::open(source);
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(QZSpectrumWindow::of(source), own.data());
    EXPECT_TRUE(o.doc->childWindows().contains(own.data()));
}

TEST(DetailActionsTest, DistanceCommandsFollowTheCalls)
{
    OpenDocument o;
    QAction* plotItem = o.menu->registeredAction(QStringLiteral("DistancePlot"));
    QAction* barsItem = o.menu->registeredAction(QStringLiteral("InWindowDistances"));
    ASSERT_TRUE(plotItem && barsItem);
    o.menu->validate();
    EXPECT_FALSE(plotItem->isEnabled());
    EXPECT_FALSE(barsItem->isEnabled());

    o.doc->setCallMeasures(o.calls());
    o.menu->validate();
    ASSERT_TRUE(plotItem->isEnabled());
    EXPECT_TRUE(barsItem->isEnabled());

    // The in-window bars measure the levels first and sit at the top right of the content.
    barsItem->trigger();
    auto& source = DetailStripLayers::of(*o.doc);
    DistanceView* bars = source.distanceView();
    ASSERT_NE(bars, nullptr);
    ASSERT_TRUE(o.doc->callMeasures()->front().callDist.has_value());
    QWidget* content = o.doc->window()->centralWidget();
    ASSERT_TRUE(content->isAncestorOf(bars));
    const auto rightInContent = [&] { return bars->mapTo(content, QPoint(bars->width(), 0)).x(); };
    EXPECT_EQ(bars->mapTo(content, QPoint(0, 0)).y(), 0);
    EXPECT_EQ(rightInContent(), content->width());
    EXPECT_NEAR(bars->width(), o.doc->windowController()->visibleStripWidth(), 1.0);
    o.doc->window()->resize(1200, 600);
    EXPECT_TRUE(waitUntil([&] {
        return rightInContent() == content->width()
            && std::abs(bars->width() - o.doc->windowController()->visibleStripWidth()) <= 1.0;
    })) << "the bars follow the window's width";
    EXPECT_EQ(rightInContent(), content->width());
    EXPECT_NEAR(bars->width(), o.doc->windowController()->visibleStripWidth(), 1.0);
    saveScreenshot(
        o.doc->window()->grab().toImage(), QStringLiteral("distance-bars-in-window.png"));
    // Its close control lets go of it; the command makes a new one.
    bars->removeFromSoundWindow();
    EXPECT_TRUE(waitUntil([&] { return source.distanceView() == nullptr; }));
    EXPECT_EQ(source.distanceView(), nullptr);

    plotItem->trigger();
    auto* plot = qobject_cast<DistancePlotController*>(o.doc->childWindow(detailwindows::DistancePlot));
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isVisible());
    EXPECT_EQ(plot->parentWidget(), nullptr); // a window of its own
}

TEST(DetailActionsTest, FloatingSpectrumFollowsShortSelectionsOverTheOverview)
{
    SettingsStore::standard().setValue(keyString(DefaultsKey::MainSonaSpectrumLive), true);
    OpenDocument o;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(o.doc->window(), 10000));
    EXPECT_TRUE(waitUntil([&] { return o.doc->isObserving(); })) << "the window did not load";
    auto& source = DetailStripLayers::of(*o.doc);
    QZSonaOverview* strip = o.doc->window()->findChild<QZSonaOverview*>();

    struct Case {
        int64_t start;
        int64_t size;
        bool shown;
    };
    const Case cases[] = {
        {50000, 2000, true},
        {50000, 100000, true}, // exactly 0.2 s
        {50000, 100001, false}, // longer
        {0, 2000, true}, // a selection from sample 0 is a selection
        {60000, 100001, false},
        {60000, 100, true},
    };
    for (const Case& c : cases) {
        o.select(c.start, c.size);
        EXPECT_EQ(source.liveSpectrum() != nullptr, c.shown) << c.start << " " << c.size;
        if (c.shown) {
            EXPECT_EQ(source.liveSpectrum()->parentWidget(), strip);
            EXPECT_EQ(source.liveSpectrum()->width(), 75);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return source.liveSpectrum()->jobs().runningCount() == 0; }));
    saveScreenshot(
        o.doc->window()->grab().toImage(), QStringLiteral("floating-spectrum-in-window.png"));

    SettingsStore::standard().setValue(keyString(DefaultsKey::MainSonaSpectrumLive), false);
    o.select(60000, 100);
    EXPECT_EQ(source.liveSpectrum(), nullptr);
}

namespace {

// Dark marks of the distance plot: the black pixels down the middle of each call's column (its
// error bar and its mark); none where a column is empty.
std::vector<int> plotMarks(DistancePlotController& plot, size_t calls)
{
    const QImage image = plot.distancePlotView()->renderImage();
    std::vector<int> marks;
    const double column = double(image.width()) / double(calls);
    for (size_t i = 0; i < calls; ++i) {
        const int x = int((double(i) + 0.5) * column);
        int n = 0;
        for (int y = 1; y < image.height() - 1; ++y)
            n += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
        marks.push_back(n);
    }
    return marks;
}

// The black pixels of the distance bars in the sound window.
int barPixels(DistanceView& bars)
{
    const QImage image = bars.plotView()->renderImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) == 255 && qGray(image.pixel(x, y)) < 30 ? 1 : 0;
    return n;
}

} // namespace

TEST(DetailActionsTest, DistancesShowTheCallsOfANewSearchAndOfARevert)
{
    detailactions::registerDetailActions();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two calls.wav"));
    std::vector<float> samples = testsupport::noise(250000, 0.003f);
    testsupport::addSweep(samples, 500000, 0.1, 0.004, 80000, 40000, 0.5f);
    testsupport::addSweep(samples, 500000, 0.3, 0.004, 80000, 40000, 0.2f);
    ASSERT_TRUE(SoundContainer(std::move(samples), 500000)
                    .write(path, FileTypes::windows_wave, std::nullopt));
    SoundDocController controller;
    QString error;
    QPointer<SoundDocument> doc = controller.openDocument(path, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return doc->isObserving(); }));
    doc->window()->resize(1000, 600);
    doc->window()->show();
    const auto findCalls = [&] {
        QSignalSpy finished(doc.data(), &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
        ASSERT_TRUE(waitUntil([&] { return !doc->isWorking(); }));
        ASSERT_TRUE(doc->callMeasures());
        ASSERT_EQ(doc->callMeasures()->size(), 2u);
    };
    findCalls();
    // A cut made before the distances are looked at: the calls of the saved sound, kept for a
    // revert, have no levels yet.
    doc->editSound(QStringLiteral("Cutting sound ..."),
        [](SoundContainer& sound, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            if (!sound.cut(0, 1000))
                return {};
            return [](SoundDocument& document, SoundContainer edited) {
                document.replaceSound(std::move(edited));
            };
        });
    ASSERT_TRUE(waitUntil([&] { return !doc->isWorking(); }));
    ASSERT_TRUE(doc->isEdited());

    MainMenu* menu = doc->windowController()->mainMenu();
    menu->validate();
    menu->registeredAction(QStringLiteral("DistancePlot"))->trigger();
    menu->registeredAction(QStringLiteral("InWindowDistances"))->trigger();
    auto* plot
        = qobject_cast<DistancePlotController*>(doc->childWindow(detailwindows::DistancePlot));
    DistanceView* bars = DetailStripLayers::of(*doc).distanceView();
    ASSERT_TRUE(plot && bars);

    // Both calls have levels, each column of the plot its marks, and the bars show.
    const auto expectDistancesShown = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(waitUntil([&] { return !doc->isWorking(); }));
        testsupport::processQueued();
        for (const CallMeasurements& call : *doc->callMeasures())
            EXPECT_TRUE(call.callDist) << "call " << call.callNumber << " has no level";
        for (int marks : plotMarks(*plot, doc->callMeasures()->size()))
            EXPECT_GT(marks, 0) << "an empty column in the plot";
        EXPECT_GT(barPixels(*bars), 0) << "no bars in the sound window";
    };
    expectDistancesShown("the plot opened");
    ASSERT_TRUE(doc->revertToSaved());
    ASSERT_TRUE(waitUntil([&] { return !doc->isWorking() && !doc->isEdited(); }));
    ASSERT_EQ(doc->mySoundContainer()->sampleCount(), 250000);
    expectDistancesShown("Revert to Saved");
    findCalls();
    expectDistancesShown("a search");

    doc->setEdited(false);
    doc->close();
    EXPECT_TRUE(waitUntil([&] { return doc.isNull(); }));
}
