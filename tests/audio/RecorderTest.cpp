/*
 * Drives the recorder window without a sound server: a fake enumerator lists the devices, and a
 * fake input hands over samples when a test calls deliver and can refuse to open or fail on
 * demand. The window and the manager are the real ones, so a test sets up the fakes, calls the
 * window's methods and reads back its controls, the manager's state or the recordingReady signal.
 * Some results arrive through the event loop, which has to run before they are checked. Tests with
 * other device lists build their own window, and the live sonagram view is tested alone with a
 * hand-made image.
 */
#include "audio/AudioManager.h"
#include "audio/HeterodynePlayer.h"
#include "audio/QZAudioRecorder.h"
#include "audio/SonagramLiveView.h"

#include "LiveTestSupport.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using livetest::FakeEnumerator;
using livetest::FakeInput;

namespace {

class Recorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last range of the microphone spans 8000 to 384000 and no preferred rate is given.
        // The speakers are an output only, so they must not show up among the inputs.
        devices.list = {{QStringLiteral("Ultrasound mic"), 11, QStringLiteral("mic"), true, false,
                         {{44100, 44100}, {48000, 48000}, {8000, 384000}}},
                        {QStringLiteral("Speakers"), 12, QStringLiteral("out"), false, true, {{48000, 48000}}}};
        devices.defaultInput = 11;
        auto fake = std::make_unique<FakeInput>();
        // The raw pointer is taken before the move, after which fake is null. The manager owns the
        // input from then on, so the pointer is valid only until manager.reset().
        input = fake.get();
        manager = std::make_unique<AudioManager>(std::move(fake), livetest::countingOutputs(&outputs));
        recorder = std::make_unique<QZAudioRecorder>(*manager, devices);
        recorder->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first because it was built on the manager.
        recorder.reset();
        manager.reset();
    }
    QStringList rateTitles() const
    {
        QStringList titles;
        for (int i = 0; i < recorder->sampleratePopUp()->count(); ++i)
            titles << recorder->sampleratePopUp()->itemText(i);
        return titles;
    }
    void chooseRate(const QString& title)
    {
        // On a popup that is not editable, setCurrentText selects the entry with that text and
        // leaves the selection alone if there is none. updateSamplerate then applies the selected
        // rate.
        recorder->sampleratePopUp()->setCurrentText(title);
        recorder->updateSamplerate();
    }

    FakeEnumerator devices;
    FakeInput* input = nullptr;
    int outputs = 0;
    std::unique_ptr<AudioManager> manager;
    std::unique_ptr<QZAudioRecorder> recorder;
};

} // namespace

TEST_F(Recorder, RatesOfTheDefaultDeviceLastSelected)
{
    EXPECT_EQ(recorder->devicePopUp()->count(), 1);
    EXPECT_EQ(recorder->devicePopUp()->currentText(), QStringLiteral("Ultrasound mic"));
    // A range contributes just its top, so 8000 to 384000 becomes 384000. With no preferred rate
    // known, the last entry is the one selected.
    EXPECT_EQ(rateTitles(), (QStringList {"44100", "48000", "384000"}));
    EXPECT_EQ(recorder->sampleratePopUp()->currentText(), QStringLiteral("384000"));
    EXPECT_DOUBLE_EQ(manager->currentSamplerate(), 384000);
}

TEST_F(Recorder, HeterodyneControlsFollowTheRate)
{
    chooseRate(QStringLiteral("48000"));
    recorder->startRecorder();
    EXPECT_TRUE(recorder->isAudioRunning());
    // At 48000 Hz the monitor is not offered at all, even while listening; at 384000 Hz below it
    // is.
    EXPECT_FALSE(recorder->heterodyneButton()->isVisible());
    EXPECT_FALSE(recorder->sampleratePopUp()->isEnabled()) << "no rate change while listening";
    recorder->stopAudio();
    EXPECT_TRUE(recorder->sampleratePopUp()->isEnabled());

    chooseRate(QStringLiteral("384000"));
    recorder->startRecorder();
    EXPECT_TRUE(recorder->heterodyneButton()->isVisible());
    // The slider ends at half the sample rate, the highest frequency the samples can hold: 384000
    // / 2 = 192000.
    EXPECT_EQ(recorder->heterodyneSlider()->maximum(), 192000);
    EXPECT_EQ(recorder->heterodyneSlider()->value(), 5000);
    EXPECT_TRUE(recorder->recordButton()->isVisible());

    // Monitor on, listening stopped, listening again: the button switches the monitor on again.
    input->deliver(testsupport::sine(45000, 384000, 8192), 1);
    recorder->toggleHeterodyne();
    EXPECT_TRUE(recorder->isListening());
    recorder->stopAudio();
    EXPECT_FALSE(recorder->isListening());
    recorder->startRecorder();
    input->deliver(testsupport::sine(45000, 384000, 8192), 1);
    recorder->toggleHeterodyne();
    EXPECT_TRUE(recorder->isListening());
    ASSERT_NE(manager->heterodyne(), nullptr);
    EXPECT_TRUE(manager->heterodyne()->isPlaying());
}

