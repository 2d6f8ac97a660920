// Playback and recording reach the program through its menus: the Play item opens the player sheet
// on the document window with the range of the selection rule and follows the document's selection
// and channel; Window ▸ Recorder shows one recorder, whose recordings become new documents.
#include "app/DocumentActions.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "audio/AudioActions.h"
#include "audio/AudioManager.h"
#include "audio/DocumentSoundPlayer.h"
#include "audio/PlayerMarker.h"
#include "audio/QZAudioRecorder.h"
#include "audio/QZSoundPlayer.h"
#include "audio/SoundPlayerSession.h"
#include "sound/SettingsStore.h"

#include "LiveTestSupport.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sndfile.h>

namespace {

// Reports a successful start but never pulls samples, so the player counts as playing while its
// position does not advance by itself; the tests set the position by hand.
struct SilentOutput : AudioOutputPort {
    bool start() override { return true; }
    void stop() override {}
};

// Registers the commands with outputs and an input that open no device.
class AudioActions : public ::testing::Test {
protected:
    // The services must be registered before a test triggers a menu item or shows the recorder,
    // since those reach audio through them.
    void SetUp() override
    {
        // One device that only records, with a single rate given as a range whose two ends are
        // equal.
        devices.list = { { QStringLiteral("Ultrasound mic"), 11, QStringLiteral("mic"), true, false,
            { { 384000, 384000 } } } };
        devices.defaultInput = 11;
        manager = std::make_unique<AudioManager>(
            std::make_unique<livetest::FakeInput>(), livetest::countingOutputs(&outputs));
        // The functions below capture the fixture and are called later, when a player or recorder
        // is made, so they are usable only while the fixture lives.
        audioactions::AudioServices services;
        services.audioManager = [this]() -> AudioManager& { return *manager; };
        services.makeDeviceEnumerator = [this] {
            // Each caller gets its own copy of the device list; a later change to `devices`
            // reaches only enumerators made after it.
            return std::unique_ptr<AudioDeviceEnumerator>(new livetest::FakeEnumerator(devices));
        };
        services.playerOutputs = [](RenderSource&) {
            return std::unique_ptr<AudioOutputPort>(std::make_unique<SilentOutput>());
        };
        audioactions::registerAudioActions(std::move(services));
    }
    // The recorder goes before the manager: the services hand out a plain reference to the
    // manager, which would dangle in a recorder that outlived it.
    void TearDown() override
    {
        audioactions::releaseRecorder();
        manager.reset();
    }

    // Writes the samples to a float WAV file and opens it through the controller, as a user's file
    // would be. Returns null if the file cannot be created or the document does not open; a window
    // that fails to load in time is reported as a failure but the document is still returned.
    SoundDocument* openWave(const std::vector<float>& interleaved, int channels, int rate)
    {
        // The counter gives every file of a test its own name, so a second document does not
        // overwrite the first one's file.
        const QString path = dir.filePath(QStringLiteral("s%1.wav").arg(++files));
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        // Float samples come back exactly as written, which lets a test compare a played sample
        // with -0.2f for equality.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!f)
            return nullptr;
        // This call counts frames, not single values: 100000 interleaved values on 2 channels are
        // 50000 frames.
        sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size() / size_t(channels)));
        sf_close(f);
        QString error;
        SoundDocument* doc = controller.openDocument(path, &error);
        // Loading finishes in the event loop, so the wait must run events; a test that went on at
        // once could act on a window that is not ready.
        if (doc)
            EXPECT_TRUE(QTest::qWaitFor([doc] { return doc->isObserving(); }, 10000)) << "the window did not load";
        return doc;
    }

    // Left channel 0.1, right channel -0.2: the played samples tell the channel.
    SoundDocument* openTwoChannels()
    {
        // Constant levels mean any one sample identifies its channel, wherever the played range
        // starts.
        std::vector<float> interleaved;
        for (int i = 0; i < 50000; ++i) {
            interleaved.push_back(0.1f);
            interleaved.push_back(-0.2f);
        }
        return openWave(interleaved, 2, 500000);
    }

    // Null while no sheet is open, which the tests use to tell that a sheet has closed.
    static QZSoundPlayer* player(SoundDocument& doc) { return DocumentSoundPlayer::of(doc).session().soundPlayer(); }

    // The Play item of the document's menu, as the user chooses it; the sheet it shows, active.
    static QZSoundPlayer* playFromMenu(SoundDocument& doc)
    {
        // The menu is validated first so that the item's enabled state fits the document before it
        // is triggered.
        MainMenu* menu = doc.windowController()->mainMenu();
        menu->validate();
        QAction* play = menu->registeredAction(QStringLiteral("Play"));
        if (!play)
            return nullptr;
        play->trigger();
        QZSoundPlayer* sheet = player(doc);
        if (sheet) {
            // Key events sent later depend on keyboard focus, which a window has only once it is
            // active.
            sheet->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
        }
        return sheet;
    }
    static QWidget* focusOf(QWidget* window)
    {
        // The focus widget is one for the whole application. If it is null or belongs to another
        // window, the keys go to the window itself, so they still reach the sheet under test.
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == window ? focus : window;
    }

    // Members are destroyed in reverse order, so the directory with the sound files outlives the
    // controller and the documents opened from it.
    QTemporaryDir dir;
    int files = 0;
    SoundDocController controller;
    livetest::FakeEnumerator devices;
    // The manager's output factory keeps a pointer to this counter; being declared earlier, the
    // counter outlives the manager.
    int outputs = 0;
    std::unique_ptr<AudioManager> manager;
};

} // namespace

