// The call inspector: fitted graphs, zooming, following the strip, opacity, placement, references and
// a picture of a recording with 40 calls.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "framework/core/ChildWindowPlacement.h"
#include "inspect/QZCallDetailView.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/VRXGraphContainerView.h"
#include "inspect/VRXGraphViewController.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QToolButton>
#include <QComboBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using inspecttest::makeCall;

namespace {

// The window is declared last and so destroyed first, while the source and settings it was given
// still exist. The calls are in place before it is built.
struct Inspector {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath("settings.plist")};
    inspecttest::FakeCallSource source;
    std::unique_ptr<QZCallsInspectorController> inspector;

    explicit Inspector(std::optional<std::vector<CallMeasurements>> calls)
    {
        source.callsModel().setCallMeasures(std::move(calls));
        inspector = std::make_unique<QZCallsInspectorController>(&source, &settings);
    }
    // The new window is built before the old one is destroyed, and both share the source and
    // settings, so whatever was stored in the settings carries over.
    void reopen() { inspector = std::make_unique<QZCallsInspectorController>(&source, &settings); }
};

TEST(QZCallsInspectorControllerTest, RangesFitTheCalls)
{
    Inspector in({{makeCall(1, 0, 7.2, 60, 40), makeCall(2, 20, 3, 80, 45)}});
    VRXGraphViewController* left = in.inspector->graphController(0);
    // The range runs from 0 to a rounded-up maximum: the longest call, 7.2 ms, gives 8, while 80
    // kHz already fits and stays 80.
    EXPECT_EQ(left->xRange(), (AxisRange {0, 8}));
    EXPECT_EQ(left->yRange(), (AxisRange {0, 80}));
    EXPECT_EQ(in.inspector->numberOfPoints(in.inspector->callGraph(0)), 2);
    EXPECT_EQ(in.inspector->dotSize(in.inspector->callGraph(0)), 5);
    EXPECT_EQ(in.inspector->dotSize(nullptr), 3);
    EXPECT_EQ(in.inspector->dotColor(nullptr), QColor(Qt::black));

    // Index 5 plots half-way between the lowest and highest curve frequency.
    in.inspector->axisPopup(0, 1)->setCurrentIndex(5);
    // (60 + 40) / 2 = 50 for the first call and (80 + 45) / 2 = 62.5 for the second. The last
    // argument picks the axis, and 2 is neither x nor y, so the answer is 0.
    EXPECT_NEAR(in.inspector->pointValue(in.inspector->callGraph(0), 0, 1), 50, 1e-4);
    EXPECT_NEAR(in.inspector->pointValue(in.inspector->callGraph(0), 1, 1), 62.5, 1e-4);
    EXPECT_EQ(in.inspector->pointValue(in.inspector->callGraph(0), 0, 2), 0);
    EXPECT_EQ(in.inspector->pointValue(nullptr, 0, 0), 0) << "an unknown graph";
}

TEST(QZCallsInspectorControllerTest, TitleCarriesTheDocumentsName)
{
    Inspector in(std::nullopt);
    in.source.setFileNames(QString(), QStringLiteral("night1.wav"));
    // The fixture built its window before the name was set, so a second one is built that finds
    // the name from the start.
    in.reopen();
    EXPECT_EQ(in.inspector->windowTitle(), QStringLiteral("night1.wav - call inspector"));
}

TEST(QZCallsInspectorControllerTest, AllZeroAndNoCallsDoNotCrash)
{
    CallMeasurements zero(CallMeasurements::Values{{"Size", 0}, {"SFreq", 0}, {"EFreq", 0}}, 1, {}, 0, 0, std::nullopt);
    Inspector in({{zero}});
    // With nothing but zeros the fitted range has no length. Drawing on such a range is the check
    // here: renderImage has to come back without a crash.
    EXPECT_EQ(in.inspector->graphController(0)->xRange().length, 0);
    in.inspector->graphController(0)->renderImage();

    // An empty list and no list differ: the empty one has no call to select and reports no
    // selection to the document, while with no list the axes keep their 0 to 100.
    Inspector empty(std::vector<CallMeasurements> {});
    EXPECT_EQ(empty.inspector->selectedCall(), -1) << "nothing to select";
    EXPECT_TRUE(empty.source.selections.isEmpty());
    Inspector none(std::nullopt);
    EXPECT_EQ(none.inspector->graphController(0)->xRange(), (AxisRange {0, 100})) << "no list: ranges stay";
}

