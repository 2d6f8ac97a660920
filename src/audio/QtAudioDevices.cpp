/*
 * Turns Qt's separate input and output lists into one list of numbered devices. devices() merges
 * entries with the same number and takes their rates from nominalRanges(). inputDevice() goes the
 * other way by hashing the current inputs until one matches, so no table of numbers is kept.
 * watchDevices() works apart from these and compares snapshots of the raw ids.
 */
#include "audio/QtAudioDevices.h"

#include <QMediaDevices>
#include <QTimer>

#include <memory>

uint32_t QtAudioDeviceEnumerator::numericID(const QByteArray& id)
{
    // FNV-1a: the same device gets the same number in every run.
    uint32_t hash = 2166136261u;
    for (const char c : id) {
        // The cast stops sign extension: where char is signed, byte 0xE4 would otherwise enter as
        // 0xFFFFFFE4 and change the number.
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    // 0 is what defaultInputDevice() returns for no device, so no real device may have it.
    return hash == 0 ? 1 : hash;
}

// Preferred 48000 with 1 to 384000 gives only 48000; preferred 0 with 8000 to 96000 gives that
// range. A fixed rate equal to the preferred one is listed twice, which
// AudioDevices::availableSampleRates() evens out.
std::vector<std::pair<double, double>> QtAudioDeviceEnumerator::nominalRanges(double preferred, double minimum,
                                                                              double maximum)
{
    std::vector<std::pair<double, double>> ranges;
    if (preferred > 0)
        ranges.emplace_back(preferred, preferred);
    if (maximum > 0 && minimum == maximum)
        ranges.emplace_back(maximum, maximum); // a device of one fixed rate
    else if (maximum > 0 && minimum <= maximum && ranges.empty())
        ranges.emplace_back(minimum, maximum); // nothing better known: the range, as the backend gives it
    return ranges;
}

std::vector<AudioDeviceEnumerator::Device> QtAudioDeviceEnumerator::devices() const
{
    std::vector<Device> result;
    // A device found in both lists becomes one entry. Inputs are added first, so its name and
    // rates come from the input side and the output pass only sets hasOutput.
    auto add = [&result](const QAudioDevice& d, bool input) {
        const uint32_t id = numericID(d.id());
        for (Device& known : result) {
            if (known.deviceID == id) {
                (input ? known.hasInput : known.hasOutput) = true;
                return;
            }
        }
        Device device;
        device.name = d.description();
        device.deviceID = id;
        device.UID = QString::fromUtf8(d.id());
        device.hasInput = input;
        device.hasOutput = !input;
        const double preferred = d.preferredFormat().sampleRate();
        device.preferredSampleRate = preferred > 0 ? preferred : 0;
        device.sampleRateRanges = nominalRanges(preferred, d.minimumSampleRate(), d.maximumSampleRate());
        result.push_back(device);
    };
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        add(d, true);
    for (const QAudioDevice& d : QMediaDevices::audioOutputs())
        add(d, false);
    return result;
}

uint32_t QtAudioDeviceEnumerator::defaultInputDevice() const
{
    const QAudioDevice d = QMediaDevices::defaultAudioInput();
    return d.isNull() ? 0 : numericID(d.id());
}

QAudioDevice QtAudioDeviceEnumerator::inputDevice(uint32_t deviceID)
{
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        if (numericID(d.id()) == deviceID)
            return d;
    return {};
}

// `context` owns the watcher and the timer and is the receiver of the connections, so watching
// ends when it is destroyed.
void QtAudioDeviceEnumerator::watchDevices(QObject* context, std::function<void()> changed) const
{
    if (!context || !changed)
        return;
    // Qt's change signals do not come with every sound server; the lists it keeps are cheap to
    // read, so they are also compared every second and a difference counts as a change.
    auto ids = [] {
        QList<QByteArray> list;
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            list << d.id();
        // Marks the border between inputs and outputs, so a device that moves from one list to the
        // other changes the result.
        list << QByteArray();
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            list << d.id();
        return list;
    };
    // Shared by the copies of `check` in all three connections, so a change seen by a signal is
    // not reported again by the timer.
    auto last = std::make_shared<QList<QByteArray>>(ids());
    auto check = [ids, last, changed] {
        QList<QByteArray> now = ids();
        if (now == *last)
            return;
        *last = std::move(now);
        changed();
    };
    auto* media = new QMediaDevices(context);
    QObject::connect(media, &QMediaDevices::audioInputsChanged, context, check);
    QObject::connect(media, &QMediaDevices::audioOutputsChanged, context, check);
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, check);
    timer->start(1000);
}