// The range the sheet plays for each kind of selection, then the marker line over the waveform
// strip, first with the whole sound in view and then zoomed in.
TEST_F(AudioActions, PlayItemOpensTheSheetOnTheDocumentWindowWithTheSelectionRule)
{
    SoundDocument* doc = openWave(testsupport::sine(40000, 500000, 100000, 0.25f), 1, 500000);
    ASSERT_NE(doc, nullptr);
    MainMenu* menu = doc->windowController()->mainMenu();
    menu->validate();
    QAction* play = menu->registeredAction(QStringLiteral("Play"));
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isEnabled()) << "no selection: the whole sound plays";

    struct Case {
        const char* name;
        std::optional<int64_t> start, size;
        int64_t playedStart, playedCount;
    };
    // A range counts as a selection only if its size is above 0. Start 0 with size 5000 is
    // therefore a real selection, while start 20000 with size 0 plays all 100000 samples.
    const Case cases[] = {
        { "no selection", std::nullopt, std::nullopt, 0, 100000 },
        { "a selection from sample 0 plays as a selection", 0, 5000, 0, 5000 },
        { "a selection inside", 20000, 30000, 20000, 30000 },
        { "a selection of size 0", 20000, 0, 0, 100000 },
    };
    // The test does not close the sheet between cases, so choosing Play again must also bring in
    // the new range.
    for (const Case& c : cases) {
        doc->setSelectionStart(c.start);
        doc->setSelectionSize(c.size);
        play->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return player(*doc) && player(*doc)->isVisible(); }, 10000)) << c.name;
        QZSoundPlayer* sheet = player(*doc);
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->parentWidget(), doc->window()) << c.name;
        EXPECT_TRUE(sheet->isVisible()) << c.name;
        EXPECT_EQ(sheet->startsample(), c.playedStart) << c.name;
        EXPECT_EQ(sheet->sampleCount(), c.playedCount) << c.name;
    }
    // The marker is a child of the strip, so its geometry is in the strip's own coordinates.
    PlayerMarker* marker = DocumentSoundPlayer::of(*doc).session().marker();
    ASSERT_NE(marker, nullptr);
    QWidget* strip = doc->window()->findChild<QZWaveOverview*>();
    EXPECT_EQ(marker->parentWidget(), strip);
    EXPECT_TRUE(marker->isVisible());
    // The marker follows the play position the document's view state holds.
    doc->viewState().setPlayPosition(50000);
    // Sample 50000 of 100000 lies at half the strip's width; the line is one pixel wide and as
    // high as the strip.
    EXPECT_EQ(marker->geometry(), QRect(strip->width() / 2, 0, 1, strip->height()));
    // Zoomed in, the line stands where the strip shows the played sample (the selection's left
    // edge here), not at the same fraction of the visible width.
    doc->setSelectionStart(60000);
    doc->setSelectionSize(4000);
    doc->zoomToSelection();
    SoundWindowController* wc = doc->windowController();
    // The zoom takes effect in the event loop. The selection's rectangle is optional, so this wait
    // also makes sure there is one before it is dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto r = wc->stripSelectionRect(SoundWindowController::Strip::Waveform);
        return r && r->width() > 20 && r->left() >= 0 && r->left() < strip->width();
    }, 5000));
    doc->viewState().setPlayPosition(60000);
    // The tolerance of 1.5 pixels leaves room for the two positions being rounded separately.
    EXPECT_NEAR(marker->x(), wc->stripSelectionRect(SoundWindowController::Strip::Waveform)->left(), 1.5);

    player(*doc)->closePlayer();
    // The sheet goes away only after events have run, and its marker must go with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player(*doc) == nullptr; }, 10000));
    EXPECT_EQ(DocumentSoundPlayer::of(*doc).session().marker(), nullptr);
}

