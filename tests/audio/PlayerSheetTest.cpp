/*
 * Drives the player sheet in its three modes, time expansion (0), heterodyne (1) and real time
 * (2), and the session that opens the sheet with its marker, without an audio device. A test
 * stores the mode in the settings, opens a sheet through the fixture or directly, and reads back
 * state, alerts and position signals. The fake outputs pull no audio, so played time moves only
 * when a test calls render() itself; in the two file modes it then calls the metering tick too.
 * Button titles and closing go through the event loop, which has to turn before they are checked.
 */
#include "app/core/SoundViewState.h"
#include "audio/PlayerMarker.h"
#include "audio/QZSoundPlayer.h"
#include "audio/SoundPlayerSession.h"
#include "audio/core/BufferPlayer.h"
#include "audio/core/HeterodyneEngine.h"
#include "sound/SettingsStore.h"

#include "support/TestSupport.h"

#include <QMessageBox>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sndfile.h>

namespace {

// An output that opens no device; `fail` makes it behave as a machine without one.
struct FakeOutput : AudioOutputPort {
    bool fail = false;
    bool start() override { return !fail; }
    void stop() override {}
};

// `fail` is copied into each output, so it is fixed for the life of the factory. The render source
// is ignored, which leaves render() to the tests.
AudioOutputFactory fakeOutputs(bool fail = false)
{
    return [fail](RenderSource&) {
        auto output = std::make_unique<FakeOutput>();
        output->fail = fail;
        return std::unique_ptr<AudioOutputPort>(std::move(output));
    };
}

// `samples` holds the channels one after the other, not interleaved, and sampleCount is the length
// of one channel: 40000 floats in 2 channels give 20000.
PlayerSound soundOf(std::vector<float> samples, int rate, const QString& path = {}, int channels = 1)
{
    PlayerSound s;
    // Counted before the move below empties `samples`.
    s.sampleCount = int64_t(samples.size()) / channels;
    s.channelCount = channels;
    s.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    s.sampleRate = rate;
    s.filePath = path;
    return s;
}

// Collects the informative text of each alert and checks the title on the way. The handler keeps a
// pointer to this object, so it has to outlive the player that holds the handler.
struct Alerts {
    QStringList informative;
    QZSoundPlayer::AlertHandler handler()
    {
        return [this](const QString& message, const QString& info) {
            EXPECT_EQ(message, QStringLiteral("Error initializing audio player"));
            informative << info;
        };
    }
};

// GoogleTest builds a new fixture for each test, so each one starts with an empty settings file in
// its own directory. Settings have to be stored before makePlayer(), since the sheet takes its
// mode and values from them when it is opened.
class PlayerSheetTest : public ::testing::Test {
protected:
    void SetUp() override { store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("s.plist"))); }

    std::unique_ptr<QZSoundPlayer> makePlayer(const PlayerSound& sound, int64_t start, int64_t count,
                                              bool failOutput = false)
    {
        auto player = std::make_unique<QZSoundPlayer>(*store, nullptr, fakeOutputs(failOutput));
        // Set before the range and before show(), so that alerts raised while the sheet opens are
        // recorded and no message box appears.
        player->setAlertHandler(alerts.handler());
        if (count > 0) { // a count of 0: a sheet that never took a range
            EXPECT_TRUE(player->setSelection(sound, start, count));
        }
        player->show();
        // Runs what opening the sheet has posted, so a test sees the finished sheet and its
        // opening alerts.
        QCoreApplication::processEvents();
        return player;
    }

    // Declared ahead of `store`, so the directory is removed only after the store that uses a file
    // in it is gone.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    Alerts alerts;
};

class RealTimePlayback : public PlayerSheetTest {};

// Writes a mono float WAV file. The ASSERT leaves only this helper, not the calling test, so after
// a failure the caller carries on without a file.
void writeWave(const QString& path, const std::vector<float>& samples, int rate)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
}

} // namespace

