// The calls of a sound window, driven as a user drives them: find the calls of a recording with
// known sweeps, see them in the strips and on the time axis, step through them, delete one, read
// its values, save the calls file and the measurement table, reopen, and notice another program's
// change of the calls file.
#include "AppTestSupport.h"

#include "app/CallInfoView.h"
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
#include "calls/CallsFile.h"
#include "framework/OverviewScrollArea.h"
#include "framework/ProgressController.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Positions in these tests are times in seconds multiplied by this rate: the onset at 0.3 s lies
// at sample 150000, and a sweep of 5 ms covers 2500 samples.
constexpr int kRate = 500000;
// Onsets of the sweeps (s): 80 → 40 kHz, 5 ms each.
constexpr double kOnsets[] = {0.1, 0.3, 0.5, 0.7};

// One second of quiet noise with the four sweeps added on top. The last sweep ends at 0.705 s, so
// each lies whole inside the recording.
std::vector<float> recordingWithSweeps()
{
    std::vector<float> samples = testsupport::noise(kRate, 0.003f, 11); // 1 s
    for (double onset : kOnsets)
        testsupport::addSweep(samples, kRate, onset, 0.005, 80000, 40000, 0.4f);
    return samples;
}

// Delivers the event at once, without the event queue, so that a test can check its effect on the
// next line. `pos` is in the widget's own coordinates. A MouseMove without buttons is a hover.
void sendMouse(QWidget* w, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The recording in a temporary directory, open in its own controller. `dir` is declared before the
// controller and so outlives it: the files are still there while the controller is destroyed.
// After a test has closed the document, `doc` must not be used until open() has set it again.
struct Recording {
    QTemporaryDir dir;
    QString path;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    // The wave has to be on disk before open() reads it. The checks stand in open() because a
    // gtest ASSERT needs a function returning void, which a constructor is not.
    Recording()
    {
        // The base name decides the names of the files saved beside it, night1.qzCalls and
        // night1.csv, which the tests look for.
        path = dir.filePath(QStringLiteral("night1.wav"));
        apptest::writeWave(path, kRate, 1, recordingWithSweeps());
        open();
    }
    // Also called again after a close, to read the same path with whatever calls file now lies
    // beside it. It returns once the sound and the strips are ready, so tests can draw and measure
    // without further waits.
    void open()
    {
        QString error;
        doc = controller.openDocument(path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        apptest::waitForLoad(*doc);
        apptest::waitForStrips(*doc);
    }
    SoundWindowController& window() { return *doc->windowController(); }
    QZTimeOverview& timeView() { return *window().timeOverview(); }
    // Runs the search to its end. The spy is connected before the search starts, and wait() turns
    // the event loop in which the result arrives. A search of more than 30 s fails the test.
    void findCalls()
    {
        QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(finished.wait(30000));
        apptest::processQueued(); // the queued redraws
    }
    // The x of the middle of call k's bar in the time strip's widget.
    QPointF barCentre(size_t k)
    {
        // The bars are kept in the coordinates of the whole strip, with y counted upwards, while
        // mouse events and grabbed images count from the widget's top left. So the scroll is
        // subtracted and y is flipped: a centre at x 300 with the strip scrolled by 100 is at 200
        // in the widget. The bars must have been drawn, and `k` must be one of them.
        const QRectF r = timeView().callRects().at(k);
        const double scroll = timeView().scrollArea()->scrollX();
        return QPointF(r.center().x() - scroll, timeView().height() - r.center().y());
    }
};

} // namespace

TEST(DocumentCalls, FindCallsShowsTheSheetAndMarksTheCalls)
{
    Recording r;
    // The spy is set up by hand here instead of using Recording::findCalls(), since the state
    // during the search has to be checked between its start and its end.
    QSignalSpy finished(r.doc, &SoundDocument::findCallsFinished);
    r.doc->findCalls();
    // The search runs in the background behind a sheet with its message.
    EXPECT_TRUE(r.doc->isFindingCalls());
    // Looked up before the event loop turns again, while the search cannot yet have reported its
    // end.
    auto* sheet = r.window().findChild<ProgressController*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->message(), QStringLiteral("Searching for calls ..."));
    ASSERT_TRUE(finished.wait(30000));
    apptest::processQueued();
    EXPECT_FALSE(r.doc->isFindingCalls());

    ASSERT_TRUE(r.doc->callMeasures().has_value());
    const auto& calls = *r.doc->callMeasures();
    // The sizes must agree before the loop uses `k` as an index into both the calls and the
    // onsets.
    ASSERT_EQ(calls.size(), std::size(kOnsets));
    for (size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(k);
        // The start may be 2 ms off, which is 1000 samples: the first call has to start between
        // samples 49000 and 51000.
        EXPECT_NEAR(calls[k].value(CallValue::Startsample), kOnsets[k] * kRate, 0.002 * kRate);
        EXPECT_EQ(calls[k].callNumber, int(k) + 1);
    }
    // Markers for the overview: every point lies within a call.
    ASSERT_TRUE(r.doc->callMarks());
    EXPECT_FALSE(r.doc->callMarks()->callSamplesArray.empty());
    for (float s : r.doc->callMarks()->callSamplesArray) {
        bool inside = false;
        // From 4 ms before the onset to 10 ms after it. For the first sweep these are samples
        // 48000 to 55000, with the sweep itself at 50000 to 52500.
        for (double onset : kOnsets)
            inside = inside || (s >= onset * kRate - 2000 && s <= onset * kRate + 5000);
        EXPECT_TRUE(inside) << s;
    }
    EXPECT_TRUE(r.doc->hasCalls());

    // Bars on the time axis, one per call, where the calls are; green.
    const QImage shot = r.timeView().grab().toImage();
    ASSERT_EQ(r.timeView().callRects().size(), calls.size());
    // The recording lasts one second and the frame shows all of it, so an onset in seconds is also
    // the fraction of the width at which its bar starts.
    const double W = r.timeView().frameWidth();
    for (size_t k = 0; k < calls.size(); ++k) {
        EXPECT_NEAR(r.timeView().callRects()[k].x(), W * kOnsets[k], 2.0);
        const QPointF c = r.barCentre(k);
        // The green of the bar has to exceed its red by more than 40 of 255, which tells it from a
        // grey or a red one without fixing the exact shade.
        const QColor colour = shot.pixelColor(int(c.x()), int(c.y()));
        EXPECT_GT(colour.green(), colour.red() + 40) << k;
    }
    // Drawing again does not make the list grow.
    for (int i = 0; i < 3; ++i) {
        r.timeView().grab();
        // The hover over the second bar goes through the same list of bars as the drawing does,
        // and leaves 1, the index counted from zero, as the call under the mouse.
        sendMouse(&r.timeView(), QEvent::MouseMove, r.barCentre(1), Qt::NoButton, Qt::NoButton);
    }
    EXPECT_EQ(r.timeView().callRects().size(), calls.size());
    EXPECT_EQ(r.window().timeAxisController()->mouseOnCall(), 1);
    // Nothing was written and the document was not edited.
    EXPECT_FALSE(QFile::exists(r.dir.filePath(QStringLiteral("night1.qzCalls"))));
    EXPECT_FALSE(r.doc->isEdited());
}

