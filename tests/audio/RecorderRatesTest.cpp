// The sample rates the recorder offers: the rates a device really runs at, each once, with the
// device's own rate selected. A sound server converts to any rate up to 384000 Hz, but a recording
// at another rate than the device's is its sound resampled, above it with nothing new in it.

#include "audio/AudioManager.h"
#include "audio/QZAudioRecorder.h"
#include "audio/QtAudioDevices.h"
#include "audio/core/AudioDevices.h"

#include "LiveTestSupport.h"
#include "SoundServer.h"

#include <QComboBox>

#include <gtest/gtest.h>

using livetest::FakeEnumerator;
using livetest::FakeInput;

namespace {

// The output counter is a fixture member because the factories get its address; it outlives the
// managers, which are locals of the tests.
class RecorderRates : public ::testing::Test {
protected:
    static QStringList titles(const QComboBox* popup)
    {
        QStringList result;
        for (int i = 0; i < popup->count(); ++i)
            result << popup->itemText(i);
        return result;
    }
    int outputs = 0;
};

} // namespace

TEST_F(RecorderRates, WhatQtReportsBecomesTheDevicesOwnRatesEachOnce)
{
    struct Case {
        const char* name;
        double preferred, minimum, maximum;
        std::vector<double> rates;
    };
    // The table covers the ways the three numbers combine. With a preferred 192000 in a range of 1
    // to 384000 just 192000 remains, as the range is wide. With minimum equal to maximum the fixed
    // rate counts too, so 44100 and 96000 give both, while 48000 three times gives one entry.
    // Without a preferred rate the top of the range is used, and all zeros give an empty list.
    const Case cases[] = {
        {"a sound server's device: its rate, not the conversion range", 192000, 1, 384000, {192000}},
        {"a device of one fixed rate", 48000, 48000, 48000, {48000}},
        {"a fixed rate besides the preferred one", 44100, 96000, 96000, {44100, 96000}},
        {"only a range known: its top", 0, 8000, 96000, {96000}},
        {"nothing known", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        FakeEnumerator e;
        AudioDeviceEnumerator::Device mic {QStringLiteral("Mic"), 5, QStringLiteral("mic"), true, false,
                                           QtAudioDeviceEnumerator::nominalRanges(c.preferred, c.minimum, c.maximum),
                                           c.preferred};
        e.list = {mic};
        EXPECT_EQ(AudioDevices::availableSampleRates(e, 5), c.rates) << c.name;
        EXPECT_EQ(AudioDevices::preferredSampleRate(e, 5), c.preferred) << c.name;
    }
    // The enumerator lists nothing, so ID 5 matches no device and 0.0 stands for no known rate.
    EXPECT_EQ(AudioDevices::preferredSampleRate(FakeEnumerator {}, 5), 0.0) << "an unknown device";
}

TEST_F(RecorderRates, TheDevicesOwnRateIsPreselected)
{
    FakeEnumerator devices;
    // 250000 is given twice but may appear once in the popup, and the order is that of first
    // appearance, not by size. 384000 is both the highest and the last rate, so selecting 250000
    // can only come from the device's preferred rate.
    devices.list = {{QStringLiteral("Mic"), 11, QStringLiteral("mic"), true, false,
                     {{250000, 250000}, {44100, 44100}, {384000, 384000}, {250000, 250000}}, 250000}};
    devices.defaultInput = 11;
    AudioManager manager(std::make_unique<FakeInput>(), livetest::countingOutputs(&outputs));
    QZAudioRecorder recorder(manager, devices);
    EXPECT_EQ(titles(recorder.sampleratePopUp()), (QStringList {"250000", "44100", "384000"}));
    EXPECT_EQ(recorder.sampleratePopUp()->currentText(), QStringLiteral("250000"));
    EXPECT_DOUBLE_EQ(manager.currentSamplerate(), 250000);
}

TEST_F(RecorderRates, APrivateServersDevicesOfferTheirOwnRateSelected)
{
    if (!soundserver::start())
        GTEST_SKIP() << "no private sound server (pulseaudio missing?)";
    const soundserver::TestDevices fast(192000);
    ASSERT_TRUE(fast.ready());
    const soundserver::TestDevices slow(44100, false);
    ASSERT_TRUE(slow.ready());
    QtAudioDeviceEnumerator enumerator;
    AudioManager manager(makeQtLiveInput(), livetest::countingOutputs(&outputs));
    QZAudioRecorder recorder(manager, enumerator);
    // The slower device was added later, yet the faster one must still be the default, or the
    // checks below would look at the wrong device.
    ASSERT_EQ(recorder.devicePopUp()->currentData().value<uint32_t>(),
              QtAudioDeviceEnumerator::numericID(fast.input().toUtf8()));
    EXPECT_EQ(titles(recorder.sampleratePopUp()), QStringList {QStringLiteral("192000")});
    EXPECT_EQ(recorder.sampleratePopUp()->currentText(), QStringLiteral("192000"));
    EXPECT_DOUBLE_EQ(manager.currentSamplerate(), 192000.0);

    // The index is looked up by ID because the position in the popup is not known in advance; -1
    // would mean that the second input is not listed.
    const int other =
        recorder.devicePopUp()->findData(QVariant::fromValue(QtAudioDeviceEnumerator::numericID(slow.input().toUtf8())));
    ASSERT_GE(other, 0);
    recorder.devicePopUp()->setCurrentIndex(other);
    // Qt emits activated when a user picks an item, not for setCurrentIndex, so the test calls the
    // update itself. It must replace the rate list and also pass the new rate to the manager.
    recorder.updateInputDevice();
    EXPECT_EQ(titles(recorder.sampleratePopUp()), QStringList {QStringLiteral("44100")});
    EXPECT_DOUBLE_EQ(manager.currentSamplerate(), 44100.0);
}