TEST(QZCallsInspectorControllerTest, ZoomKeepsTheStartAndAnAxisChangeRefits)
{
    Inspector in({{makeCall(1, 0, 7.2, 60, 40)}});
    VRXGraphViewController* host = in.inspector->graphController(0);
    auto* view = static_cast<VRXGraphContainerView*>(host->view());
    // Zooming in multiplies the length by 0.75, so two steps give 100 · 0.75 · 0.75 = 56.25;
    // zooming out multiplies by 1.5, giving 84.375. One step each way therefore does not lead back
    // to the same range.
    host->setXRange({0, 100});
    in.inspector->zoomInX(view);
    in.inspector->zoomInX(view);
    EXPECT_FLOAT_EQ(host->xRange().length, 56.25f);
    QTest::mouseClick(view->button(VRXGraphContainerView::ZoomOutXTag), Qt::LeftButton);
    EXPECT_FLOAT_EQ(host->xRange().length, 84.375f);
    EXPECT_EQ(host->xRange().location, 0);
    in.inspector->zoomInX(nullptr);  // a view of neither graph
    EXPECT_FLOAT_EQ(host->xRange().length, 84.375f);
    in.inspector->axisPopup(0, 0)->setCurrentIndex(2);
    EXPECT_EQ(host->xRange(), (AxisRange {0, 40}));
    // zoomInX ignores a null view, but moveBy shifts the right graph by 1 and leaves the left one
    // alone.
    in.inspector->moveBy(nullptr, 1, 0);  // taken as the right graph
    EXPECT_EQ(host->xRange().location, 0);
    EXPECT_EQ(in.inspector->graphController(1)->xRange().location, 1);
}

TEST(QZCallsInspectorControllerTest, FollowsTheStripAndSetsTheDocumentsCall)
{
    Inspector in({{makeCall(1, 0, 3, 60, 40), makeCall(2, 20, 4, 70, 40), makeCall(3, 40, 5, 80, 40)}});
    // Opening the window already selects the first call, and the document is told exactly once.
    EXPECT_EQ(in.inspector->selectedCall(), 0);
    EXPECT_EQ(in.source.selections, QList<int>{0});
    EXPECT_EQ(in.inspector->callOverview()->liftedCall(), 0);
    in.inspector->show();
    // The key goes to the window, which must hand it to the strip; from there the step has to
    // reach the inspector, the document and the detail tile alike.
    QTest::keyClick(in.inspector.get(), Qt::Key_Tab);
    EXPECT_EQ(in.inspector->callOverview()->selectedCall(), 1);
    EXPECT_EQ(in.inspector->selectedCall(), 1);
    EXPECT_EQ(in.source.selectedCall(), 1);
    EXPECT_EQ(in.inspector->callDetailView()->selectedCall(), 1);
    // A deletion in the document redraws the graphs and the strip.
    QTest::keyClick(in.inspector->callOverview(), Qt::Key_Delete);
    EXPECT_EQ(in.inspector->numberOfPoints(in.inspector->callGraph(0)), 2);
}