// An open sheet reacts to the document: a moved selection stops playback, and another channel
// replaces the samples while the sheet and the length of its range stay.
TEST_F(AudioActions, SheetFollowsTheDocumentsSelectionAndChannel)
{
    SoundDocument* doc = openTwoChannels();
    ASSERT_NE(doc, nullptr);
    doc->setSelectionStart(1000);
    doc->setSelectionSize(20000);
    DocumentSoundPlayer::of(*doc).playSound();
    QZSoundPlayer* sheet = player(*doc);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->soundData(), nullptr);
    // 0.1 is the left channel's level, so the sheet starts on channel 0.
    EXPECT_FLOAT_EQ(sheet->soundData()->front(), 0.1f);

    sheet->play();
    ASSERT_TRUE(sheet->isPlaying());
    doc->setSelectionStart(2000);
    // Checked without running events in between: playback must have stopped by the time the setter
    // returns.
    EXPECT_FALSE(sheet->isPlaying()) << "a selection change stops playback";

    doc->setSelectedChannel(1);
    // The new channel's samples arrive later, and the data may be missing meanwhile, hence the
    // null check before the first sample is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->soundData() && sheet->soundData()->front() == -0.2f; }, 10000));
    ASSERT_EQ(player(*doc), sheet) << "the open sheet stays";
    ASSERT_NE(sheet->soundData(), nullptr);
    EXPECT_FLOAT_EQ(sheet->soundData()->front(), -0.2f) << "the sheet takes the channel shown";
    EXPECT_EQ(sheet->sampleCount(), 20000);
    sheet->closePlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player(*doc) == nullptr; }, 10000));

    // Without an open sheet a channel change opens nothing.
    doc->setSelectedChannel(0);
    QTest::qWait(20); // a wait for what must not happen
    EXPECT_EQ(player(*doc), nullptr);
}

TEST_F(AudioActions, HeterodyneTabTakesAShortSelectionAndTheSliderFollowsTheKeys)
{
    // One second of sound at 250 kHz, from which a range of 30 ms is selected.
    SoundDocument* doc = openWave(testsupport::sine(42000, 250000, 250000, 0.25f), 1, 250000);
    ASSERT_NE(doc, nullptr);
    doc->setSelectionStart(100000);
    doc->setSelectionSize(7500); // 30 ms
    QZSoundPlayer* sheet = playFromMenu(*doc);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());

    QTabBar* tabs = sheet->playerTabView()->tabBar();
    // A real click on the tab, so the mode changes along the same path as for a user, including
    // any alert the sheet would show.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(QZSoundPlayer::HeterodyneMode).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->activeMode() == QZSoundPlayer::HeterodyneMode; }, 10000));
    ASSERT_EQ(sheet->activeMode(), QZSoundPlayer::HeterodyneMode);
    EXPECT_TRUE(sheet->findChildren<QMessageBox*>().isEmpty()) << "no alert for a selection of 30 ms";
    ASSERT_NE(sheet->heterodyne(), nullptr);

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int change;
    };
    // Changes are relative to the frequency left by the case before: 500 + 2500 - 2000 - 500 ends
    // 500 Hz above where the keys began.
    const Case cases[] = {
        {Qt::Key_Up, Qt::NoModifier, 500},
        {Qt::Key_Up, Qt::ShiftModifier, 2500},
        {Qt::Key_PageDown, Qt::NoModifier, -2000},
        {Qt::Key_Down, Qt::NoModifier, -500},
    };
    for (const Case& c : cases) {
        const int before = sheet->osziFreq();
        // The focus is looked up again for each key, since a key press may move it.
        QTest::keyClick(focusOf(sheet), c.key, c.modifiers);
        EXPECT_EQ(sheet->osziFreq(), before + c.change) << c.key;
        EXPECT_EQ(sheet->hetFreqSlider()->value(), sheet->osziFreq()) << c.key;
        // Value and handle position are compared separately because a Qt slider without tracking
        // can hold a position that differs from its value.
        EXPECT_EQ(sheet->hetFreqSlider()->sliderPosition(), sheet->osziFreq()) << "the handle moves with " << c.key;
    }

    QTest::keyClick(focusOf(sheet), Qt::Key_Return); // the default button: Play
    EXPECT_TRUE(sheet->isPlaying());
    sheet->closePlayer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player(*doc) == nullptr; }, 10000));
}

