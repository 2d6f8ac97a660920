// The sound document: selection, zoom, channel, normalisation, keys, calls, revert and closing.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/ZoomMath.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewScrollArea.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A controller with one shown document of `sound` whose window has been laid out.
struct Fixture {
    SoundDocController controller;
    // A plain pointer to a document handed out by the controller; the fixture never deletes it.
    SoundDocument* doc = nullptr;

    // Without a sound the document keeps the silence that newDocument() gives it. With one,
    // replacing the sound marks the document as edited, so the flag is cleared to start each test
    // from an unedited state.
    explicit Fixture(std::optional<SoundContainer> sound = std::nullopt)
    {
        doc = controller.newDocument();
        if (sound) {
            doc->replaceSound(std::move(*sound));
            doc->setEdited(false);
        }
        apptest::waitForLoad(*doc); // layout, then the controls 0.1 s later
        apptest::waitForStrips(*doc);
    }
    SoundWindowController& window() { return *doc->windowController(); }
};

// The channels lie one after the other, not interleaved: first all frames at amplitude 0.25, then
// all at 0.75, so a test can tell them apart by their peak. The container is made as mono to get a
// filled header, and the header gets its second channel before the doubled sample data is set.
// `frames` counts one channel.
SoundContainer stereo(int rate, int64_t frames)
{
    std::vector<float> samples = testsupport::sine(20000, rate, frames, 0.25f);
    const std::vector<float> second = testsupport::sine(40000, rate, frames, 0.75f);
    samples.insert(samples.end(), second.begin(), second.end());
    SoundContainer sound(std::vector<float>(size_t(frames)), rate);
    audioHeader h = sound.header();
    h.channelCount = 2;
    h.fileType = FileTypes::windows_wave;
    sound.setHeader(h);
    sound.setSoundData(std::move(samples));
    return sound;
}

