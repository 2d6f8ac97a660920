#pragma once
// The audio devices of the machine as the recorder offers them: input and output lists keyed by
// name, the default input, and the sample rates of a device. Everything is asked of an enumerator,
// so that tests can stand in for the hardware; nothing is cached, and the windows that list devices
// ask to hear of changes (watchDevices). Main thread.

#include <QMap>
#include <QString>

#include <functional>

#include <cstdint>
#include <utility>
#include <vector>

// One audio device: its name, a numeric identifier (stable for the device) and its unique text.
struct DeviceID {
    QString name;
    uint32_t deviceID = 0;
    QString UID;

    bool operator==(const DeviceID&) const = default;
};
size_t qHash(const DeviceID& device, size_t seed = 0);

// What the platform tells about its devices.
class QObject;

class AudioDeviceEnumerator {
public:
    struct Device {
        QString name;
        uint32_t deviceID = 0;
        QString UID;
        bool hasInput = false;
        bool hasOutput = false;
        std::vector<std::pair<double, double>> sampleRateRanges; // [minimum, maximum] in Hz
        double preferredSampleRate = 0; // Hz, the rate the device runs at; 0 when not known
    };
    virtual ~AudioDeviceEnumerator() = default;
    virtual std::vector<Device> devices() const = 0;
    // 0 when there is none.
    virtual uint32_t defaultInputDevice() const = 0;
    // Runs `changed` on the main thread whenever devices come or go, for as long as `context`
    // lives; an enumerator that cannot tell (the default) never runs it.
    virtual void watchDevices(QObject* context, std::function<void()> changed) const
    {
        (void)context;
        (void)changed;
    }
};

class AudioDevices {
public:
    // Scans every device at once.
    explicit AudioDevices(const AudioDeviceEnumerator& enumerator);

    const QMap<QString, DeviceID>& inputDevices() const { return m_inputDevices; }
    const QMap<QString, DeviceID>& outputDevices() const { return m_outputDevices; }

    // The maximum of every reported range, in order and each once: single rates each, a continuous
    // range its top.
    static std::vector<double> availableSampleRates(const AudioDeviceEnumerator& enumerator, uint32_t deviceID);
    // The device's own rate in Hz; 0 when the device is unknown or does not tell.
    static double preferredSampleRate(const AudioDeviceEnumerator& enumerator, uint32_t deviceID);

private:
    void addDevice(const AudioDeviceEnumerator::Device& device);

    QMap<QString, DeviceID> m_inputDevices;
    QMap<QString, DeviceID> m_outputDevices;
};
