#include "sound/RiffChunks.h"

#include <QBuffer>
#include <QCoreApplication>

#include <algorithm>

namespace riffchunks {
namespace {

// A hostile file of empty chunks would otherwise list one entry per 8 bytes.
constexpr size_t kMaxChunks = 65536;
// What a RIFF size field can state.
constexpr int64_t kMaxRiffSize = 0xFFFFFFFFLL;

uint32_t le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void putLe32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("SoundContainer", text);
}

// Index of the first data chunk, or the number of chunks when there is none.
size_t dataIndex(const std::vector<Chunk>& chunks)
{
    const auto it = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.id == "data"; });
    return size_t(it - chunks.begin());
}

} // namespace

std::optional<std::vector<Chunk>> list(QIODevice& device)
{
    if (!device.seek(0))
        return std::nullopt;
    const QByteArray head = device.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    const int64_t end = std::min<int64_t>(device.size(), 8 + int64_t(le32(head.constData() + 4)));
    std::vector<Chunk> chunks;
    int64_t pos = 12;
    while (pos + 8 <= end && chunks.size() < kMaxChunks) {
        if (!device.seek(pos))
            break;
        const QByteArray header = device.read(8);
        if (header.size() != 8)
            break;
        Chunk chunk{header.left(4), pos, le32(header.constData() + 4)};
        const int64_t payloadEnd = pos + 8 + int64_t(chunk.size);
        if (payloadEnd > end)
            break; // cut short: neither it nor anything after it can be trusted
        chunks.push_back(chunk);
        pos = payloadEnd + (chunk.size & 1);
    }
    return chunks;
}

bool isWriterChunk(const QByteArray& id)
{
    return id == "fmt " || id == "data" || id == "fact" || id == "PEAK" || id == "ds64";
}

std::optional<Carried> foreignChunks(QIODevice& device, QString* error)
{
    const auto chunks = list(device);
    if (!chunks)
        return Carried{};
    const size_t data = dataIndex(*chunks);
    Carried carried;
    for (size_t i = 0; i < chunks->size(); ++i) {
        const Chunk& c = (*chunks)[i];
        if (isWriterChunk(c.id))
            continue;
        // The listing checked that header and payload lie within the file.
        QByteArray bytes;
        if (device.seek(c.offset))
            bytes = device.read(8 + int64_t(c.size));
        if (bytes.size() != 8 + int64_t(c.size)) {
            if (error)
                *error = tr("The metadata of the original file could not be read.");
            return std::nullopt;
        }
        if (c.size & 1) {
            // The pad byte as stored; a file that ends without it gets a zero, which keeps the
            // chunks that follow in the new file aligned.
            const QByteArray pad = device.read(1);
            bytes += pad.size() == 1 ? pad : QByteArray(1, '\0');
        }
        (i < data ? carried.beforeData : carried.afterData) += bytes;
    }
    return carried;
}

std::optional<QByteArray> withChunks(const QByteArray& wave, const Carried& carried, QString* error)
{
    QBuffer buffer;
    buffer.setData(wave);
    buffer.open(QIODevice::ReadOnly);
    const auto chunks = list(buffer);
    const size_t data = chunks ? dataIndex(*chunks) : 0;
    if (!chunks || data == chunks->size()) {
        if (error)
            *error = tr("The sound could not be written.");
        return std::nullopt;
    }
    if (carried.isEmpty())
        return wave;
    const Chunk& d = (*chunks)[data];
    const int64_t payloadEnd = d.offset + 8 + int64_t(d.size);
    const int64_t total = int64_t(wave.size()) + carried.beforeData.size() + carried.afterData.size()
        + ((d.size & 1) && payloadEnd >= wave.size() ? 1 : 0);
    if (total - 8 > kMaxRiffSize) {
        if (error)
            *error = tr("The sound and the metadata of the original file are too large for a WAVE file.");
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(qsizetype(total));
    out += wave.left(qsizetype(d.offset));
    out += carried.beforeData;
    out += wave.mid(qsizetype(d.offset), qsizetype(payloadEnd - d.offset));
    if (d.size & 1)
        out += payloadEnd < wave.size() ? wave.mid(qsizetype(payloadEnd), 1) : QByteArray(1, '\0');
    out += carried.afterData;
    out += wave.mid(qsizetype(payloadEnd + (d.size & 1)));
    putLe32(out.data() + 4, uint32_t(out.size() - 8));
    return out;
}

std::optional<WaveClaims> waveClaims(QIODevice& device)
{
    if (!device.seek(0))
        return std::nullopt;
    const QByteArray head = device.read(12);
    const bool rf64 = head.startsWith("RF64") || head.startsWith("BW64");
    if (head.size() != 12 || !(head.startsWith("RIFF") || rf64) || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    WaveClaims claims;
    // An RF64 file's 64-bit sizes, from its "ds64" chunk: the RIFF size, then the data size.
    std::optional<uint64_t> ds64DataBytes;
    const int64_t end = device.size();
    int64_t pos = 12;
    // Walks by the chunk headers alone; the data chunk ends the walk, since its stated size is
    // exactly what may be wrong.
    for (size_t n = 0; n < kMaxChunks && pos + 8 <= end; ++n) {
        if (!device.seek(pos))
            break;
        const QByteArray header = device.read(8);
        if (header.size() != 8)
            break;
        const uint32_t size = le32(header.constData() + 4);
        if (header.startsWith("data")) {
            claims.dataBytes
                = size == 0xFFFFFFFFu && ds64DataBytes ? *ds64DataBytes : uint64_t(size);
            break;
        }
        if (rf64 && header.startsWith("ds64") && size >= 16) {
            const QByteArray sizes = device.read(16);
            if (sizes.size() == 16)
                ds64DataBytes = uint64_t(le32(sizes.constData() + 8))
                    | uint64_t(le32(sizes.constData() + 12)) << 32;
        }
        if (header.startsWith("fmt ") && size >= 16) {
            const QByteArray fmt = device.read(16);
            if (fmt.size() == 16) {
                claims.samplerate = le32(fmt.constData() + 4);
                const auto* b = reinterpret_cast<const unsigned char*>(fmt.constData() + 12);
                claims.bytesPerFrame = uint16_t(b[0] | b[1] << 8);
                claims.bitsPerSample = uint16_t(b[2] | b[3] << 8);
            }
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    return claims;
}

} // namespace riffchunks