TEST_F(PlayerSheetTest, FirstUseWithNoSettings)
{
    auto player = makePlayer(soundOf(testsupport::sine(40000, 500000, 50000), 500000), 0, 50000);
    EXPECT_EQ(player->activeMode(), QZSoundPlayer::TimeExpansionMode);
    EXPECT_EQ(player->playerTabView()->currentIndex(), 0);
    EXPECT_EQ(player->osziFreq(), 10000);
    EXPECT_EQ(store->defaultsInt(DefaultsKey::HeterodyneFreq), 10000);
    EXPECT_FALSE(player->loop());
    EXPECT_EQ(player->bandWidth(), 3000);
    ASSERT_NE(player->delayPlayer(), nullptr);
    EXPECT_TRUE(QFile::exists(player->temporaryFilePath()));
    EXPECT_TRUE(alerts.informative.isEmpty());
}

// Text where a number or a flag is expected counts as no setting, so the defaults apply: mode 0,
// 10000 Hz, no loop.
TEST_F(PlayerSheetTest, StoredSettingsOfTheWrongTypeReadAsAbsent)
{
    store->setValue(QStringLiteral("HeterodyneFreq"), QStringLiteral("loud"));
    store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), QStringLiteral("x"));
    store->setValue(QStringLiteral("LoopAudioPlayer"), QStringLiteral("yes"));
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 0, 20000);
    EXPECT_EQ(player->activeMode(), 0);
    EXPECT_EQ(player->osziFreq(), 10000);
    EXPECT_FALSE(player->loop());

    // A number out of range is handled differently from a wrong type: it is limited to 100000 and
    // does not fall back to the default 10000.
    store->setValue(QStringLiteral("HeterodyneFreq"), 150000);
    auto second = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 0, 20000);
    EXPECT_EQ(second->osziFreq(), 100000);
    EXPECT_EQ(second->hetFreqSlider()->value(), 100000);
}

TEST_F(PlayerSheetTest, KeysTuneTheOscillatorAndVolume)
{
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 0, 20000);
    struct Case {
        int start;
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Plain arrows step by 500 Hz and Shift makes it 2500, as 20000 to 17500 shows. The other rows
    // hit the limits 10000 and 100000: 99000 + 2500 would be 101500 and stops at 100000.
    const Case cases[] = {
        {99000, Qt::Key_Up, Qt::ShiftModifier, 100000},
        {20000, Qt::Key_Up, Qt::NoModifier, 20500},
        {20000, Qt::Key_Down, Qt::ShiftModifier, 17500},
        {10500, Qt::Key_PageDown, Qt::NoModifier, 10000},
        {99000, Qt::Key_PageUp, Qt::NoModifier, 100000},
    };
    for (const Case& c : cases) {
        player->setOsziFreq(c.start);
        QTest::keyClick(player->hetFreqSlider(), Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(player->osziFreq(), c.expected) << c.start << " key " << c.key;
    }
    // Right arrow: the file players' volume rises by 0.2; the heterodyne pre-gain by 5 dB.
    const int before = player->volumeControl()->value();
    // Sent to the sheet, not to the slider as above, because the slider uses arrow keys itself.
    QTest::keyClick(player.get(), Qt::Key_Right);
    EXPECT_EQ(player->volumeControl()->value(), before + 20);
    EXPECT_FLOAT_EQ(player->delayPlayer()->volume(), float(before + 20) / 100.0f);
}

TEST_F(PlayerSheetTest, KeyPClosesTheSheetATenthOfASecondLater)
{
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 0, 20000);
    // Copied now, because the player is gone by the time the file is looked for.
    const QString temporary = player->temporaryFilePath();
    QSignalSpy closed(player.get(), &QZSoundPlayer::playerClosed);
    QTest::keyClick(player.get(), Qt::Key_P);
    QTest::keyClick(player.get(), Qt::Key_P); // a second close within the 0.1 s
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(closed.wait(10000));
    QTest::qWait(150); // no second close follows: a wait for what must not happen
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(player->isVisible());
    player.reset();
    EXPECT_FALSE(QFile::exists(temporary)) << "the time-expansion file goes with the player";
}