TEST(QZCallsInspectorControllerTest, KeysTheStripLeavesUnusedDoNotBounceBack)
{
    // Such a key climbs from the strip back to the window, which once handed it down again for ever.
    Inspector in({{makeCall(1, 0, 3, 60, 40), makeCall(2, 20, 4, 70, 40)}});
    in.inspector->show();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Plain, function and modified keys are tried, as none of them is a step; the selection must
    // stay at 0.
    for (const Case& c : {Case {Qt::Key_A, Qt::NoModifier}, Case {Qt::Key_F1, Qt::NoModifier},
             Case {Qt::Key_Escape, Qt::NoModifier}, Case {Qt::Key_X, Qt::AltModifier}}) {
        QTest::keyClick(in.inspector.get(), c.key, c.modifiers);
        EXPECT_EQ(in.inspector->selectedCall(), 0) << c.key;
    }
    QTest::keyClick(in.inspector.get(), Qt::Key_Tab);
    EXPECT_EQ(in.inspector->selectedCall(), 1) << "the strip still gets its keys";
}

TEST(QZCallsInspectorControllerTest, SlidersAndFrequencyRange)
{
    Inspector in({{makeCall(1, 0, 3, 60, 40)}});
    in.inspector->callDetailOpacitySlider()->setValue(40);
    EXPECT_DOUBLE_EQ(in.inspector->callDetailView()->callOpacity(), 0.4);
    in.inspector->callSonaOpacitySlider()->setValue(40);
    EXPECT_DOUBLE_EQ(in.inspector->callDetailView()->sonaOpacity(), 0.4);
    in.inspector->maxFrequencyControl()->button(2)->click();
    EXPECT_EQ(in.inspector->callDetailView()->maxFrequency(), 150);
}

TEST(QZCallsInspectorControllerTest, PlacementBesideTheDocumentWindow)
{
    Inspector in({{makeCall(1, 0, 3, 60, 40)}});
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    in.inspector->resize(500, 400);
    in.inspector->showWindow(&parent);
    // A window wider than the test screen starts at the screen's left edge instead, and has no
    // horizontal place to keep.
    const QRect screen = in.inspector->screen()->availableGeometry();
    const bool fitsAcross = in.inspector->frameGeometry().width() <= screen.width();
    EXPECT_EQ(in.inspector->frameGeometry().left(),
        fitsAcross ? parent.frameGeometry().left() + 15 : screen.left());
    EXPECT_EQ(in.inspector->frameGeometry().top(), parent.frameGeometry().top());

    in.inspector->move(in.inspector->pos() + QPoint(fitsAcross ? 40 : 0, 30));
    // When the window fits, it stood 15 pixels right of the parent and has moved by 40 and 30, so
    // the offset is (55, 30). The parent then moves while the window is closed, and the new window
    // must keep the offset, not its old place on the screen.
    const QPoint offset = in.inspector->pos() - parent.pos();
    in.inspector->close();
    parent.move(parent.pos() + QPoint(fitsAcross ? -50 : 0, 20));
    in.reopen();
    in.inspector->resize(500, 400);
    in.inspector->showWindow(&parent);
    EXPECT_EQ(in.inspector->pos() - parent.pos(), offset);

    // The text form allows fractions and a missing space, but one unreadable number makes the
    // whole point invalid.
    EXPECT_FALSE(childplacement::pointFromString("{1, x}"));
    EXPECT_EQ(childplacement::pointFromString("{12,-3.5}"), QPointF(12, -3.5));
}

TEST(QZCallsInspectorControllerTest, ReferenceLoadsReuseOneGraph)
{
    Inspector in({{makeCall(1, 0, 3, 60, 40)}});
    const size_t graphs = in.inspector->graphController(0)->graphs().size();
    QZCallsInspectorController::ReferenceMeasures refs;
    refs["Pip"] = {makeCall(1, 0, 5, 55, 45), makeCall(2, 10, 6, 52, 45)};
    // Three loads under changing names add one graph altogether. The rows given in the second are
    // gone after the third, which brings none, so the graph again shows the two calls from refs.
    in.inspector->setReference("Pip", refs, std::nullopt);
    in.inspector->setReference("Pip", refs, QZCallsInspectorController::ReferenceRows {{{"Dur", 5}}});
    in.inspector->setReference("Myo", refs, std::nullopt);
    EXPECT_EQ(in.inspector->graphController(0)->graphs().size(), graphs + 1);
    VRXXYGraph* ref = in.inspector->referenceGraph(0);
    EXPECT_EQ(in.inspector->numberOfPoints(ref), 2);
    EXPECT_EQ(in.inspector->dotSize(ref), 4);
    EXPECT_NEAR(in.inspector->pointValue(ref, 1, 0), 6, 1e-6);
    in.inspector->setReference("Rows", refs, QZCallsInspectorController::ReferenceRows {{{"Dur", 5}}});
    EXPECT_EQ(in.inspector->numberOfPoints(ref), 1) << "a companion table's rows win";
    // isVisibleTo is asked because the window was never shown, so isVisible would be false for its
    // children.
    EXPECT_TRUE(in.inspector->alignReferencesAtEndSwitch()->isVisibleTo(in.inspector.get()));
}

