#pragma once
// The machine's audio devices as Qt Multimedia lists them. A device's numeric identifier is a
// stable hash of its Qt id; Qt gives one [min, max] per device, so the preferred rate is reported as
// a range of its own first, then [min, max]. Main thread.

#include "audio/core/AudioDevices.h"

#include <QAudioDevice>

class QtAudioDeviceEnumerator : public AudioDeviceEnumerator {
public:
    std::vector<Device> devices() const override;
    uint32_t defaultInputDevice() const override;

    static uint32_t numericID(const QByteArray& id);
    // The input device of that identifier; a null device when there is none.
    static QAudioDevice inputDevice(uint32_t deviceID);
};
