/*
 * Converts an excerpt of samples to and from a little-endian byte record and moves it over the
 * clipboard. Writing appends the fields in a fixed order; reading walks the same order with every
 * length checked and gives up at the first mismatch. The view function does the parsing and leaves
 * the samples in the caller's bytes where it can, while decode builds on it and copies them into
 * an object that stands alone.
 */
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
// Each flag is a single bit, so a record with all three fields carries 7 and one without samples
// carries 3.
constexpr uint32_t kHasStart = 1;
constexpr uint32_t kHasSize = 2;
constexpr uint32_t kHasSamples = 4;

template <typename T>
void put(QByteArray& out, T value)
{
    // The type fixes the width written, which is why callers spell it out: a uint32_t of 1 appends
    // the bytes 01 00 00 00.
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

// Reads little-endian values and checks every length against the bytes that are left.
class Reader {
public:
    // Keeps only a pointer into the array, which must outlive the reader unchanged.
    explicit Reader(const QByteArray& bytes)
        : m_data(bytes.constData())
        , m_left(size_t(bytes.size()))
    {
    }
    template <typename T>
    std::optional<T> take()
    {
        // A failed read consumes nothing and leaves the position where it was.
        if (m_left < sizeof(T))
            return std::nullopt;
        const T value = qFromLittleEndian<T>(m_data);
        m_data += sizeof(T);
        m_left -= sizeof(T);
        return value;
    }
    bool takeMagic()
    {
        // The length is tested first so that the comparison cannot run past the end.
        if (m_left < sizeof(kMagic) || std::memcmp(m_data, kMagic, sizeof(kMagic)) != 0)
            return false;
        m_data += sizeof(kMagic);
        m_left -= sizeof(kMagic);
        return true;
    }
    size_t left() const { return m_left; }
    // Passes over `count` bytes (at most those left) and gives where they began.
    const char* skip(size_t count)
    {
        const char* at = m_data;
        count = std::min(count, m_left);
        m_data += count;
        m_left -= count;
        return at;
    }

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
    // The stored sizeSamples is written as it stands, even if it differs from the number of
    // samples held.
    if (soundData)
        return encode(startSample, sizeSamples, *soundData);
    QByteArray out;
    out.append(kMagic, sizeof(kMagic));
    put<uint32_t>(out, kVersion);
    put<uint32_t>(out, kHasStart | kHasSize);
    put<int64_t>(out, startSample);
    put<int64_t>(out, sizeSamples);
    return out;
}

QByteArray QZPastedSound::encode(int64_t startSample, std::span<const float> samples)
{
    return encode(startSample, int64_t(samples.size()), samples);
}

QByteArray QZPastedSound::encode(
    int64_t startSample, int64_t sizeSamples, std::span<const float> samples)
{
    QByteArray out;
    // These fields add up to 36 bytes, a multiple of four, so the samples are aligned for float
    // whenever the array's own start is.
    constexpr qsizetype head = sizeof(kMagic) + 4 + 4 + 8 + 8 + 8;
    out.reserve(head + qsizetype(samples.size() * sizeof(float)));
    out.append(kMagic, sizeof(kMagic));
    put<uint32_t>(out, kVersion);
    put<uint32_t>(out, kHasStart | kHasSize | kHasSamples);
    put<int64_t>(out, startSample);
    put<int64_t>(out, sizeSamples);
    put<uint64_t>(out, uint64_t(samples.size()));
    // The array must reach its full size before samples are written through the raw pointer, and
    // the pointer is taken only afterwards because resizing may move the buffer.
    out.resize(head + qsizetype(samples.size() * sizeof(float)));
    char* to = out.data() + head;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // An empty span may have a null pointer, which memcpy must not be given.
        if (!samples.empty())
            std::memcpy(to, samples.data(), samples.size() * sizeof(float));
    } else {
        for (float v : samples) {
            qToLittleEndian(v, to);
            to += sizeof(float);
        }
    }
    return out;
}

int64_t QZPastedSound::View::pasteCount() const
{
    if (!hasSamples)
        return 0;
    // A stated size of 10 with 4 samples present gives 4.
    return std::clamp<int64_t>(sizeSamples, 0, int64_t(m_samples.size()));
}

std::optional<QZPastedSound::View> QZPastedSound::view(const QByteArray& bytes, bool checkSamples)
{
    Reader in(bytes);
    if (!in.takeMagic())
        return std::nullopt;
    const auto version = in.take<uint32_t>();
    const auto flags = in.take<uint32_t>();
    if (!version || *version != kVersion || !flags
        || (*flags & ~(kHasStart | kHasSize | kHasSamples)) != 0)
        return std::nullopt;
    View view;
    // The fields carry no names of their own, so this order must stay the same as in encode.
    if (*flags & kHasStart) {
        const auto v = in.take<int64_t>();
        if (!v || *v < 0)
            return std::nullopt;
        view.startSample = *v;
    }
    if (*flags & kHasSize) {
        const auto v = in.take<int64_t>();
        if (!v || *v < 0)
            return std::nullopt;
        view.sizeSamples = *v;
    }
    if (*flags & kHasSamples) {
        // Dividing the bytes left, instead of multiplying the count, avoids wrapping: a count of
        // 2^62 times 4 would come out as 0 in 64 bits and pass.
        const auto count = in.take<uint64_t>();
        // The count is checked against the bytes before anything is read or allocated.
        if (!count || *count > in.left() / sizeof(float))
            return std::nullopt;
        const char* at = in.skip(size_t(*count) * sizeof(float));
        // A byte array may begin at any address, so alignment is tested at run time along with the
        // byte order.
        const bool inPlace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            && reinterpret_cast<uintptr_t>(at) % alignof(float) == 0;
        if (inPlace) {
            view.m_samples = {reinterpret_cast<const float*>(at), size_t(*count)};
        } else {
            view.m_converted.resize(size_t(*count));
            for (float& v : view.m_converted) {
                v = qFromLittleEndian<float>(at);
                at += sizeof(float);
            }
            // The span points into the vector's heap buffer, which stays put when the view is
            // moved, so returning the view keeps it valid.
            view.m_samples = view.m_converted;
        }
        view.hasSamples = true;
        if (checkSamples && !std::all_of(view.m_samples.begin(), view.m_samples.end(), [](float v) {
                return std::isfinite(v);
            }))
            return std::nullopt;
    }
    if (in.left() != 0)
        return std::nullopt;
    return view;
}

std::optional<QZPastedSound> QZPastedSound::decode(const QByteArray& bytes)
{
    // Uses the full check, so a single NaN or infinity refuses the object.
    const auto read = view(bytes);
    if (!read)
        return std::nullopt;
    QZPastedSound sound;
    sound.startSample = read->startSample;
    sound.sizeSamples = read->sizeSamples;
    // A record with a sample count of zero gives an empty vector here, which is distinct from no
    // soundData at all.
    if (read->hasSamples)
        sound.soundData = std::vector<float>(read->samples().begin(), read->samples().end());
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