TEST(QZCallsInspectorControllerTest, SonagramColouringDefaultsAreWrittenWhenAbsent)
{
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath("settings.plist"));
    // These two are stored before the controller is built, so the test can tell added defaults
    // from kept values: brightness and contrast are filled in, gamma stays at 0.8, and the step of
    // 20 reaches the strip's labels.
    settings.setValue("ExtraSonaViewGamma", 0.8);
    settings.setValue("OverviewSonaFreqAxis", 20);
    inspecttest::FakeCallSource source;
    source.callsModel().setCallMeasures(std::vector<CallMeasurements> {makeCall(1, 0, 3, 60, 40)});
    QZCallsInspectorController inspector(&source, &settings);
    EXPECT_NEAR(*settings.floatValue("ExtraSonaViewBrightness"), 0.32015f, 1e-6);
    EXPECT_NEAR(*settings.floatValue("ExtraSonaViewContrast"), 1.70218f, 1e-6);
    EXPECT_NEAR(*settings.floatValue("ExtraSonaViewGamma"), 0.8f, 1e-6) << "a present value stays";
    EXPECT_EQ(inspector.callOverview()->frequencyLabels().front().first, 20);
}

TEST(QZCallsInspectorControllerTest, PictureOfFortyCalls)
{
    const double sr = 500000;
    std::vector<float> samples(size_t(sr * 4.2), 0.0f);
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < 40; ++i) {
        // Calls start every 0.1 s from 0.05 s, so the last begins at 3.95 s and fits into the 4.2
        // s of samples. addSweep takes seconds and Hz, makeCall ms and kHz, hence the factors of
        // 1000.
        const double start = 0.05 + i * 0.1;
        const double size = 3 + (i % 7) * 0.6;
        const double f0 = 70 + (i % 5) * 4, f1 = 42 + (i % 3) * 2;
        testsupport::addSweep(samples, sr, start, size / 1000, f0 * 1000, f1 * 1000, 0.4f);
        CallMeasurements c = makeCall(i + 1, start * 1000, size, f0, f1);
        c.identData = CallMeasurements::Values {{"FMod", float(f1 + 3)}};
        calls.push_back(std::move(c));
    }
    Inspector in(std::move(calls));
    in.source.soundModel().setSound(SoundContainer(std::move(samples), sr));
    in.inspector->resize(900, 640);
    in.inspector->show();
    in.inspector->setSelectedCall(5);
    in.inspector->callOverview()->setSelectedCall(5);
    in.inspector->callOverview()->highlightSelectedCall();
    // The sonagram is hidden at first, so the button is clicked, and the picture is taken only
    // once rendering has ended and queued events have run.
    in.inspector->callDetailView()->clickAt(in.inspector->callDetailView()->sonaButtonRect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!in.inspector->callDetailView()->isRenderingSonagram(), 20000);
    testsupport::processQueued();
    const QImage image = in.inspector->grab().toImage();
    inspecttest::saveScreenshot(image, "call-inspector.png");
    EXPECT_FALSE(in.inspector->callDetailView()->sonagramImage().isNull());
}

} // namespace