// With nothing selected the first Tab takes call 0, so four presses reach call 3, and the fifth
// wraps round. The keys go to the wave strip, as they do when the user has clicked in it.
TEST(DocumentCalls, TabStepsThroughTheCallsAndDeleteRemovesTheSelectedOne)
{
    Recording r;
    r.findCalls();
    ASSERT_EQ(r.doc->callMeasures()->size(), 4u);
    QWidget* strip = r.window().overviewPanel()->waveOverview();
    QTest::keyClick(strip, Qt::Key_Tab);
    EXPECT_EQ(r.doc->selectedCall(), 0);
    QTest::keyClick(strip, Qt::Key_Tab);
    QTest::keyClick(strip, Qt::Key_Tab);
    QTest::keyClick(strip, Qt::Key_Tab);
    EXPECT_EQ(r.doc->selectedCall(), 3);
    QTest::keyClick(strip, Qt::Key_Tab); // wraps to the first
    EXPECT_EQ(r.doc->selectedCall(), 0);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
    QTest::keyClick(strip, Qt::Key_Backtab, Qt::ShiftModifier); // and back to the last
    EXPECT_EQ(r.doc->selectedCall(), 3);
    QTest::keyClick(strip, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(r.doc->selectedCall(), 2);
    // Copied before the deletion, after which index 2 holds another call. The selection starts at
    // this value cut to a whole sample.
    const float third = (*r.doc->callMeasures())[2].value(CallValue::Startsample);
    EXPECT_EQ(r.doc->selectionStart(), int64_t(third));
    // The selected call's bar is red.
    const QPointF c = r.barCentre(2);
    // Grabs the strip afresh at each call, so that the wait below sees the bar once it has been
    // redrawn in its new colour.
    const auto red = [&] { return r.timeView().grab().toImage().pixelColor(int(c.x()), int(c.y())).red(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return red() > 200; }, 10000));
    EXPECT_GT(red(), 200);

    const size_t pointsBefore = r.doc->callMarks()->callSamplesArray.size();
    QTest::keyClick(strip, Qt::Key_Delete);
    ASSERT_EQ(r.doc->callMeasures()->size(), 3u);
    // Deleting by key moves the selection from call 2 to call 1, whereas deleteCall() called
    // directly leaves nothing selected, as DeleteCallClearsTheSelectionAndOnlyItsMarks expects.
    EXPECT_EQ(r.doc->selectedCall(), 1); // the previous call
    EXPECT_LT(r.doc->callMarks()->callSamplesArray.size(), pointsBefore);
    for (const CallMeasurements& call : *r.doc->callMeasures())
        EXPECT_NE(call.value(CallValue::Startsample), third);
    // The numbers stay as they were.
    EXPECT_EQ((*r.doc->callMeasures())[2].callNumber, 4);
}