TEST_F(Recorder, RecordingStartsWithThePreRollAndEndsOnceAt20Seconds)
{
    QSignalSpy ready(recorder.get(), &QZAudioRecorder::recordingReady);
    recorder->startRecorder();
    ASSERT_TRUE(recorder->isAudioRunning());
    const auto tone = testsupport::sine(40000, 384000, 8192 * 10, 0.3f);
    int64_t at = 0;
    // 3 * 384000 / 8192 is 140 in whole numbers, and one more block makes 141, or 1155072 samples,
    // just over 3 s.
    input->deliver(tone, int(3 * 384000 / 8192) + 1, &at); // 3 s of listening
    recorder->saveRecording();
    // The recording begins with sound heard before the call, but at most 2 s of it: 2 * 384000 =
    // 768000, although more than 3 s were delivered.
    EXPECT_EQ(recorder->recordedSamples(), 768000);
    // 18 s more, a block at a time; the duration updates arrive on the main thread.
    for (int i = 0; i < 18 * 384000 / 8192 + 4 && input->frames; ++i)
        input->deliver(tone, 1, &at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready.count() > 0; }, 10000)) << "the recording did not end";
    // Runs the updates that are still queued after the first signal; one that ended the recording
    // again would raise the count to 2.
    testsupport::processQueued();
    ASSERT_EQ(ready.count(), 1) << "two late duration updates end the recording once";
    const auto samples = ready.at(0).at(0).value<std::vector<float>>();
    EXPECT_GE(double(samples.size()) / 384000.0, 20.0);
    // The end falls on a block boundary, so the recording may exceed 20 s by no more than one
    // block of 8192 samples.
    EXPECT_LE(int64_t(samples.size()), 20 * 384000 + 8192);
    EXPECT_DOUBLE_EQ(ready.at(0).at(1).toDouble(), 384000.0);
    EXPECT_FALSE(recorder->isAudioRunning());
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(Recorder, DeviceFailureWhileRecordingKeepsWhatWasRecorded)
{
    QSignalSpy ready(recorder.get(), &QZAudioRecorder::recordingReady);
    recorder->startRecorder();
    // Ten blocks are 81920 samples, about 0.2 s and well below the 2 s kept from before a
    // recording. All of them count, and with the five blocks that follow the result is exactly 15
    // * 8192 samples.
    input->deliver(testsupport::sine(40000, 384000, 8192), 10);
    recorder->saveRecording();
    input->deliver(testsupport::sine(40000, 384000, 8192), 5);
    input->failed();
    ASSERT_TRUE(ready.wait(1000));
    EXPECT_EQ(ready.at(0).at(0).value<std::vector<float>>().size(), size_t(15 * 8192));
    EXPECT_FALSE(recorder->isAudioRunning());
}

TEST_F(Recorder, InputThatCannotBeOpenedLeavesTheControlsIdle)
{
    // Must be set before startRecorder, which is where the input is opened. After the refusal the
    // window has to be as before the start, with the device popup usable for another choice.
    input->openable = false;
    recorder->startRecorder();
    EXPECT_FALSE(recorder->isAudioRunning());
    EXPECT_FALSE(recorder->recordButton()->isVisible());
    EXPECT_TRUE(recorder->helpField()->isVisible());
    EXPECT_EQ(recorder->helpField()->text(), QStringLiteral("Error starting sound"));
    EXPECT_TRUE(recorder->devicePopUp()->isEnabled());
}