TEST_F(PlayerSheetTest, SelectionChangeWhilePlayingStops)
{
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 0, 20000);
    player->play();
    // The title is changed by a posted call, so the event loop has to turn before it is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->playButtonTitle(), QStringLiteral("Pause"));
    player->updatePlayer(); // what "CallSelectionChanged" runs
    QCoreApplication::processEvents();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->playButtonTitle(), QStringLiteral("Play"));
    EXPECT_NE(player->delayPlayer(), nullptr);
}

TEST_F(PlayerSheetTest, RangesThatAreNotTaken)
{
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 100, 5000);
    const PlayerSound sound = soundOf(std::vector<float>(20000, 0.1f), 500000);
    struct Case {
        int64_t start;
        int64_t count;
    };
    // In order: a negative start; an empty range; an end one past the 20000 samples; a count that
    // would shrink to 1 if cut to 32 bits; and a start whose sum with the count overflows 64 bits,
    // so that a plain start + count check could be passed by a negative result. A refused range
    // leaves the earlier one, 100+5000, in place.
    const Case refused[] = {{-1, 10}, {0, 0}, {19990, 11}, {0, (int64_t(1) << 32) + 1}, {INT64_MAX, 2}};
    for (const Case& c : refused) {
        EXPECT_FALSE(player->setSelection(sound, c.start, c.count)) << c.start << "+" << c.count;
        EXPECT_EQ(player->startsample(), 100);
        EXPECT_EQ(player->sampleCount(), 5000);
    }
}

TEST_F(PlayerSheetTest, RangeComesFromTheActiveChannel)
{
    // The first 20000 floats are channel 0 and silent, the next 20000 are channel 1 at 0.7. With
    // channel 1 active, a range from sample 10 begins at float 20010, so reading the wrong channel
    // would give 0.
    std::vector<float> stereo(2 * 20000, 0.0f);
    std::fill(stereo.begin() + 20000, stereo.end(), 0.7f);
    PlayerSound sound = soundOf(stereo, 500000, {}, 2);
    sound.activeChannel = 1;
    auto player = makePlayer(sound, 10, 15000);
    ASSERT_NE(player->soundData(), nullptr);
    EXPECT_FLOAT_EQ(player->soundData()->front(), 0.7f);
    EXPECT_EQ(player->soundData()->size(), 15000u);
}

TEST_F(PlayerSheetTest, HeterodyneSetUpFailures)
{
    struct Case {
        int64_t count;
        bool failOutput;
        int rate;
        QString text;
    };
    const QString tooFew = QStringLiteral(
        "Too few samples for heterodyne player. Select a larger piece of sound and try again.");
    const QString generic = QStringLiteral("An error occured when initializing the audio player. Please try again.");
    // A count of 0 makes makePlayer() skip setSelection(), so the sheet has no range at all and
    // gets its own text. A missing output and a rate of 0 share the general one.
    const Case cases[] = {
        {0, false, 500000, tooFew},
        {10000, true, 500000, generic}, // no output device
        {20000, false, 0, generic},
    };
    for (const Case& c : cases) {
        store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), 1);
        alerts.informative.clear();
        auto player = makePlayer(soundOf(std::vector<float>(size_t(c.count), 0.1f), c.rate), 0, c.count, c.failOutput);
        ASSERT_FALSE(alerts.informative.isEmpty()) << c.count;
        EXPECT_EQ(alerts.informative.last(), c.text);
        player->play(); // nothing built: nothing happens
        EXPECT_FALSE(player->isPlaying());
    }
    // Short ranges play: 30 ms at 250 kHz, one sample.
    for (const int64_t count : {int64_t(7500), int64_t(1)}) {
        store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), 1);
        alerts.informative.clear();
        auto player = makePlayer(soundOf(std::vector<float>(size_t(count), 0.1f), 250000), 0, count);
        EXPECT_TRUE(alerts.informative.isEmpty()) << count;
        ASSERT_NE(player->heterodyne(), nullptr) << count;
    }
}