TEST(DocumentCalls, ClickOnABarSelectsTheCallAndShowsItsValues)
{
    Recording r;
    r.findCalls();
    r.timeView().grab(); // draws the bars
    const QPointF c = r.barCentre(1);
    // The pointer reaches the bar before the button goes down, as with a real mouse; the move is
    // what sets the call under the mouse.
    sendMouse(&r.timeView(), QEvent::MouseMove, c, Qt::NoButton, Qt::NoButton);
    sendMouse(&r.timeView(), QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&r.timeView(), QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(r.doc->selectedCall(), 1);
    CallInfoView* info = r.window().callInfoView();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    const CallMeasurements& call = (*r.doc->callMeasures())[1];
    // The fields hold rounded text, hence the tolerance of 0.01. Text that is no number reads as
    // 0, which is also what a missing myoFreq or kneeFreq is compared as below.
    EXPECT_NEAR(info->startField()->text().toDouble(), call.value(CallValue::Start), 0.01);
    EXPECT_NEAR(info->durationField()->text().toDouble(), call.value(CallValue::Size), 0.01);
    EXPECT_NEAR(info->sFreqField()->text().toDouble(), call.value(CallValue::SFreq), 0.01);
    EXPECT_NEAR(info->eFreqField()->text().toDouble(), call.value(CallValue::EFreq), 0.01);
    EXPECT_NEAR(info->myoFrqField()->text().toDouble(), call.myoFreq.value_or(0), 0.01);
    EXPECT_NEAR(info->kneeFreqField()->text().toDouble(), call.kneeFreq.value_or(0), 0.01);
    // Start is in milliseconds, so the second sweep at 0.3 s gives 300, whereas Startsample gives
    // about 150000 for the same call.
    EXPECT_NEAR(call.value(CallValue::Start), 300.0, 2.0);

    // Stepping on refills the panel; closing it and stepping shows it again.
    info->closeView();
    // Tab goes on from call 1 to call 2, the call whose values the panel then has to show.
    QTest::keyClick(r.window().overviewPanel()->waveOverview(), Qt::Key_Tab);
    r.doc->updateCallInfoPanel(2, false);
    EXPECT_TRUE(info->isVisible());
    EXPECT_NEAR(info->startField()->text().toDouble(),
        (*r.doc->callMeasures())[2].value(CallValue::Start), 0.01);

    // Deselecting removes the panel a moment later.
    r.doc->setSelectedCall(std::nullopt);
    // The window gives up the panel later, not within the call above, so the test waits for it.
    // `info` must not be used from here on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.window().callInfoView() == nullptr; }, 10000));
}

TEST(DocumentCalls, SaveWritesTheCallsFileAndTableAndReopeningLoadsThem)
{
    Recording r;
    // A value left in the settings would decide which table is written; without it the default
    // applies, the table checked below.
    SettingsStore::standard().remove(QStringLiteral("Saveardilon2Measurements"));
    MainMenu* menu = r.window().mainMenu();
    // The menu's items are brought up to date by validate(), so it is called again after each
    // change of the document before isEnabled() is read.
    menu->validate();
    EXPECT_TRUE(menu->action(MainMenu::Command::FindCalls)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::SaveCalls)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::SaveMeasurements)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::SaveCallToWave)->isEnabled());
    r.findCalls();
    r.doc->setSelectionStart(1000);
    r.doc->setSelectionSize(500);
    menu->validate();
    EXPECT_TRUE(menu->action(MainMenu::Command::SaveCalls)->isEnabled());
    EXPECT_TRUE(menu->action(MainMenu::Command::SaveMeasurements)->isEnabled());
    EXPECT_TRUE(menu->action(MainMenu::Command::SaveCallToWave)->isEnabled());

    // Connected before the save, so that a reload wrongly caused by the document's own write would
    // be counted.
    QSignalSpy reloaded(r.doc, &SoundDocument::callsFileReloaded);
    menu->action(MainMenu::Command::SaveCalls)->trigger();
    menu->action(MainMenu::Command::SaveMeasurements)->trigger();
    EXPECT_FALSE(r.doc->hasUnsavedCalls()); // waits for the calls file written in the background
    const QString callsPath = r.dir.filePath(QStringLiteral("night1.qzCalls"));
    ASSERT_TRUE(QFile::exists(callsPath));
    const QString table = r.dir.filePath(QStringLiteral("night1.csv"));
    ASSERT_TRUE(QFile::exists(table));
    const QByteArray tableBytes = apptest::readBytes(table);
    // Five lines with four line ends: the last row has none after it.
    EXPECT_EQ(tableBytes.count('\n'), 4); // header and four rows
    const auto stored = callsfile::read(callsPath);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->calls.size(), 4u);
    // The document's own write is not taken for another program's change.
    apptest::wait(400); // a wait for what must not happen
    EXPECT_EQ(reloaded.count(), 0);

    // A copy, because the document and its list go with the close on the next line.
    const std::vector<CallMeasurements> found = *r.doc->callMeasures();
    apptest::closeAndWait(r.doc);
    r.open(); // it waits for the calls file, read 0.1 s after the window
    ASSERT_TRUE(r.doc->callMeasures().has_value());
    ASSERT_EQ(r.doc->callMeasures()->size(), found.size());
    for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_FLOAT_EQ((*r.doc->callMeasures())[k].value(CallValue::Startsample),
            found[k].value(CallValue::Startsample));
        EXPECT_EQ((*r.doc->callMeasures())[k].callNumber, found[k].callNumber);
    }
    // The calls file brings back the marks for the overview too, not just the list of calls.
    EXPECT_TRUE(r.doc->callMarks());
}