// The call falls from 60 through 50 to 40, with the middle point at time 0.5. These give the three
// markers per call that the marker tests count and compare.
CallMeasurements call(int number, float startSample, float sizeSample)
{
    CallMeasurements::Values v {{QStringLiteral("Startsample"), startSample},
        {QStringLiteral("Sizesample"), sizeSample}, {QStringLiteral("SFreq"), 60.0f},
        {QStringLiteral("EFreq"), 40.0f}, {QStringLiteral("Time1"), 0.5f},
        {QStringLiteral("Freq1"), 50.0f}};
    return CallMeasurements(v, number, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

TEST(SoundDocument, NewDocumentIsHalfASecondOfSilenceAt500kHz)
{
    Fixture f;
    const SoundContainer* s = f.doc->mySoundContainer();
    ASSERT_NE(s, nullptr);
    // 250000 samples / 500000 Hz = 0.5 s.
    EXPECT_EQ(s->sampleCount(), 250000);
    EXPECT_EQ(s->header().samplerate, 500000);
    EXPECT_EQ(s->channelCount(), 1);
    EXPECT_FALSE(f.doc->isEdited());
    // The controls: a mono sound at 500 kHz.
    EXPECT_EQ(f.window().filetypeField()->text(), QStringLiteral("Nocturo raw"));
    EXPECT_EQ(f.window().samplerateSelector()->currentData().toInt(), 500000);
    EXPECT_TRUE(f.window().samplerateSelector()->isEnabled());
    EXPECT_TRUE(f.window().channelSelector()->isHidden());
    EXPECT_FALSE(f.window().delayControl()->isChecked());
    EXPECT_FALSE(f.window().delayControl()->isEnabled());
    // A width above 100 shows that the window has really been laid out. At zoom 1 the strip is as
    // wide as this base width.
    EXPECT_GT(f.doc->baseWidth(), 100.0);
    EXPECT_EQ(int(f.window().stripWidth()), int(f.doc->baseWidth()));
}

TEST(SoundDocument, ControlsOfAStereoAndATimeExpandedSound)
{
    Fixture f(stereo(384000, 3840));
    EXPECT_EQ(f.window().samplerateSelector()->currentText(), QStringLiteral("384000"));
    EXPECT_EQ(f.window().samplerateSelector()->currentData().toInt(), 384000);
    EXPECT_FALSE(f.window().samplerateSelector()->isEnabled());
    EXPECT_FALSE(f.window().channelSelector()->isHidden());

    // The new rate of 96000 comes with a time expansion of 10, and that is what ticks and enables
    // the delay control, which stays off and disabled for a new document.
    f.doc->changeSamplerate(96000, false);
    EXPECT_EQ(f.doc->mySoundContainer()->header().timeExpansion, 10);
    EXPECT_TRUE(f.doc->isEdited());
    EXPECT_TRUE(f.window().delayControl()->isChecked());
    EXPECT_TRUE(f.window().delayControl()->isEnabled());
}

TEST(SoundDocument, ZoomInOutAndAll)
{
    Fixture f;
    // The width depends on the window's layout, so the expected strip widths are taken relative to
    // it.
    const double base = f.doc->baseWidth();
    QSignalSpy selection(f.doc, &SoundDocument::callSelectionChanged);
    f.doc->zoomIn();
    f.doc->zoomIn();
    f.doc->zoomIn();
    // Each step doubles the factor: 1, 2, 4, 8. Zooming out halves it again.
    EXPECT_EQ(f.doc->zoomFactor(), 8.0);
    EXPECT_EQ(int(f.window().stripWidth()), int(base * 8));
    EXPECT_EQ(selection.count(), 0); // no selection, nothing to redraw

    f.doc->zoomOut();
    EXPECT_EQ(f.doc->zoomFactor(), 4.0);
    f.doc->zoomAll();
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
    EXPECT_EQ(int(f.window().stripWidth()), int(base));
    f.doc->zoomOut(); // at 1: a beep, nothing else
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
}

TEST(SoundDocument, ZoomStopsWhereTheStripWouldNoLongerBeDrawable)
{
    Fixture f;
    const double maxZoom = zoommath::maxZoomFactor(f.doc->baseWidth());
    // Forty doublings would give 2^40, far beyond the limit, so the later calls must leave the
    // factor where it stopped.
    for (int i = 0; i < 40; ++i)
        f.doc->zoomIn();
    EXPECT_EQ(f.doc->zoomFactor(), maxZoom);
    EXPECT_LE(f.doc->stripWidth(), zoommath::maxStripWidth);
    // Together with the line above this pins the limit down: the strip still fits, but one more
    // doubling would not.
    EXPECT_GT(f.doc->stripWidth() * 2, zoommath::maxStripWidth);
    EXPECT_EQ(int(f.window().stripWidth()), int(f.doc->stripWidth()));
}

TEST(SoundDocument, ZoomToSelection)
{
    struct Case {
        const char* name;
        double selectionFraction; // of the visible width
        // 0 stands for the largest zoom, which depends on the window's width and is worked out in
        // the loop.
        double expectedFactor; // relative to zoom 1; 0: the largest zoom
    };
    // The factor is a power of two at which the selection still fits the view: a tenth times 8
    // fills 0.8 of it, while times 16 would be 1.6. Half the view at factor 2 would fill it
    // completely, and there the zoom stays at 1.
    const Case cases[] = {
        {"a tenth of the visible width zooms by 8", 0.1, 8.0},
        {"half of it leaves the zoom", 0.5, 1.0},
        {"wider than the view leaves the zoom", 2.0, 1.0},
        {"a single sample stops at the largest zoom", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so that every zoom starts from 1.
        Fixture f;
        const double count = double(f.doc->mySoundContainer()->sampleCount());
        // The fraction 0 becomes one sample, not none, because an empty selection is refused. A
        // tenth gives 25000 of the 250000 samples.
        const int64_t size = c.selectionFraction > 0 ? int64_t(count * c.selectionFraction) : 1;
        f.doc->setSelectionStart(1000);
        f.doc->setSelectionSize(size);
        f.doc->zoomToSelection();
        const double expected
            = c.expectedFactor > 0 ? c.expectedFactor : zoommath::maxZoomFactor(f.doc->baseWidth());
        EXPECT_EQ(f.doc->zoomFactor(), expected);
    }
}

TEST(SoundDocument, ZoomToAnEmptySelectionIsRefused)
{
    Fixture f;
    // A start with size 0 is a set but empty selection, unlike the nullopt case further down. Both
    // zoomToSelection() and zoomAll(true) must leave the zoom alone.
    f.doc->setSelectionStart(5000);
    f.doc->setSelectionSize(0);
    f.doc->zoomToSelection();
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
    f.doc->zoomAll(/*toSelection*/ true);
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
    // Without a selection nothing happens either.
    f.doc->setSelectionStart(std::nullopt);
    f.doc->setSelectionSize(std::nullopt);
    f.doc->zoomToSelection();
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
}

TEST(SoundDocument, ZoomAllWithCtrlZoomsToTheSelection)
{
    Fixture f;
    // A selection that starts at 0 is a valid one; only its size decides whether there is
    // something to zoom to.
    f.doc->setSelectionStart(0);
    f.doc->setSelectionSize(25000); // a tenth of the sound and of the visible width
    f.doc->zoomAll(true);
    EXPECT_EQ(f.doc->zoomFactor(), 8.0);
}

TEST(SoundDocument, SelectionAndDeselect)
{
    Fixture f;
    QSignalSpy changed(f.doc, &SoundDocument::callSelectionChanged);
    f.doc->setSelectionStart(0);
    EXPECT_EQ(f.doc->insertMark(), 0); // a start of 0 leaves the mark
    f.doc->setSelectionStart(1500);
    EXPECT_EQ(f.doc->insertMark(), 1500);
    f.doc->setSelectionSize(400);
    // Each setter call sends one signal, including the one that set the start to 0.
    EXPECT_EQ(changed.count(), 3);

    changed.clear();
    f.doc->deselectAll();
    // Deselecting leaves 0 and 0, not nullopt, so code that asks for a selection must look at the
    // size too.
    EXPECT_EQ(f.doc->selectionStart(), 0);
    EXPECT_EQ(f.doc->selectionSize(), 0);
    EXPECT_FALSE(f.doc->selectedCall());
    EXPECT_EQ(changed.count(), 2);
    // Deselecting sets the start to 0, and a start of 0 does not move the mark.
    EXPECT_EQ(f.doc->insertMark(), 1500);
}

TEST(SoundDocument, DetailSonagramRefreshWaitsForTheLastSizeChange)
{
    // Set before the fixture so that the document finds it, and removed at the end because the
    // standard store is shared with the other tests.
    SettingsStore::standard().setValue(QStringLiteral("DetailSonaAutoCalc"), qlonglong(2));
    Fixture f;
    QSignalSpy refresh(f.doc, &SoundDocument::detailSonagramRefreshRequested);
    f.doc->setSelectionStart(100);
    // Every change of size starts the wait anew, so five changes from 100 to 500 end in a single
    // request that carries the last size.
    for (int i = 1; i <= 5; ++i)
        f.doc->setSelectionSize(i * 100);
    EXPECT_TRUE(f.doc->detailSonagramTimer().isActive());
    EXPECT_EQ(f.doc->detailSonagramTimer().interval(), 500);
    QCoreApplication::processEvents();
    // The timer's 500 ms have not passed yet, so handling the pending events must not bring a
    // request.
    EXPECT_EQ(refresh.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.doc->detailSonagramTimer().isActive(); }, 10000));
    // Handles what the timer may have left in the event queue before the signals are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_EQ(refresh.at(0).at(0).toLongLong(), 100);
    EXPECT_EQ(refresh.at(0).at(1).toLongLong(), 500);
    SettingsStore::standard().remove(QStringLiteral("DetailSonaAutoCalc"));
}

TEST(SoundDocument, ChannelSwitchShowsTheOtherChannel)
{
    Fixture f(stereo(500000, 5000));
    QSignalSpy channel(f.doc, &SoundDocument::activeChannelChanged);
    // The peak is read through the iterator that max_element returns, which must not be
    // dereferenced for empty data.
    ASSERT_FALSE(f.doc->waveData().empty());
    EXPECT_NEAR(
        *std::max_element(f.doc->waveData().begin(), f.doc->waveData().end()), 0.25f, 0.01f);

    // The spy is made before the click so that it can't miss the signal. The envelope is finished
    // later, and only then are the wave data compared.
    QSignalSpy envelope(f.doc, &SoundDocument::waveEnvelopeChanged);
    f.window().channelButton(1)->click();
    ASSERT_TRUE(envelope.wait(20000));
    EXPECT_EQ(f.doc->selectedChannel(), 1);
    EXPECT_EQ(f.doc->mySoundContainer()->activeChannel(), 1);
    EXPECT_EQ(channel.count(), 1);
    EXPECT_NEAR(
        *std::max_element(f.doc->waveData().begin(), f.doc->waveData().end()), 0.75f, 0.01f);
    // The other channel's samples are untouched.
    EXPECT_EQ(f.doc->mySoundContainer()->channelCount(), 2);

    // Valid channels are 0 and 1; an index past them is ignored and the selected channel stays.
    f.doc->setSelectedChannel(2); // no third channel
    EXPECT_EQ(f.doc->selectedChannel(), 1);
}

TEST(SoundDocument, NormalisationModes)
{
    std::vector<float> samples(250000, 0.0f);
    std::fill(
        samples.begin() + 200000, samples.end(), 0.5f); // silent at the start, loud at the end
    Fixture f(SoundContainer(samples, 500000));

    f.window().normalizePopup()->setCurrentIndex(2);
    // Mode 2 divides by the peak of the whole sound, here 0.5, mode 1 by the peak of the visible
    // part, and mode 0 leaves the divisor at 1. The chosen mode is also written to the settings.
    f.doc->updateNormalization(2);
    EXPECT_FLOAT_EQ(f.doc->maxNormalization(), 0.5f);
    EXPECT_EQ(SettingsStore::standard().intValue(QStringLiteral("NormalizedWave")), 2);

    // The visible part at zoom 8 from the start is silent: the divisor stays 1.
    for (int i = 0; i < 3; ++i)
        f.doc->zoomIn();
    // At zoom 8 an eighth of the sound is visible, about samples 0 to 31250, well before the loud
    // part at 200000. The peak there is 0, which can't serve as a divisor.
    f.window().overviewPanel()->waveScrollArea()->horizontalScrollBar()->setValue(0);
    f.doc->updateNormalization(1);
    EXPECT_FLOAT_EQ(f.doc->maxNormalization(), 1.0f);

    f.doc->updateNormalization(0);
    EXPECT_FLOAT_EQ(f.doc->maxNormalization(), 1.0f);
    SettingsStore::standard().setValue(QStringLiteral("NormalizedWave"), qlonglong(0));
}

TEST(SoundDocument, OpensWithTheStoredNormalisation)
{
    // The setting must be stored before the document is made, since the test is about what a
    // document takes over when it opens. It is put back to 0 at the end for the tests that follow.
    SettingsStore::standard().setValue(QStringLiteral("NormalizedWave"), qlonglong(2));
    std::vector<float> samples(250000, 0.0f);
    // One single sample makes the peak, so 0.4 shows that the whole sound was searched.
    samples[1000] = 0.4f;
    SoundDocController controller;
    SoundDocument* doc = controller.addDocument(SoundDocument::makeFromRecording(samples, 500000));
    apptest::waitForLoad(*doc); // layout, then the controls 0.1 s later
    apptest::waitForStrips(*doc);
    EXPECT_EQ(doc->windowController()->normalizePopup()->currentIndex(), 2);
    EXPECT_EQ(doc->useNormalization(), 2);
    EXPECT_FLOAT_EQ(doc->maxNormalization(), 0.4f);
    SettingsStore::standard().setValue(QStringLiteral("NormalizedWave"), qlonglong(0));
}

TEST(SoundDocument, KeyTableOfTheSoundWindow)
{
    Fixture f;
    // Keys go to whatever holds the keyboard focus of the shown window, as they do when the user
    // types.
    QWidget* focus = apptest::keyboardFocus(f.window());
    ASSERT_NE(focus, nullptr);
    QWidget& w = *focus;
    f.doc->setCallMeasures(
        std::vector<CallMeasurements> {call(1, 1000, 500), call(2, 5000, 600), call(3, 9000, 700)});
    // The markers are rebuilt by an explicit call after the calls are set: three calls with three
    // markers each give 9.
    f.doc->rebuildCallMarkers();
    ASSERT_EQ(f.doc->callSamplesArray()->size(), 9u);

    QTest::keyClick(&w, Qt::Key_Plus, Qt::NoModifier);
    EXPECT_EQ(f.doc->zoomFactor(), 2.0);
    QTest::keyClick(&w, Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
    QTest::keyClick(&w, Qt::Key_A, Qt::NoModifier); // letters change nothing
    EXPECT_EQ(f.doc->zoomFactor(), 1.0);
    EXPECT_FALSE(f.doc->selectedCall());

    QTest::keyClick(&w, Qt::Key_Tab);
    // The selected call is an index from 0, while the call numbers start at 1.
    EXPECT_EQ(f.doc->selectedCall(), 0);
    EXPECT_EQ(f.doc->selectionStart(), 1000);
    // The size follows 0.1 s after the first selection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.doc->selectionSize() == 500; }, 10000));
    EXPECT_EQ(f.doc->selectionSize(), 500);
    QTest::keyClick(&w, Qt::Key_Tab);
    QTest::keyClick(&w, Qt::Key_Tab);
    EXPECT_EQ(f.doc->selectedCall(), 2);
    QTest::keyClick(&w, Qt::Key_Tab); // wraps after the last
    EXPECT_EQ(f.doc->selectedCall(), 0);
    // Qt reports Shift+Tab as its own key, Backtab. From the first call it wraps round to the
    // last.
    QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.doc->selectedCall(), 2);
    // With a selection already present the size is there at once, without the delay of the first
    // one.
    EXPECT_EQ(f.doc->selectionSize(), 700);

    // Backspace deletes the selected call and selects the one before it.
    QTest::keyClick(&w, Qt::Key_Backspace);
    ASSERT_EQ(f.doc->callMeasures()->size(), 2u);
    EXPECT_EQ(f.doc->selectedCall(), 1);
    // The markers are rebuilt along with the deletion: two calls are left with three markers each.
    EXPECT_EQ(f.doc->callSamplesArray()->size(), 6u);
    // Delete works like Backspace: it removes the call at index 1 and selects index 0, which
    // leaves the call numbered 1.
    QTest::keyClick(&w, Qt::Key_Delete);
    EXPECT_EQ(f.doc->callMeasures()->size(), 1u);
    EXPECT_EQ(f.doc->selectedCall(), 0);
    EXPECT_EQ(f.doc->callMeasures()->front().callNumber, 1);
}

TEST(SoundDocument, CallKeysDoNothingWithoutCalls)
{
    Fixture f;
    // The keys go to the window itself here. With no calls the selection must stay unset, not
    // become 0.
    QTest::keyClick(&f.window(), Qt::Key_Tab);
    QTest::keyClick(&f.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(&f.window(), Qt::Key_Backspace);
    EXPECT_FALSE(f.doc->selectedCall());
    EXPECT_FALSE(f.doc->selectionStart());
}

TEST(SoundDocument, CallMarkersFollowTheCallNumbers)
{
    Fixture f;
    // Listed out of order; the markers ascend by call number.
    f.doc->setCallMeasures(std::vector<CallMeasurements> {call(2, 5000, 600), call(1, 1000, 500)});
    f.doc->rebuildCallMarkers();
    // The three markers are start, middle and end. The time of 0.5 is in milliseconds, and 500 kHz
    // gives 500 samples for each, so the middle of call 1 is 1000 + 250 = 1250 and its end 1000 +
    // 500 = 1500.
    const std::vector<double> expected {
        1000, 1000 + 0.5 * 500.0, 1500, 5000, 5000 + 0.5 * 500.0, 5600};
    EXPECT_EQ(*f.doc->callSamplesArray(), expected);
    EXPECT_EQ(*f.doc->callFreqsArray(), (std::vector<float> {60, 50, 40, 60, 50, 40}));
}

TEST(SoundDocument, ClosingAnEditedDocumentAsksAndCancelKeepsItOpen)
{
    SoundDocController controller;
    SoundDocument* doc = controller.newDocument();
    ASSERT_NE(doc, nullptr);
    apptest::waitForLoad(*doc);
    doc->setEdited(true);
    EXPECT_TRUE(doc->window()->isWindowModified());

    // The answer must be arranged before close(), which returns only once the question is
    // answered. The returned text is filled in when the box appears.
    auto asked = apptest::answerNextMessageBox(QMessageBox::Cancel);
    doc->window()->close();
    EXPECT_EQ(
        *asked, QStringLiteral("Do you want to save the changes made to the document “Untitled”?"));
    apptest::wait(20); // a cancelled close leaves the document: nothing closes on a later turn
    ASSERT_EQ(controller.documents().size(), 1);
    EXPECT_TRUE(doc->window()->isVisible());

    // Cancelling left the document edited, so the second close asks again. Discard lets it go, and
    // the controller drops it on a later turn of the event loop.
    auto again = apptest::answerNextMessageBox(QMessageBox::Discard);
    doc->window()->close();
    EXPECT_FALSE(again->isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.documents().isEmpty(); }, 10000));
}

