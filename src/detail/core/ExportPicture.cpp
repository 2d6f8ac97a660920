/*
 * Works out tick positions for an exported picture and builds the bytes that carry its metadata.
 * exifBlock lets libexif serialise two entries and strips the prefix, so that one block suits both
 * formats: withExifInJpeg puts the prefix back inside a segment, withExifInPng wraps the bare
 * block in a chunk with a checksum. Neither inserter decodes the image; each checks the leading
 * bytes, finds the insert position and returns a changed copy.
 */
#include "detail/core/ExportPicture.h"

#include <libexif/exif-data.h>

#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace exportpicture {

std::vector<Tick> frequencyTicks(double topKHz, int spacing, double viewHeight, double height)
{
    std::vector<Tick> ticks;
    if (!(topKHz > 0) || spacing <= 0 || !(viewHeight > 0))
        return ticks;
    // Rounding up can add one label beyond the picture: 125 kHz at a spacing of 20 gives seven
    // candidates, the last at 140 kHz. The margin test below drops it unless the export is taller
    // than the view.
    const int count = int(std::ceil(topKHz / spacing));
    for (int i = 1; i <= count; ++i) {
        const double y = std::ceil(i * spacing * viewHeight / topKHz);
        if (height - y > 50)
            ticks.push_back({y, i * spacing});
    }
    return ticks;
}

std::vector<Tick> timeTicks(double durationMs, double viewWidth, double width)
{
    std::vector<Tick> ticks;
    if (!(durationMs > 0) || !(viewWidth > 0) || !(width > 0))
        return ticks;
    const double q = durationMs / viewWidth;
    // Aims at roughly 100 points between ticks, rounded down to a multiple of 5 ms. For 100 ms
    // over 800 points, q is 0.125, 100 q rounds up to 13 and c becomes 10 ms, so ticks stand 80
    // points apart.
    double c = 5 * std::floor(std::ceil(100 * q) / 5);
    if (c == 0)
        c = 1;
    const double p = c / q;
    const double n = std::ceil(width / p);
    // A tick that would fall exactly on the right edge is left out, since j stays below n; the
    // fixed cap bounds the list for extreme widths.
    for (int j = 1; j < n && j < 100000; ++j)
        ticks.push_back({j * p, int(j * c)});
    return ticks;
}

namespace {
// The payload comes from the same allocator as the entry, which releases it later. Adding the
// entry makes the content take its own reference, so both references held here are dropped at the
// end. If the allocation fails, the entry is left out of the block.
void addEntry(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, const QByteArray& bytes)
{
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, bytes.size()));
    if (entry->data) {
        std::memcpy(entry->data, bytes.constData(), size_t(bytes.size()));
        entry->size = unsigned(bytes.size());
        // Components equal bytes because both formats used here have one-byte elements.
        entry->components = unsigned(bytes.size());
        entry->format = format;
        entry->tag = tag;
        exif_content_add_entry(data->ifd[ifd], entry);
    }
    exif_entry_unref(entry);
    exif_mem_unref(mem);
}

// The CRC-32 that PNG chunks use, one table lookup per byte; the table is built on the first call.
uint32_t crc32(const QByteArray& bytes)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
} // namespace

QByteArray exifBlock(const QString& userComment, const QString& relatedSoundFile)
{
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_data_new(), exif_data_unref);
    if (!data)
        return {};
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    // A user comment starts with its 8-byte character code.
    addEntry(data.get(), EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, EXIF_FORMAT_UNDEFINED,
        QByteArray("ASCII\0\0\0", 8) + userComment.toUtf8());
    // Related sound file is 13 ASCII characters in the standard; the whole name is kept.
    addEntry(data.get(), EXIF_IFD_EXIF, EXIF_TAG_RELATED_SOUND_FILE, EXIF_FORMAT_ASCII,
        relatedSoundFile.toUtf8() + QByteArray(1, '\0'));
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &bytes, &size);
    if (!bytes)
        return {};
    // The constructor copies the bytes, so the library's buffer can be freed straight away.
    QByteArray block(reinterpret_cast<const char*>(bytes), int(size));
    free(bytes);
    // The saved data starts with "Exif\0\0"; the block is what follows.
    if (block.startsWith(QByteArray("Exif\0\0", 6)))
        block.remove(0, 6);
    return block;
}

std::optional<QByteArray> withExifInJpeg(const QByteArray& jpeg, const QByteArray& exif)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exif;
    // The segment length is a 16-bit field that counts its own two bytes, so the payload may hold
    // at most 65533 bytes, prefix included.
    if (jpeg.size() < 4 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8
        || payload.size() + 2 > 0xFFFF)
        return std::nullopt;
    int at = 2;
    // After a JFIF APP0 segment, where readers expect the EXIF segment.
    if (uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0 && jpeg.size() >= 6) {
        // The length counts itself but not the marker: a usual APP0 length of 16 puts the insert
        // position at 20. A length running past the data leaves the position directly after the
        // start marker.
        const int length = (uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]);
        if (4 + length <= jpeg.size())
            at = 2 + 2 + length;
    }
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    QByteArray out = jpeg;
    out.insert(at, segment);
    return out;
}

std::optional<QByteArray> withExifInPng(const QByteArray& png, const QByteArray& exif)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // The signature, then IHDR: length, type, 13 bytes of data, CRC.
    const int ihdrEnd = 8 + 4 + 4 + 13 + 4;
    if (!png.startsWith(signature) || png.size() < ihdrEnd || png.mid(12, 4) != "IHDR")
        return std::nullopt;
    const QByteArray typeAndData = QByteArray("eXIf") + exif;
    // The length field counts the data alone, while the checksum covers type and data.
    const QByteArray chunk
        = bigEndian32(uint32_t(exif.size())) + typeAndData + bigEndian32(crc32(typeAndData));
    QByteArray out = png;
    out.insert(ihdrEnd, chunk);
    return out;
}

} // namespace exportpicture