TEST(DocumentCalls, ACallsFileChangedByAnotherProgramIsNoticed)
{
    Recording r;
    r.findCalls();
    // True means that the save was accepted; the file itself is complete only after the next line.
    ASSERT_TRUE(r.doc->saveqzCalls());
    EXPECT_FALSE(r.doc->hasUnsavedCalls()); // waits for the calls file written in the background
    // The file watcher's notice of that write, which is not a change by another program, passes
    // before the change below is watched for.
    apptest::wait(300);
    QSignalSpy reloaded(r.doc, &SoundDocument::callsFileReloaded);
    // Another program keeps only the first two calls.
    std::vector<CallMeasurements> two(
        r.doc->callMeasures()->begin(), r.doc->callMeasures()->begin() + 2);
    // Written straight to the path of the document's own calls file, past the document, which can
    // learn of it only from the file system.
    ASSERT_TRUE(callsfile::write(r.dir.filePath(QStringLiteral("night1.qzCalls")), two));
    ASSERT_TRUE(reloaded.wait(20000));
    ASSERT_TRUE(r.doc->callMeasures().has_value());
    // The calls from the file replace the four in memory instead of being added to them.
    EXPECT_EQ(r.doc->callMeasures()->size(), 2u);
}

// The finished signal has to come even when nothing is found. The results are then absent
// altogether, not present and empty.
TEST(DocumentCalls, FindingNothingLeavesNoCalls)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quiet.wav"));
    // Half a second of noise without a sweep. Recording cannot serve here, since its wave always
    // has four.
    apptest::writeWave(path, kRate, 1, testsupport::noise(kRate / 2, 0.002f, 4));
    SoundDocController controller;
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    ASSERT_NE(doc, nullptr);
    apptest::waitForLoad(*doc);
    QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
    doc->findCalls();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(doc->callMeasures().has_value());
    EXPECT_FALSE(doc->callSamplesArray().has_value());
    EXPECT_FALSE(doc->hasCalls());
}