TEST_F(PlayerSheetTest, HeterodyneReportsPositionsAndStopsAtTheEnd)
{
    store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), 1);
    auto player = makePlayer(soundOf(std::vector<float>(30000, 0.1f), 500000), 0, 30000);
    ASSERT_NE(player->heterodyne(), nullptr);
    QSignalSpy positions(player.get(), &QZSoundPlayer::playerPositionChanged);
    player->play();
    QCoreApplication::processEvents();
    EXPECT_EQ(player->playButtonTitle(), QStringLiteral("Pause"));
    std::vector<float> out(44100);
    // 30000 samples at 500 kHz last 0.06 s, so 44100 frames run well past the end of the range in
    // one call.
    player->heterodyne()->render(out.data(), int64_t(out.size())); // the audio thread's clock
    // The end is posted, and the title posted from there: two turns of a possibly slow event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->playButtonTitle() == QStringLiteral("Play"); }, 10000));
    EXPECT_GE(positions.count(), 2);
    EXPECT_FALSE(player->isPlaying()) << "the range of 30000 samples ended without loop";

    // A new bandwidth reaches the running engine and the settings at once.
    player->setBandWidth(8000);
    EXPECT_EQ(player->heterodyne()->bandWidth(), 8000);
    EXPECT_EQ(store->defaultsInt(DefaultsKey::HeterodyneBandwidth), 8000);
}

TEST_F(PlayerSheetTest, LevelMeterReadsSilenceUntilPlaying)
{
    auto player = makePlayer(soundOf(testsupport::sine(40000, 500000, 500000), 500000), 0, 500000);
    auto* meter = player->findChild<QProgressBar*>();
    ASSERT_NE(meter, nullptr);
    // Without playback the meter rests at its lowest value, although the loaded sound is a loud
    // tone.
    EXPECT_EQ(meter->value(), meter->minimum());
}

TEST_F(PlayerSheetTest, TimeExpansionMarkerMovesWithThePlayedTime)
{
    auto player = makePlayer(soundOf(testsupport::sine(40000, 500000, 500000), 500000), 0, 500000);
    ASSERT_NE(player->delayPlayer(), nullptr);
    // 500000 samples at 500 kHz are 1 s; stretched ten times they are 10 s, or 441000 frames at
    // 44100 Hz. One frame of tolerance allows for rounding.
    EXPECT_NEAR(double(player->delayPlayer()->frameCount()), 441000.0, 1.0);
    QSignalSpy positions(player.get(), &QZSoundPlayer::playerPositionChanged);
    player->play();
    std::vector<float> out(44100);
    player->delayPlayer()->render(out.data(), 44100); // one second played
    player->delayMeteringTick();
    ASSERT_EQ(positions.count(), 1);
    // Positions are reported in samples of the original sound, not of the stretched file: 1 s
    // played is 0.1 s of the original, and 0.1 * 500000 = 50000.
    EXPECT_EQ(positions.last().at(0).value<int64_t>(), 50000);

    QWidget strip;
    strip.resize(1000, 60);
    PlayerMarker marker(&strip);
    // The arguments are the range start, the position within the range and the length of the whole
    // sound: (250000 + 50000) / 1000000 of 1000 px is x = 300.
    marker.movePlayerMarker(250000, 50000, 1000000);
    EXPECT_EQ(marker.geometry(), QRect(300, 0, 1, 60));
    // An empty sound has no length to divide by; the marker then stays at the left edge.
    EXPECT_DOUBLE_EQ(PlayerMarker::markerX(0, 0, 0, 500), 0.0);
}

// A start of 0 is a real start and must not be taken for a missing one. If either value is
// missing, or the count is not positive, the whole sound plays and the given start is dropped, as
// in 200 with count 0 giving 0 to 50000.
TEST(PlayerSheetRange, SelectionFromSampleZeroPlaysAsSelection)
{
    using R = std::pair<int64_t, int64_t>;
    EXPECT_EQ(PlayerSound::playRange(0, 1000, 50000), R(0, 1000));
    EXPECT_EQ(PlayerSound::playRange(200, 1000, 50000), R(200, 1000));
    EXPECT_EQ(PlayerSound::playRange(200, 0, 50000), R(0, 50000));
    EXPECT_EQ(PlayerSound::playRange(200, -5, 50000), R(0, 50000)); // no range backwards
    EXPECT_EQ(PlayerSound::playRange(std::nullopt, 1000, 50000), R(0, 50000));
    EXPECT_EQ(PlayerSound::playRange(std::nullopt, std::nullopt, 50000), R(0, 50000));
}

