#include "tools/core/QZPastedSound.h"

#include "calls/ClipboardPayload.h"

#include <QMimeData>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'S', 'V', 'X', 'S'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHasStart = 1;
constexpr uint32_t kHasSize = 2;
constexpr uint32_t kHasSamples = 4;

template <typename T>
void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

// Reads little-endian values and checks every length against the bytes that are left.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(bytes.constData())
        , m_left(size_t(bytes.size()))
    {
    }
    template <typename T>
    std::optional<T> take()
    {
        if (m_left < sizeof(T))
            return std::nullopt;
        const T value = qFromLittleEndian<T>(m_data);
        m_data += sizeof(T);
        m_left -= sizeof(T);
        return value;
    }
    bool takeMagic()
    {
        if (m_left < sizeof(kMagic) || std::memcmp(m_data, kMagic, sizeof(kMagic)) != 0)
            return false;
        m_data += sizeof(kMagic);
        m_left -= sizeof(kMagic);
        return true;
    }
    size_t left() const { return m_left; }

private:
    const char* m_data;
    size_t m_left;
};

} // namespace

QString QZPastedSound::pasteboardType()
{
    return QStringLiteral("application/x-org.sonvexa.soundObject3");
}

QByteArray QZPastedSound::encode() const
{
    QByteArray out;
    out.append(kMagic, sizeof(kMagic));
    put<uint32_t>(out, kVersion);
    put<uint32_t>(out, kHasStart | kHasSize | (soundData ? kHasSamples : 0));
    put<int64_t>(out, startSample);
    put<int64_t>(out, sizeSamples);
    if (soundData) {
        out.reserve(out.size() + 8 + qsizetype(soundData->size() * sizeof(float)));
        put<uint64_t>(out, uint64_t(soundData->size()));
        for (float v : *soundData)
            put<float>(out, v);
    }
    return out;
}

std::optional<QZPastedSound> QZPastedSound::decode(const QByteArray& bytes)
{
    Reader in(bytes);
    if (!in.takeMagic())
        return std::nullopt;
    const auto version = in.take<uint32_t>();
    const auto flags = in.take<uint32_t>();
    if (!version || *version != kVersion || !flags
        || (*flags & ~(kHasStart | kHasSize | kHasSamples)) != 0)
        return std::nullopt;
    QZPastedSound sound;
    if (*flags & kHasStart) {
        const auto v = in.take<int64_t>();
        if (!v || *v < 0)
            return std::nullopt;
        sound.startSample = *v;
    }
    if (*flags & kHasSize) {
        const auto v = in.take<int64_t>();
        if (!v || *v < 0)
            return std::nullopt;
        sound.sizeSamples = *v;
    }
    if (*flags & kHasSamples) {
        const auto count = in.take<uint64_t>();
        // The count is checked against the bytes before anything is allocated.
        if (!count || *count > in.left() / sizeof(float))
            return std::nullopt;
        std::vector<float> samples(static_cast<size_t>(*count));
        for (float& v : samples) {
            v = *in.take<float>();
            if (!std::isfinite(v))
                return std::nullopt;
        }
        sound.soundData = std::move(samples);
    }
    if (in.left() != 0)
        return std::nullopt;
    return sound;
}

std::unique_ptr<QMimeData> QZPastedSound::mimeData() const
{
    return clipboardpayload::mimeData(pasteboardType(), encode());
}

std::optional<QZPastedSound> QZPastedSound::fromMimeData(const QMimeData* data)
{
    const auto bytes = clipboardpayload::bytes(data, pasteboardType());
    return bytes ? decode(*bytes) : std::nullopt;
}

bool QZPastedSound::writeToClipboard(QClipboard* clipboard) const
{
    return clipboardpayload::write(clipboard, pasteboardType(), encode());
}

std::optional<QZPastedSound> QZPastedSound::readFromClipboard(const QClipboard* clipboard)
{
    const auto bytes = clipboardpayload::read(clipboard, pasteboardType());
    return bytes ? decode(*bytes) : std::nullopt;
}

int64_t QZPastedSound::pasteCount() const
{
    if (!soundData)
        return 0;
    return std::clamp<int64_t>(sizeSamples, 0, int64_t(soundData->size()));
}