// An excerpt is one channel cut around the selection, with margins given in real time. The cases
// vary the rate, the time expansion and the active channel, each of which changes what is
// expected.
TEST(DocumentCalls, ExcerptTakesTheRateTimeExpansionAndActiveChannel)
{
    struct Case {
        const char* name;
        int rate;
        int activeChannel;
    };
    const Case cases[] = {{"500 kHz left", 500000, 0}, {"384 kHz right", 384000, 1},
        {"time-expanded 50 kHz", 50000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t frames = 200000;
        // The channels lie one after the other, not interleaved: 200000 left samples, then 200000
        // right ones. Each channel is constant, so a single sample of the excerpt tells which one
        // it came from.
        std::vector<float> planar(size_t(frames * 2));
        for (int64_t i = 0; i < frames; ++i) {
            planar[size_t(i)] = 0.25f; // left
            planar[size_t(frames + i)] = -0.5f; // right
        }
        // Made with one silent channel first; the header then announces two channels before the
        // data of twice the length is set.
        SoundContainer sound(std::vector<float>(size_t(frames)), c.rate);
        audioHeader h = sound.header();
        h.channelCount = 2;
        h.samplerate = c.rate;
        h.timeExpansion = timeExpansionForRate(c.rate);
        sound.setHeader(h);
        sound.setSoundData(std::move(planar));
        sound.setActiveChannel(c.activeChannel);
        SoundDocController controller;
        // The document is opened on a single sample and gets the sound of the case through
        // replaceSound(), so no file is needed.
        SoundDocument* doc
            = controller.addDocument(SoundDocument::makeFromRecording({0.0f}, 500000));
        doc->replaceSound(sound);
        doc->setSelectionStart(50000);
        doc->setSelectionSize(1000);
        const auto excerpt = doc->callExcerpt();
        ASSERT_TRUE(excerpt);
        EXPECT_EQ(excerpt->header().samplerate, c.rate);
        EXPECT_EQ(excerpt->header().timeExpansion, h.timeExpansion);
        EXPECT_EQ(excerpt->channelCount(), 1);
        // 10 ms before and 40 ms after the selection, in real time.
        const int64_t perMs = int64_t(c.rate) * h.timeExpansion / 1000;
        // Both margins end at the limits of the sound, with 50000 samples before the selection and
        // 149000 after it. At 500 samples per ms they are 5000 and 20000, so the excerpt has 26000
        // samples.
        const int64_t before = std::min<int64_t>(10 * perMs, 50000);
        const int64_t after = std::min<int64_t>(40 * perMs, frames - 51000);
        EXPECT_EQ(excerpt->sampleCount(), before + 1000 + after);
        EXPECT_FLOAT_EQ(excerpt->channel(0)[0], c.activeChannel == 0 ? 0.25f : -0.5f);
        doc->setSelectedCall(std::nullopt);
        EXPECT_TRUE(doc->suggestedCallWaveName().endsWith(QStringLiteral(".wav")));
        doc->close();
    }
}

// The interval is a tenth of the visible time, which is the frame width divided by the points per
// millisecond: 1000 / 0.5 = 2000 ms gives 200.
TEST(TimeAxis, TickIntervalsAndLabels)
{
    // 2 s visible at 0.5 points per ms in a 1000-point frame: 200 ms.
    EXPECT_EQ(QZTimeAxisViewController::tickInterval(1000, 0.5), 200.0);
    // 3 s shown whole: 300 ms.
    EXPECT_EQ(QZTimeAxisViewController::tickInterval(1000, 1000.0 / 3000.0), 300.0);
    // Just 1 ms is visible here. A tenth of it would be 0.1 ms, but the interval does not go below
    // 5.
    EXPECT_EQ(QZTimeAxisViewController::tickInterval(1000, 1000.0), 5.0);
    struct Label {
        double ms, duration, interval;
        const char* text;
    };
    // The duration picks the form: milliseconds for 3 s, seconds for 5.67 s and 10 s, minutes and
    // seconds for 2 and 10 minutes. The interval picks the decimals, as many as are needed to tell
    // neighbouring ticks apart: near 9:59, a step of 5 ms needs three, 10 ms two and 100 ms one.
    const Label labels[] = {{0, 3000, 300, "0.0"}, {300, 3000, 300, "300.0"},
        {2000, 10000, 1000, "2 s"}, {65000, 120000, 10000, "1:05"}, {0, 120000, 10000, "0:00"},
        {1140, 5670, 570, "1.14 s"}, {599995, 600000, 5, "9:59.995"},
        {599990, 600000, 10, "9:59.99"}, {59900, 600000, 100, "0:59.9"}};
    for (const Label& l : labels)
        EXPECT_EQ(QZTimeAxisViewController::timeLabel(l.ms, l.duration, l.interval),
            QString::fromUtf8(l.text));

    // Every major label of a view reads differently: a 5.67 s file shown whole, a 10-minute file
    // shown whole and zoomed 1024 times at its end.
    struct View {
        double duration, visibleMs, from;
    };
    const View views[] = {{5670, 5670, 0}, {600000, 600000, 0}, {600000, 586, 599000}};
    for (const View& v : views) {
        SCOPED_TRACE(v.duration);
        const double I = QZTimeAxisViewController::tickInterval(1000, 1000 / v.visibleMs);
        QStringList seen;
        // Starts at the first multiple of the interval that is not before the view: from 1000 with
        // an interval of 300 it is ceil(3.33) * 300 = 1200. It stops at the end of the view or of
        // the sound, whichever comes first.
        for (double t = std::ceil(v.from / I) * I; t < v.duration && t <= v.from + v.visibleMs;
             t += I) {
            const QString text = QZTimeAxisViewController::timeLabel(t, v.duration, I);
            EXPECT_FALSE(seen.contains(text)) << text.toStdString();
            seen.append(text);
        }
        // Without this a view that yields no ticks would pass, having no labels to repeat.
        EXPECT_GE(seen.size(), 5);
    }
}

TEST(DocumentCalls, IgnoredCallsFilesOpenWithoutCallsAndTheLoadCommandReadsThem)
{
    Recording r;
    r.findCalls();
    ASSERT_TRUE(r.doc->saveqzCalls());
    apptest::closeAndWait(r.doc);
    // Set while no document is open, so that the next opening finds it. The store is shared by the
    // tests, so the key is removed again at the end.
    SettingsStore::standard().setValue(QStringLiteral("MainSonaCallsIgnored"), true);
    r.open();
    // The calls file lies beside the sound with four calls; only the setting keeps them out.
    EXPECT_FALSE(r.doc->callMeasures().has_value());
    // A disabled action ignores trigger(), so the menu is brought up to date for the newly opened
    // document first.
    r.window().mainMenu()->validate();
    r.window().mainMenu()->action(MainMenu::Command::LoadCalls)->trigger();
    // Read behind its sheet: the calls come once it has gone.
    ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isReadingCallsFile(); }, 10000));
    ASSERT_TRUE(r.doc->callMeasures().has_value());
    EXPECT_EQ(r.doc->callMeasures()->size(), 4u);
    SettingsStore::standard().remove(QStringLiteral("MainSonaCallsIgnored"));
}

