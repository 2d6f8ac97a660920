/*
 * Lists devices by name and answers questions about their sample rates. The constructor fills the
 * input and output tables once from the enumerator. The two rate functions do not use these tables
 * but ask the enumerator again at each call.
 */
#include "audio/core/AudioDevices.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(audiosystem, "audiosystem")

size_t qHash(const DeviceID& device, size_t seed)
{
    // Fields mixed in here must also count in DeviceID's equality, or equal records could get
    // different hashes.
    return qHashMulti(seed, device.name, device.deviceID, device.UID);
}

AudioDevices::AudioDevices(const AudioDeviceEnumerator& enumerator)
{
    for (const auto& device : enumerator.devices())
        addDevice(device);
}

void AudioDevices::addDevice(const AudioDeviceEnumerator::Device& device)
{
    if (device.name.isEmpty() || device.UID.isEmpty())
        return;
    const DeviceID record {device.name, device.deviceID, device.UID};
    if (device.hasInput) {
        // A second device of the same name is listed as "<name>-1"; a third replaces that entry.
        const QString key = m_inputDevices.contains(device.name) ? device.name + QStringLiteral("-1") : device.name;
        m_inputDevices.insert(key, record);
    }
    // Outputs get no suffix: of several with one name, the last one added stays.
    if (device.hasOutput)
        m_outputDevices.insert(device.name, record);
}

// Collects the upper end of each range, without repeats and in the enumerator's order: (48000,
// 48000) and (8000, 96000) give 48000 and 96000. An unknown id gives an empty list.
std::vector<double> AudioDevices::availableSampleRates(const AudioDeviceEnumerator& enumerator, uint32_t deviceID)
{
    qCDebug(audiosystem, "Start querying samplerates for deviceid %u", deviceID);
    qCDebug(audiosystem, "audioDevice got address %u", 0x6e737223u); // the rates property, 'nsr#'
    std::vector<double> rates;
    for (const auto& device : enumerator.devices()) {
        if (device.deviceID != deviceID)
            continue;
        qCDebug(audiosystem, "audioDevice got size %u", unsigned(device.sampleRateRanges.size() * 16));
        for (const auto& range : device.sampleRateRanges) {
            qCDebug(audiosystem, "audioDevice got maxsample %f", range.second);
            if (std::find(rates.begin(), rates.end(), range.second) == rates.end())
                rates.push_back(range.second);
        }
        break;
    }
    return rates;
}

// 0 means either an unknown device or a device without a known preferred rate.
double AudioDevices::preferredSampleRate(const AudioDeviceEnumerator& enumerator, uint32_t deviceID)
{
    for (const auto& device : enumerator.devices())
        if (device.deviceID == deviceID)
            return device.preferredSampleRate > 0 ? device.preferredSampleRate : 0;
    return 0;
}
