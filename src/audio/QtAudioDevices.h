#pragma once
// The machine's audio devices as Qt Multimedia lists them. A device's numeric identifier is a
// stable hash of its Qt id. Main thread.
//
// Sample rates: Qt gives a preferred format and one [min, max] per device. With a sound server the
// preferred rate is the one the server runs the device at, and [min, max] is only what the server
// will convert to (1 to 384000 Hz with PulseAudio): a recording at any other rate is the device's
// sound resampled, above its own rate without anything new in it. So a device offers its own rate,
// and a range only where it is one fixed rate or nothing else is known.

#include "audio/core/AudioDevices.h"

#include <QAudioDevice>

class QtAudioDeviceEnumerator : public AudioDeviceEnumerator {
public:
    std::vector<Device> devices() const override;
    uint32_t defaultInputDevice() const override;
    void watchDevices(QObject* context, std::function<void()> changed) const override;

    static uint32_t numericID(const QByteArray& id);
    // The rate ranges a device offers, from Qt's preferred rate and [minimum, maximum] (Hz; 0 for
    // unknown): the preferred rate as a single rate, then a fixed rate (minimum = maximum); the
    // range itself only when there is no preferred rate.
    static std::vector<std::pair<double, double>> nominalRanges(double preferred, double minimum, double maximum);
    // The input device of that identifier; a null device when there is none.
    static QAudioDevice inputDevice(uint32_t deviceID);
};