TEST(DocumentCalls, DeleteCallClearsTheSelectionAndOnlyItsMarks)
{
    Recording r;
    r.findCalls();
    // The marks and the call are copied, because deleteCall() changes the lists they come from.
    const auto marks = *r.doc->callSamplesArray();
    const CallMeasurements second = (*r.doc->callMeasures())[1];
    const float start = second.value(CallValue::Startsample);
    const float end = start + second.value(CallValue::Sizesample);
    r.doc->setSelectedCall(1);
    r.doc->deleteCall(1);
    EXPECT_EQ(r.doc->callMeasures()->size(), 3u);
    EXPECT_FALSE(r.doc->selectedCall());
    EXPECT_FALSE(r.doc->selectionStart());
    EXPECT_FALSE(r.doc->selectionSize());
    std::vector<double> expected;
    // Marks on either edge of the call count as its own and go with it; the others keep their
    // values and their order, so the lists can be compared exactly.
    for (double v : marks)
        if (v < start || v > end)
            expected.push_back(v);
    EXPECT_EQ(*r.doc->callSamplesArray(), expected);
    EXPECT_EQ(r.doc->callMarks()->callSamplesArray, expected);
    // The call type lookup follows: nothing under the deleted call any more.
    EXPECT_FALSE(r.doc->callTypeAtSample(int64_t(start) + 10).has_value());
}