TEST(RecorderDevices, NoDevicesOrNoRates)
{
    FakeEnumerator none;
    int outputs = 0;
    AudioManager manager(std::make_unique<FakeInput>(), livetest::countingOutputs(&outputs));
    {
        // The inner scope destroys this window before the second one is built on the same manager.
        QZAudioRecorder recorder(manager, none);
        EXPECT_EQ(recorder.devicePopUp()->count(), 0);
        EXPECT_EQ(recorder.sampleratePopUp()->count(), 0);
        EXPECT_FALSE(recorder.startAudioButton()->isEnabled());
        EXPECT_TRUE(recorder.helpField()->text().startsWith(QStringLiteral("No audio input device was found.")))
            << qPrintable(recorder.helpField()->text());
        // Called directly, past the disabled button, to show that startRecorder itself refuses
        // when there is no device.
        recorder.startRecorder();
        EXPECT_FALSE(recorder.isAudioRunning());
    }
    FakeEnumerator rateless;
    // An input without rate ranges is still listed, but its rate popup is empty and the manager's
    // rate becomes 0.
    rateless.list = {{QStringLiteral("Mute"), 3, QStringLiteral("m"), true, false, {}}};
    QZAudioRecorder recorder(manager, rateless);
    EXPECT_EQ(recorder.devicePopUp()->count(), 1);
    EXPECT_EQ(recorder.sampleratePopUp()->count(), 0);
    EXPECT_DOUBLE_EQ(manager.currentSamplerate(), 0.0);
    recorder.startRecorder();
    EXPECT_FALSE(recorder.isAudioRunning()) << "rate 0: listening is refused";
}