TEST_F(RealTimePlayback, StartsAtTheRangeAndPausesPastIt)
{
    const QString path = dir.filePath(QStringLiteral("rt.wav"));
    writeWave(path, testsupport::sine(1000, 44100, 44100 * 12), 44100);
    store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), 2);
    // The file lasts 12 s and the range covers second 10 to 11, so playback can run past the range
    // without reaching the end of the file.
    auto player = makePlayer(soundOf(testsupport::sine(1000, 44100, 44100 * 12), 44100, path), 441000, 44100);
    ASSERT_NE(player->rtPlayer(), nullptr);
    player->play();
    EXPECT_DOUBLE_EQ(player->rtPlayer()->currentTime(), 10.0);
    QSignalSpy positions(player.get(), &QZSoundPlayer::playerPositionChanged);
    std::vector<float> out(4410);
    int ticks = 0;
    // The limit of 20 ticks ends the loop if the player does not pause.
    while (player->rtPlayer()->isPlaying() && ticks < 20) {
        player->rtPlayer()->render(out.data(), 4410); // 0.1 s of the fake clock
        player->realTimeMeteringTick();
        ++ticks;
    }
    // Each tick adds 4410 frames. After ten the position is exactly 44100, which is not yet past
    // the range; the eleventh gives 48510 and pauses.
    EXPECT_EQ(ticks, 11) << "paused at the first tick past 44100";
    EXPECT_GT(positions.last().at(0).value<int64_t>(), 44100);
    QCoreApplication::processEvents();
    EXPECT_EQ(player->playButtonTitle(), QStringLiteral("Play"));

    player->rtRateControl()->button(3)->click();
    EXPECT_DOUBLE_EQ(player->rtPlayer()->rate(), 2.0);
    player->play(); // every play starts again at the range start
    EXPECT_DOUBLE_EQ(player->rtPlayer()->currentTime(), 10.0);
}

// Real time mode plays the sound's file, and this sound has no path. The other modes raise set-up
// alerts on opening; here the reason is held back until Play is pressed.
TEST_F(RealTimePlayback, WithoutAFileSaysWhyNothingPlays)
{
    store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), 2);
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 44100), 0, 20000);
    EXPECT_EQ(player->rtPlayer(), nullptr);
    EXPECT_TRUE(alerts.informative.isEmpty()) << "opening the sheet asks nothing";
    player->play();
    EXPECT_FALSE(player->isPlaying());
    ASSERT_EQ(alerts.informative.size(), 1);
    EXPECT_TRUE(alerts.informative.last().contains(QStringLiteral("has not been saved to a file")))
        << qPrintable(alerts.informative.last());
}

namespace {

// Outputs that fail, with a reason, while `fail` is set: a machine whose output device comes later.
struct SwitchableOutputs {
    // One flag shared by the factory and its outputs, so clearing it also changes outputs that
    // already exist. Holding it by shared_ptr keeps it valid for outputs that outlive this object.
    std::shared_ptr<bool> fail = std::make_shared<bool>(true);
    AudioOutputFactory factory() const
    {
        struct Output : AudioOutputPort {
            std::shared_ptr<bool> fail;
            bool start() override { return !*fail; }
            void stop() override {}
            QString errorString() const override
            {
                return *fail ? QStringLiteral("No audio output device was found.") : QString();
            }
        };
        return [fail = fail](RenderSource&) {
            auto output = std::make_unique<Output>();
            output->fail = fail;
            return std::unique_ptr<AudioOutputPort>(std::move(output));
        };
    }
};

} // namespace