// With automatic play on, a channel change in mid-playback must stop the sound, and the automatic
// start must not fire a second time.
TEST_F(AudioActions, ChannelChangeEndsPlaybackAndNeverStartsIt)
{
    // Set before the Play item is chosen, so that the setting is in place when the sheet opens.
    SettingsStore::standard().setValue(keyString(DefaultsKey::AudioPlayerAutoPlay), true);
    SoundDocument* doc = openTwoChannels();
    ASSERT_NE(doc, nullptr);
    QZSoundPlayer* sheet = playFromMenu(*doc);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isPlaying(); }, 10000)) << "automatic play 0.2 s after the Play item";

    // Playback must end inside this call; no events run before the next check.
    doc->setSelectedChannel(1);
    EXPECT_FALSE(sheet->isPlaying()) << "the mode is prepared again, which ends playback";
    // Twice the 0.2 s delay of automatic play, so a start wrongly scheduled by the channel change
    // would show by now.
    QTest::qWait(400); // past the automatic play's delay: a wait for what must not happen
    EXPECT_FALSE(sheet->isPlaying()) << "a channel change never starts playback";
    EXPECT_EQ(player(*doc), sheet);
    ASSERT_NE(sheet->soundData(), nullptr);
    EXPECT_FLOAT_EQ(sheet->soundData()->front(), -0.2f);
    sheet->closePlayer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player(*doc) == nullptr; }, 10000));
}

// The recorder is closed and shown again to see that one window is reused, then its signal is
// raised by hand to see what becomes of a recording.
TEST_F(AudioActions, RecorderIsOneWindowAndItsRecordingsBecomeDocuments)
{
    const auto& show = documentactions::appHandler(documentactions::AppCommand::ShowRecorder);
    ASSERT_TRUE(bool(show));
    show();
    QZAudioRecorder* first = audioactions::recorder();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Closing must only hide the window; the pointer is compared and used again after the next
    // show.
    first->close();
    show();
    EXPECT_EQ(audioactions::recorder(), first) << "every call shows the same window";
    EXPECT_TRUE(first->isVisible());
    // Counting the top-level windows also catches a second recorder that the accessor would not
    // return.
    int recorders = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        recorders += qobject_cast<QZAudioRecorder*>(w) != nullptr;
    EXPECT_EQ(recorders, 1);

    struct Case {
        const char* name;
        std::vector<float> samples;
        double rate;
        int documentsAfter;
    };
    // The expected count is the total of open documents, so the empty recording has to come first,
    // while there are still none.
    const Case cases[] = {
        { "an empty recording opens nothing", {}, 384000, 0 },
        { "a recording becomes an untitled document with a window",
            testsupport::sine(40000, 384000, 38400, 0.3f), 384000, 1 },
    };
    for (const Case& c : cases) {
        // Raised directly, so no input device or real recording is needed.
        emit first->recordingReady(c.samples, c.rate);
        if (c.documentsAfter == 0)
            QTest::qWait(50); // a wait for what must not happen
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return controller.documents().size() == c.documentsAfter; }, 10000));
        // Stops the test on a wrong count, as the code after the loop takes the first document of
        // the list.
        ASSERT_EQ(controller.documents().size(), c.documentsAfter) << c.name;
    }
    SoundDocument* recorded = controller.documents().front();
    ASSERT_NE(recorded->mySoundContainer(), nullptr);
    // 38400 samples at 384000 Hz are 0.1 s; both the length and the rate have to reach the new
    // document.
    EXPECT_EQ(recorded->mySoundContainer()->sampleCount(), 38400);
    EXPECT_EQ(recorded->mySoundContainer()->header().samplerate, 384000);
    // An untitled document has no path until it is saved.
    EXPECT_TRUE(recorded->filePath().isEmpty());
    ASSERT_NE(recorded->window(), nullptr);
    EXPECT_TRUE(recorded->window()->isVisible());
}