TEST(DocumentCalls, TheTimeStripFollowsScrollingAndMovesEveryCursorLine)
{
    Recording r;
    // Zoomed out, the strips would fit the window and there would be nothing to scroll.
    for (int i = 0; i < 3; ++i)
        r.doc->zoomIn();
    SoundOverviewPanel* panel = r.window().overviewPanel();
    EXPECT_EQ(r.timeView().frameWidth(), panel->stripWidth());
    panel->waveScrollArea()->scrollToPoint(QPointF(1234, 0));
    QCoreApplication::processEvents();
    // Compared with where the wave strip really is, not with 1234, since a scroll area may stop
    // short of the point asked for.
    EXPECT_NEAR(r.timeView().scrollArea()->scrollX(), panel->waveScrollArea()->scrollX(), 1.0);

    const QPointF p(200, 10);
    sendMouse(&r.timeView(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    // The list's type is spelled out because the three pointers are of different classes, and a
    // bare braced list gives the loop no common type.
    for (QZProtoView* view : std::initializer_list<QZProtoView*> {
             panel->waveOverview(), panel->sonaOverview(), &r.timeView()}) {
        ASSERT_TRUE(view->cursorLine()) << view->metaObject()->className();
        // The line is placed in the coordinates of the scrolled strip, so the widget's point is
        // converted with viewPoint() before the two are compared.
        EXPECT_NEAR(view->cursorLine()->frame().x(), r.timeView().viewPoint(p).x(), 1.0);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&r.timeView(), &leave);
    for (QZProtoView* view : std::initializer_list<QZProtoView*> {
             panel->waveOverview(), panel->sonaOverview(), &r.timeView()})
        EXPECT_FALSE(view->cursorLine());
    // Without bars the hover changes nothing.
    r.window().timeAxisController()->setMouseOnCall(2);
    sendMouse(&r.timeView(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(r.window().timeAxisController()->mouseOnCall(), 2);
}

TEST(DocumentCalls, SpeciesLabelsThatWouldCrowdAreMadeButNotShown)
{
    Recording r;
    r.findCalls();
    // A copy to edit; the document sees the changes only through setCallMeasures(), and the marks
    // and labels follow with rebuildCallMarkers() and the redraw.
    auto calls = *r.doc->callMeasures();
    calls[0].species = QStringLiteral("Ppip");
    calls[0].speciesProb = 0.87f;
    calls[1].species = QStringLiteral("Nnoc");
    calls[1].speciesProb = 0.5f;
    // The second call right after the first: its label would overlap.
    calls[1].callData[QStringLiteral("Startsample")] = calls[0].value(CallValue::Startsample) + 50;
    r.doc->setCallMeasures(calls);
    r.doc->rebuildCallMarkers();
    apptest::processQueued();
    r.timeView().grab();
    const auto& labels = r.window().timeAxisController()->labelLayers();
    // Two of the four calls have a species, and those alone get a label. The number in it is the
    // probability in per cent: 0.87 becomes 87.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, QStringLiteral("Ppip 87"));
    EXPECT_TRUE(labels[0].shown);
    EXPECT_EQ(labels[1].text, QStringLiteral("Nnoc 50"));
    EXPECT_FALSE(labels[1].shown);
}