TEST(RecorderDevices, TheListFollowsDevicesThatComeAndGo)
{
    using Device = AudioDeviceEnumerator::Device;
    const Device mic {QStringLiteral("Ultrasound mic"), 11, QStringLiteral("mic"), true, false, {{384000, 384000}}};
    const Device usb {QStringLiteral("A USB interface"), 12, QStringLiteral("usb"), true, false,
                      {{96000, 96000}, {192000, 192000}}};
    const Device speakers {QStringLiteral("Speakers"), 13, QStringLiteral("out"), false, true, {{48000, 48000}}};
    FakeEnumerator devices;
    int outputs = 0;
    AudioManager manager(std::make_unique<FakeInput>(), livetest::countingOutputs(&outputs));
    QZAudioRecorder recorder(manager, devices);
    recorder.show();
    // The window installs this callback on the enumerator. The assertion stops the test here,
    // since the loop below calls it and an empty function could not be called.
    ASSERT_TRUE(devices.changed) << "the window listens for device changes";
    auto names = [&recorder] {
        QStringList list;
        for (int i = 0; i < recorder.devicePopUp()->count(); ++i)
            list << recorder.devicePopUp()->itemText(i);
        return list;
    };
    const QString none = QStringLiteral("No audio input device was found.");
    EXPECT_TRUE(recorder.helpField()->text().startsWith(none));

    // One change of the device list and what the window must show after it. The choice is made
    // after the step's checks, so it takes effect in the next step.
    struct Step {
        const char* name;
        std::vector<Device> list;
        uint32_t defaultInput;
        int choose; // index to choose before the next change; -1: none
        QStringList names;
        QString chosen;
        QStringList rates;
    };
    // The steps build on each other and must stay in this order. When the interface comes, it
    // sorts before the microphone, which moves from index 0 to 1 and has to stay selected. Index 0
    // is then chosen, and the next step keeps the interface, now the only input, with both of its
    // rates.
    const Step steps[] = {
        {"an output comes: still no input", {speakers}, 0, -1, {}, {}, {}},
        {"a microphone comes", {speakers, mic}, 11, -1, {QStringLiteral("Ultrasound mic")},
         QStringLiteral("Ultrasound mic"), {QStringLiteral("384000")}},
        // The user takes the interface; a change elsewhere keeps the choice, sorted by name.
        {"an interface comes", {mic, usb}, 11, 0, {QStringLiteral("A USB interface"), QStringLiteral("Ultrasound mic")},
         QStringLiteral("Ultrasound mic"), {QStringLiteral("384000")}},
        {"the microphone goes: the interface stays chosen", {usb}, 0, -1, {QStringLiteral("A USB interface")},
         QStringLiteral("A USB interface"), {QStringLiteral("96000"), QStringLiteral("192000")}},
        {"the interface goes", {}, 0, -1, {}, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The list and the default are set before the callback runs, because the window reads them
        // from the enumerator in response to it.
        devices.list = step.list;
        devices.defaultInput = step.defaultInput;
        devices.changed();
        EXPECT_EQ(names(), step.names);
        EXPECT_EQ(recorder.devicePopUp()->currentText(), step.chosen);
        QStringList rates;
        for (int i = 0; i < recorder.sampleratePopUp()->count(); ++i)
            rates << recorder.sampleratePopUp()->itemText(i);
        EXPECT_EQ(rates, step.rates);
        // The button follows the rates and the help text follows the names: no rates, no start; no
        // inputs, the message.
        EXPECT_EQ(recorder.startAudioButton()->isEnabled(), !step.rates.isEmpty());
        EXPECT_EQ(recorder.helpField()->text().startsWith(none), step.names.isEmpty())
            << qPrintable(recorder.helpField()->text());
        if (step.choose >= 0) {
            recorder.devicePopUp()->setCurrentIndex(step.choose);
            recorder.updateInputDevice();
        }
    }
}

TEST(SonagramLiveView, LineAndImageOrientation)
{
    double rate = 384000;
    // The view gets a function instead of a number. It captures rate by reference, so the later
    // change to 48000 reaches the same view.
    SonagramLiveView view([&rate] { return rate; });
    view.resize(300, 200);
    QImage image(64, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (int x = 0; x < 64; ++x)
        image.setPixel(x, 0, qRgb(255, 255, 255)); // 0 Hz bright
    view.update(image, 40000);
    EXPECT_EQ(view.hetFreqLayer(), nullptr) << "nothing before the view is in a window";
    view.show();
    QCoreApplication::processEvents();
    const auto root = view.rootLayer();
    view.update(image, 40000);
    // The line stands at frequency / (rate / 2) * height: 40000 / 192000 * 200 = 41.67. At half
    // the rate it reaches the full 200, and after the change to 48000 the divisor is 24000.
    EXPECT_NEAR(view.hetFreqLayer()->position().y(), 41.67, 0.01);
    view.update(image, 192000);
    EXPECT_NEAR(view.hetFreqLayer()->position().y(), 200.0, 1e-9);
    rate = 48000;
    view.update(image, 20000);
    EXPECT_NEAR(view.hetFreqLayer()->position().y(), 200.0 * 20000 / 24000, 1e-9);

    const QImage shot = view.grab().toImage();
    // Eight image rows on a height of 200 take 25 pixels each. Counted from the top, y = 197 lies
    // in the lowest band, which must show the bright row 0, and y = 5 in the highest, which is
    // black.
    EXPECT_GT(qGray(shot.pixel(150, 197)), 200) << "row 0 at the bottom";
    EXPECT_LT(qGray(shot.pixel(150, 5)), 30);

    view.hide();
    view.show();
    view.resize(500, 200);
    // Hiding, showing and resizing must reuse the layers, not build a second tree. The view is now
    // 500 wide, while the line keeps the 300 it was made with.
    EXPECT_EQ(view.rootLayer(), root) << "one layer tree";
    EXPECT_DOUBLE_EQ(view.hetFreqLayer()->frame().width(), 300.0) << "the line keeps its width";
}

TEST_F(Recorder, WindowDraws)
{
    recorder->startRecorder();
    input->deliver(testsupport::sine(40000, 384000, 8192 * 4, 0.3f), 50);
    // The order matters: tick comes first, then the wait for the workers, then the calls queued
    // for this thread. A picture grabbed earlier could lack what they bring.
    manager->tick();
    manager->waitForWorkers();
    testsupport::processQueued();
    const QImage shot = recorder->grab().toImage();
    EXPECT_GT(shot.width(), 500);
    // A file is written only if the variable is set; its value is the directory.
    if (qEnvironmentVariableIsSet("SONVEXA_TEST_SHOTS")) // to look at the window
        shot.save(qEnvironmentVariable("SONVEXA_TEST_SHOTS") + QStringLiteral("/recorder.png"));
}