TEST_F(PlayerSheetTest, EveryPlayThatCannotStartSaysWhyAndPlaysOnceAnOutputCame)
{
    const QString setUpText = QStringLiteral("An error occured when initializing the audio player. Please try again.");
    const QString noDevice = QStringLiteral("No audio output device was found.");
    const QString tooFew
        = QStringLiteral("Too few samples for heterodyne player. Select a larger piece of sound and try again.");
    struct Case {
        const char* name;
        int mode;
        int64_t count;
        QString setUp; // the alert of the sheet's opening; empty: none
        QString play; // what each Play says
        bool playsOnceAnOutputCame;
    };
    // Time expansion and heterodyne try the output on opening, so they alert twice over: a general
    // text first, then the device's reason on Play. Real time says nothing until Play. Without a
    // range a new output does not help, so that row keeps failing with the same text.
    const Case cases[] = {
        {"time expansion", 0, 20000, setUpText, noDevice, true},
        {"heterodyne", 1, 20000, setUpText, noDevice, true},
        {"heterodyne, a sheet without a range", 1, 0, tooFew, tooFew, false},
        {"real time", 2, 20000, QString(), noDevice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setValue(QStringLiteral("FileBrowserDefaultSoundPlayer"), c.mode);
        const QString path = dir.filePath(QStringLiteral("tone%1.wav").arg(c.mode));
        if (c.count > 0)
            writeWave(path, std::vector<float>(size_t(c.count), 0.1f), 250000);
        alerts.informative.clear();
        SwitchableOutputs outputs;
        // Built directly because makePlayer() only offers outputs whose failure is fixed from the
        // start.
        QZSoundPlayer player(*store, nullptr, outputs.factory());
        player.setAlertHandler(alerts.handler());
        if (c.count > 0)
            ASSERT_TRUE(player.setSelection(soundOf(std::vector<float>(size_t(c.count), 0.1f), 250000, path), 0, c.count));
        player.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts.informative, c.setUp.isEmpty() ? QStringList() : QStringList {c.setUp});
        // Pressed twice, since an earlier failure must not silence the next one; the exact list
        // also rules out a second alert for one press.
        for (int press = 0; press < 2; ++press) {
            alerts.informative.clear();
            player.play();
            EXPECT_FALSE(player.isPlaying());
            EXPECT_EQ(alerts.informative, QStringList {c.play}) << "press " << press;
        }
        // The output device comes: the next Play plays, without a word.
        *outputs.fail = false;
        alerts.informative.clear();
        // The same sheet has to recover: set-up failed when it was opened, and this Play has to
        // try it again.
        player.play();
        EXPECT_EQ(player.isPlaying(), c.playsOnceAnOutputCame);
        EXPECT_EQ(alerts.informative.isEmpty(), c.playsOnceAnOutputCame) << qPrintable(alerts.informative.join('|'));
        player.stopPlayback();
    }
}

// Renders the heterodyne tab with the key help open into an image. Only the width is checked, so
// this catches a sheet that cannot be drawn, not a wrong layout.
TEST_F(PlayerSheetTest, SheetDraws)
{
    auto player = makePlayer(soundOf(std::vector<float>(20000, 0.1f), 500000), 0, 20000);
    player->playerTabView()->setCurrentIndex(1);
    player->showKeyHelp();
    const QImage image = player->grab().toImage();
    EXPECT_GT(image.width(), 200);
    if (qEnvironmentVariableIsSet("SONVEXA_TEST_SHOTS")) // to look at the sheet
        image.save(qEnvironmentVariable("SONVEXA_TEST_SHOTS") + QStringLiteral("/player.png"));
}

