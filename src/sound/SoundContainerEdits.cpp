// Sample edits of SoundContainer: resampling, cut, insert, amplify and the waveform summaries.

#include "sound/SoundContainer.h"

#include "sound/SampleRateConverter.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Channel blocks addressed by the header must lie inside the buffer before an edit relies on them.
bool blocksInsideBuffer(const audioHeader& header, size_t bufferSize)
{
    if (header.channelCount < 1 || header.sampleCount < 0)
        return false;
    const auto count = uint64_t(header.sampleCount);
    return count <= bufferSize / uint64_t(header.channelCount);
}

} // namespace

bool SoundContainer::resample(int newRate)
{
    const int oldRate = m_header.samplerate;
    if (oldRate <= 0 || newRate <= 0) {
        qWarning().noquote()
            << "Audio error"
            << QStringLiteral("invalid sample rate %1 -> %2").arg(oldRate).arg(newRate);
        return false;
    }
    if (oldRate == newRate)
        return true;
    const Samples& data = *m_soundData;
    if (!blocksInsideBuffer(m_header, data.size())) {
        qWarning().noquote() << "Audio error"
                             << "samples shorter than the header";
        return false;
    }

    // The header's rate, not the stream description: the description is not updated when the rate
    // is changed and may be absent altogether.
    const SampleRateConverter converter(oldRate, newRate);
    const int channels = m_header.channelCount;
    const auto count = size_t(m_header.sampleCount);
    const int64_t expected = converter.outputLength(m_header.sampleCount);
    if (expected < 0
        || uint64_t(expected) * uint64_t(channels)
            > uint64_t(std::numeric_limits<int32_t>::max())) {
        qWarning().noquote() << "Audio error"
                             << "result too long";
        return false;
    }

    std::vector<Samples> converted;
    converted.reserve(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        QString error;
        auto block = converter.convert(std::span(data).subspan(size_t(c) * count, count), &error);
        if (!block) {
            qWarning().noquote() << "Audio error" << error;
            return false;
        }
        converted.push_back(std::move(*block));
    }
    // Every block gets the same length (they are the same length in practice).
    size_t newCount = converted.front().size();
    for (const auto& block : converted)
        newCount = std::min(newCount, block.size());

    Samples result;
    result.reserve(newCount * size_t(channels));
    for (const auto& block : converted)
        result.insert(result.end(), block.begin(), block.begin() + ptrdiff_t(newCount));
    setSoundData(std::move(result));
    m_header.sampleCount = int64_t(newCount);
    return true;
}

bool SoundContainer::cut(int64_t start, int64_t length)
{
    const int64_t s = m_header.sampleCount;
    if (start < 0 || length < 0 || start > s || length > s - start
        || !blocksInsideBuffer(m_header, m_soundData->size()))
        return false;
    if (length == 0)
        return true;

    if (holdsSamplesAlone()) {
        // Every kept piece moves down to its new place in the same buffer: channel c's pieces
        // land below c × s, where nothing of a later channel is read any more.
        Samples data = takeSoundData();
        float* p = data.data();
        const int64_t kept = s - length;
        const int channels = m_header.channelCount;
        for (int c = 0; c < channels; ++c) {
            float* from = p + ptrdiff_t(c) * s;
            float* to = p + ptrdiff_t(c) * kept;
            std::memmove(to, from, size_t(start) * sizeof(float));
            std::memmove(to + start, from + start + length, size_t(s - start - length) * sizeof(float));
        }
        // Entries beyond the channel blocks are not addressed but stay, as they would after an erase.
        const size_t rest = data.size() - size_t(channels) * size_t(s);
        std::memmove(p + ptrdiff_t(channels) * kept, p + ptrdiff_t(channels) * s, rest * sizeof(float));
        data.resize(data.size() - size_t(length) * size_t(channels));
        setSoundData(std::move(data));
        m_header.sampleCount = kept;
        return true;
    }

    const Samples& data = *m_soundData;
    Samples result;
    result.reserve(data.size() - size_t(length) * size_t(m_header.channelCount));
    for (int c = 0; c < m_header.channelCount; ++c) {
        const auto block = data.begin() + ptrdiff_t(c) * s;
        result.insert(result.end(), block, block + start);
        result.insert(result.end(), block + start + length, block + s);
    }
    // Entries beyond the channel blocks are not addressed but stay, as they would after an erase.
    result.insert(result.end(), data.begin() + ptrdiff_t(m_header.channelCount) * s, data.end());
    setSoundData(std::move(result));
    m_header.sampleCount = s - length;
    return true;
}