TEST(SoundDocument, UneditedDocumentClosesWithoutAsking)
{
    SoundDocController controller;
    // The QPointer becomes null when the document deletes itself. No answer is arranged, because
    // no question may appear.
    QPointer<SoundDocument> doc = controller.newDocument();
    doc->window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.isNull(); }, 10000));
}

TEST(SoundDocument, RevertRestoresTheSamplesAndClearsTheEditedFlag)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/rev.wav");
    apptest::writeWave(path, 500000, 1, testsupport::sine(30000, 500000, 50000, 0.5f));
    SoundDocController controller;
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    ASSERT_NE(doc, nullptr) << error.toStdString();
    // A copy of what was read from the file, taken before the sound is replaced. Comparing with
    // this and not with the generated sine keeps the check independent of how the file stores
    // samples.
    const SoundContainer::Samples original = *doc->mySoundContainer()->soundData();

    SoundContainer edited = *doc->mySoundContainer();
    edited.setSoundData(SoundContainer::Samples(original.size(), 0.0f));
    doc->replaceSound(edited);
    // Set so that the test can see the revert clear this flag together with the edited one.
    doc->setCompressed(true);
    ASSERT_TRUE(doc->isEdited());

    EXPECT_TRUE(doc->revertToSaved());
    EXPECT_EQ(*doc->mySoundContainer()->soundData(), original);
    EXPECT_FALSE(doc->isEdited());
    EXPECT_FALSE(doc->compressed());

    // An unreadable file leaves the document as it is.
    doc->replaceSound(edited);
    apptest::writeBytes(path, QByteArray("garbage garbage garbage garbage"));
    EXPECT_FALSE(doc->revertToSaved());
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(doc->mySoundContainer()->soundData()->front(), 0.0f);
}

TEST(SoundDocument, ProgressSheetOnTheSoundWindow)
{
    Fixture f;
    // Held in a QPointer because the sheet deletes itself after close(), which the wait at the end
    // observes.
    QPointer<ProgressController> sheet
        = f.doc->showProgressSheet(QStringLiteral("Copying sound ..."));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(300, 50));
    EXPECT_EQ(sheet->message(), QStringLiteral("Copying sound ..."));
    EXPECT_EQ(sheet->parentWidget(), f.doc->window());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->progressIndicator()->maximum(), 0); // indeterminate
    sheet->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 10000));
}