TEST_F(PlayerSheetTest, SessionOpensTheSheetWithItsMarkerAndDropsBoth)
{
    store->setValue(QStringLiteral("AudioPlayerAutoPlay"), true);
    QWidget window;
    window.resize(800, 400);
    QWidget strip(&window);
    strip.setGeometry(0, 0, 800, 50);
    window.show();
    SoundViewState viewState;
    viewState.setSelectionStart(0);
    SoundPlayerSession session(*store, viewState, nullptr, fakeOutputs());
    // The session hands over its marker, and the callback places it by giving it a parent widget.
    // The marker takes its height and scale from that parent.
    const auto overStrip = [&](QWidget* marker) { marker->setParent(&strip); };
    session.playSound(soundOf(std::vector<float>(100000, 0.1f), 500000), 0, 50000, &window, overStrip);
    ASSERT_NE(session.soundPlayer(), nullptr);
    ASSERT_NE(session.marker(), nullptr);
    EXPECT_EQ(session.marker()->geometry(), QRect(0, 0, 1, 50)) << "at the strip's left edge, as high as the strip";
    EXPECT_EQ(session.soundPlayer()->sampleCount(), 50000) << "a selection from sample 0 plays as a selection";
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.soundPlayer()->isPlaying(); }, 10000)) << "autoplay 0.2 s later";

    // Emitted by hand in place of the player. The view state gets the selection start plus the
    // reported position: 0 + 25000 now, and 25000 + 25000 = 50000 after the start has moved, which
    // is 400 of 800 px.
    emit session.soundPlayer()->playerPositionChanged(25000);
    EXPECT_EQ(viewState.playPosition(), 25000);
    EXPECT_EQ(session.marker()->x(), 200); // 25000 of 100000 samples on 800 px
    // The document's selection start now counts, even though the sheet keeps its range.
    viewState.setSelectionStart(25000);
    emit session.soundPlayer()->playerPositionChanged(25000);
    EXPECT_EQ(viewState.playPosition(), 50000);
    EXPECT_EQ(session.marker()->x(), 400);

    session.soundPlayer()->closePlayer();
    // Closing is delayed, and the session drops its player only then, so the test waits for the
    // pointer to become null before it looks at the marker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.soundPlayer() == nullptr; }, 10000));
    EXPECT_EQ(session.marker(), nullptr);
    EXPECT_EQ(viewState.playPosition(), std::nullopt) << "no player, no play position";
}

// The callback gives the marker no parent, so the session does not keep it. Positions still have
// to reach the view state, and as no selection start is set, 500 arrives unchanged.
TEST_F(PlayerSheetTest, SessionDropsAMarkerWithNowhereToGo)
{
    QWidget window;
    SoundViewState viewState;
    SoundPlayerSession session(*store, viewState, nullptr, fakeOutputs());
    session.playSound(soundOf(std::vector<float>(1000, 0.1f), 500000), std::nullopt, std::nullopt, &window,
                      [](QWidget*) {}); // a document without a sound window
    ASSERT_NE(session.soundPlayer(), nullptr);
    EXPECT_EQ(session.marker(), nullptr);
    emit session.soundPlayer()->playerPositionChanged(500);
    EXPECT_EQ(viewState.playPosition(), 500) << "the position is kept for whoever shows it";
    session.soundPlayer()->closePlayer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.soundPlayer() == nullptr; }, 10000));
}

TEST_F(PlayerSheetTest, RepeatedPlaysThatCannotStartShowOneAlertWithTheReason)
{
    // The sheet's own alert, not a test's handler: a Play while it shows adds no second box.
    QZSoundPlayer player(*store, nullptr, fakeOutputs(true));
    ASSERT_TRUE(player.setSelection(soundOf(std::vector<float>(20000, 0.1f), 250000), 0, 20000));
    player.show();
    QCoreApplication::processEvents();
    // Play returns while the alert is open; a box that blocked here would hang the test.
    player.play();
    player.play();
    QCoreApplication::processEvents();
    // Only visible boxes count, since a closed one may still be a child of the sheet. The opening
    // and both Plays each have cause for an alert, and one box has to serve them all.
    QList<QMessageBox*> shown;
    for (QMessageBox* box : player.findChildren<QMessageBox*>())
        if (box->isVisible())
            shown << box;
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front()->text(), QStringLiteral("Error initializing audio player"));
    EXPECT_FALSE(shown.front()->informativeText().isEmpty());
}
