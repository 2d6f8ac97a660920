/*
 * Builds a recording from silence, 16-bit bytes or floats, and hands its samples out as shared
 * snapshots. The header and the buffer are set separately, so their lengths can disagree;
 * channel() checks one against the other before it gives out a view. m_editable and the buffer's
 * use count together decide whether takeSoundData() may move the samples out or must copy them.
 */
#include "sound/SoundContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SoundContainer::SoundContainer()
{
    m_header = audioHeader::placeholder();
    m_header.fileType = FileTypes::nocturo_raw;
    m_header.sampleCount = 250000;
    m_soundData = std::make_shared<Samples>(Samples(250000, 0.0f));
    m_soundInfoText = QString::asprintf("%.0fkHz - nocturo RAW", 500000 / 1000.0);
}

SoundContainer::SoundContainer(const QByteArray& data, std::optional<audioHeader> header)
{
    if (header) {
        m_header = *header;
    } else {
        m_header = audioHeader::placeholder();
        m_header.sampleCount = data.size() / 2;
        m_header.fileType = FileTypes::nocturo_raw;
    }
    // A negative count in a given header would become a huge size_t, so it counts as 0.
    const int64_t count = std::max<int64_t>(0, m_header.sampleCount);
    Samples samples(size_t(count), 0.0f);
    convertInt16Samples(data.constData(), data.size(), samples.data(), count);
    m_soundData = std::make_shared<Samples>(std::move(samples));
}

SoundContainer::SoundContainer(Samples samples, double samplerate)
{
    m_header = audioHeader::placeholder();
    m_header.samplerate = int(samplerate);
    m_header.channelCount = 1;
    m_header.sampleCount = int64_t(samples.size());
    m_header.timeExpansion = timeExpansionForRate(m_header.samplerate);
    const double kHz = m_header.samplerate / 1000.0;
    m_soundInfoText = m_header.samplerate > 100000 ? QString::asprintf("%.0fkHz - Import", kHz)
                                                   : QString::asprintf("%.1fkHz - Import", kHz);
    m_soundData = std::make_shared<Samples>(std::move(samples));
}

// The header stays as it was: a caller that changes the length must also set sampleCount, or
// channel() reads by the old one.
void SoundContainer::setSoundData(Samples samples)
{
    m_soundData = std::make_shared<Samples>(std::move(samples));
    m_editable = true;
}

void SoundContainer::setSoundData(SamplesPtr samples)
{
    // A buffer handed in may be a const object, so it must never be changed in place; a null one
    // is replaced by an empty buffer made here, which may. Tested before the move below empties
    // the pointer.
    m_editable = !samples;
    m_soundData = samples ? std::move(samples) : std::make_shared<Samples>();
}

bool SoundContainer::holdsSamplesAlone() const
{
    if (!m_editable || m_soundData.use_count() != 1)
        return false;
    // The last other holder may have let go on another thread: its reads happen before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

SoundContainer::Samples SoundContainer::takeSoundData()
{
    if (!holdsSamplesAlone())
        return *m_soundData;
    // Made here as a mutable vector (m_editable) and held by nobody else: moving it out is safe.
    Samples samples = std::move(const_cast<Samples&>(*m_soundData));
    // Keeps soundData() non-null after the move. The header still states the old count, so
    // channel() is empty until setSoundData installs samples.
    m_soundData = std::make_shared<Samples>();
    return samples;
}

std::span<const float> SoundContainer::channel(int channelIndex) const
{
    const int64_t count = m_header.sampleCount;
    if (channelIndex < 0 || channelIndex >= m_header.channelCount || count <= 0)
        return {};
    const size_t begin = size_t(channelIndex) * size_t(count);
    // Channel 1 of a sound with 1000 samples per channel needs 2000 floats in the buffer; a
    // shorter one gives an empty span.
    if (begin + size_t(count) > m_soundData->size())
        return {};
    return {m_soundData->data() + begin, size_t(count)};
}

double SoundContainer::maxFrequency() const
{
    // Multiplied in 64 bits so that a large rate times its expansion cannot overflow int; 50000 Hz
    // at expansion 10 gives 250 kHz.
    return double(int64_t(m_header.samplerate) * m_header.timeExpansion) / 2000.0;
}

void SoundContainer::convertInt16Samples(const char* bytes, int64_t byteCount, float* out,
                                         int64_t count)
{
    // Halving drops an odd last byte.
    const int64_t n = std::min(count, byteCount / 2);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    constexpr float scale = 1.0f / 32768.0f;
    // Byte-wise assembly keeps the loop free of alignment and endianness concerns and vectorises.
    for (int64_t i = 0; i < n; ++i) {
        // The low byte comes first: 00 80 forms 0x8000, which is −32768 as int16_t and gives −1.0,
        // while FF 7F gives 32767 / 32768, just below 1.
        const auto v = int16_t(uint16_t(b[2 * i]) | uint16_t(b[2 * i + 1]) << 8);
        out[i] = float(v) * scale;
    }
}