bool SoundContainer::insert(std::span<const float> samples, int64_t count, int64_t at)
{
    const int64_t s = m_header.sampleCount;
    if (m_header.channelCount != 1 || count < 0 || uint64_t(count) > samples.size() || at < 0
        || at > s || !blocksInsideBuffer(m_header, m_soundData->size()))
        return false;
    if (count == 0)
        return true;

    // A buffer with room left by an earlier cut takes the samples where it is.
    if (holdsSamplesAlone() && m_soundData->capacity() - m_soundData->size() >= size_t(count)) {
        Samples data = takeSoundData();
        data.insert(data.begin() + at, samples.begin(), samples.begin() + count);
        setSoundData(std::move(data));
        m_header.sampleCount = s + count;
        return true;
    }

    const Samples& data = *m_soundData;
    Samples result;
    result.reserve(data.size() + size_t(count));
    result.insert(result.end(), data.begin(), data.begin() + at);
    result.insert(result.end(), samples.begin(), samples.begin() + count);
    result.insert(result.end(), data.begin() + at, data.end());
    setSoundData(std::move(result));
    m_header.sampleCount = s + count;
    return true;
}

bool SoundContainer::amplify(
    bool selectionOnly, std::optional<int64_t> start, std::optional<int64_t> length, float factor)
{
    if (factor == 0.0f || !std::isfinite(factor))
        return false;
    const int64_t s = m_header.sampleCount;
    const int channels = std::max(0, m_header.channelCount);
    Samples data = takeSoundData();
    const auto size = int64_t(data.size());

    // Symmetric clipping: a loud negative half-wave must not leave the sample range either.
    auto scale = [&data, factor](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i)
            data[size_t(i)] = std::clamp(data[size_t(i)] * factor, -1.0f, 1.0f);
    };
    if (selectionOnly && start && length) {
        // The range stays inside each channel block, so a long selection cannot spill into the
        // next.
        const int64_t len = std::clamp<int64_t>(*length, 0, s);
        const int64_t from = std::clamp<int64_t>(*start, 0, s);
        const int64_t to = *start > s - len ? s : std::max(from, *start + len);
        for (int c = 0; c < channels; ++c) {
            const int64_t base = int64_t(c) * s;
            scale(std::min(base + from, size), std::min(base + to, size));
        }
    } else {
        scale(0, std::min(int64_t(channels) * s, size));
    }
    setSoundData(std::move(data));
    return true;
}

std::vector<float> SoundContainer::blockMaxima(int64_t blockSize, int64_t offset) const
{
    std::vector<float> result;
    const int64_t s = m_header.sampleCount;
    if (s <= 0 || blockSize < 1 || m_activeChannel < 0 || m_activeChannel >= m_header.channelCount)
        return result;
    const Samples& data = *m_soundData;
    const auto size = int64_t(data.size());
    const int64_t d = s * m_activeChannel;
    const int64_t e = d + s;
    result.reserve(size_t(s / blockSize));
    // A block that would end exactly at the channel's end is not produced; the overview relies on
    // this count.
    for (int64_t p = d; p + blockSize < e; p += blockSize) {
        const int64_t q = p + offset;
        if (q < 0 || q + blockSize > size)
            continue;
        const float* block = data.data() + q;
        float m = block[0];
        for (int64_t i = 1; i < blockSize; ++i)
            m = std::max(m, block[i]);
        result.push_back(m);
    }
    return result;
}

float SoundContainer::maximumSample(
    std::span<const float> samples, std::optional<int64_t> start, int64_t length)
{
    if (!start || length < 1)
        return 1.0f;
    const auto size = int64_t(samples.size());
    const int64_t i = std::max<int64_t>(*start, 0);
    const int64_t end = *start > size - length ? size : std::min(*start + length, size);
    float m = 0.0f;
    for (int64_t k = i; k < end; ++k)
        m = std::max(m, samples[size_t(k)]);
    return m;
}
