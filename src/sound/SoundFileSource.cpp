/*
 * Serves the bytes of a sound from a path or from memory in three ways: in chunks to a callback,
 * as a Qt device, or through a libsndfile handle. The two factories set m_inMemory, and each
 * reading method branches on it. For a memory source libsndfile works through the vio callbacks,
 * which share one Cursor holding the bytes and the read position. The SndFile handle owns both the
 * libsndfile file and that cursor, and the cursor has to outlive the file.
 */
#include "sound/SoundFileSource.h"

#include "sound/OutsideFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// Kept on the heap by SndFile because libsndfile holds its address as the user pointer: moving the
// handle moves only the unique_ptr, and the address stays valid.
struct SoundFileSource::SndFile::Cursor {
    QByteArray data;
    int64_t position = 0;
};

namespace {

using Cursor = SoundFileSource::SndFile::Cursor;

sf_count_t vioLength(void* user)
{
    return static_cast<Cursor*>(user)->data.size();
}

sf_count_t vioSeek(sf_count_t offset, int whence, void* user)
{
    auto* c = static_cast<Cursor*>(user);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = c->position;
    else if (whence == SEEK_END)
        base = c->data.size();
    // Hostile headers ask for wild offsets: refuse anything that overflows or goes before 0.
    int64_t target = 0;
    // A target past the end is accepted, and vioRead then reports 0 bytes there. With 100 bytes,
    // SEEK_END and -20 land on 80, while -101 is refused and leaves the position as it was.
    if (__builtin_add_overflow(base, int64_t(offset), &target) || target < 0)
        return -1;
    c->position = target;
    return target;
}

sf_count_t vioRead(void* ptr, sf_count_t count, void* user)
{
    auto* c = static_cast<Cursor*>(user);
    const int64_t size = c->data.size();
    if (count <= 0 || c->position >= size)
        return 0;
    // Reads stop at the end of the data: at position 90 of 100, a request for 64 bytes copies 10.
    const int64_t n = std::min<int64_t>(count, size - c->position);
    std::memcpy(ptr, c->data.constData() + c->position, size_t(n));
    c->position += n;
    return n;
}

sf_count_t vioWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* c = static_cast<Cursor*>(user);
    if (count <= 0)
        return 0;
    const int64_t end = c->position + count;
    // Writing past the end fills the gap with zeros: 10 bytes at position 120 of a 100-byte buffer
    // make it 130 long. The non-const access detaches the shared array, so the source's own bytes
    // stay unchanged.
    if (end > c->data.size())
        c->data.resize(qsizetype(end), '\0');
    std::memcpy(c->data.data() + c->position, ptr, size_t(count));
    c->position = end;
    return count;
}

sf_count_t vioTell(void* user)
{
    return static_cast<Cursor*>(user)->position;
}

SF_VIRTUAL_IO virtualIo()
{
    return SF_VIRTUAL_IO {vioLength, vioSeek, vioRead, vioWrite, vioTell};
}

constexpr int64_t kChunkBytes = 256 * 1024;

} // namespace

SoundFileSource SoundFileSource::fromPath(const QString& path)
{
    SoundFileSource s;
    s.m_path = path;
    // The path doubles as the file name, so suffix() needs no branch for the kind of source.
    s.m_fileName = path;
    return s;
}

SoundFileSource SoundFileSource::fromBytes(const QByteArray& bytes, const QString& fileName)
{
    SoundFileSource s;
    s.m_fileName = fileName;
    s.m_bytes = bytes;
    s.m_inMemory = true;
    return s;
}

QString SoundFileSource::suffix() const
{
    return QFileInfo(m_fileName).suffix();
}

std::optional<int64_t> SoundFileSource::size() const
{
    if (m_inMemory)
        return m_bytes.size();
    const QFileInfo info(m_path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

std::optional<int64_t> SoundFileSource::readChunks(
    int64_t offset, int64_t maxBytes, const std::function<bool(const char*, int64_t)>& sink) const
{
    if (offset < 0 || maxBytes < 0)
        return std::nullopt;
    if (m_inMemory) {
        const int64_t size = m_bytes.size();
        // An offset past the end is clamped, giving 0 bytes and no call of the sink. With 100
        // bytes, offset 80 and maxBytes 50, the sink gets the last 20 in a single piece, so its
        // answer has nothing left to stop.
        const int64_t start = std::min(offset, size);
        const int64_t n = std::min(maxBytes, size - start);
        if (n > 0)
            sink(m_bytes.constData() + start, n);
        return std::max<int64_t>(n, 0);
    }
    QFile file(m_path);
    // Unbuffered: the chunks below are large, Qt's own buffer would only add a copy.
    if (!outsidefile::openForReading(file, nullptr, outsidefile::kAnySize, QIODevice::Unbuffered)
        || !file.seek(offset))
        return std::nullopt;
    // Small requests get a buffer of just their size; for maxBytes 0 it is one byte and the loop
    // never runs.
    std::vector<char> buffer(size_t(std::min(kChunkBytes, std::max<int64_t>(maxBytes, 1))));
    int64_t total = 0;
    while (total < maxBytes) {
        const int64_t want = std::min<int64_t>(int64_t(buffer.size()), maxBytes - total);
        const int64_t got = file.read(buffer.data(), want);
        // A failed read makes the whole result absent, even though the sink may already have
        // received earlier chunks.
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // Counted before the sink answers, so the chunk on which it stops is part of the total.
        total += got;
        if (!sink(buffer.data(), got))
            break;
    }
    return total;
}

std::unique_ptr<QIODevice> SoundFileSource::openDevice() const
{
    if (m_inMemory) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(m_bytes);
        if (!buffer->open(QIODevice::ReadOnly))
            return nullptr;
        return buffer;
    }
    auto file = std::make_unique<QFile>(m_path);
    if (!outsidefile::openForReading(*file))
        return nullptr;
    return file;
}

SoundFileSource::SndFile::~SndFile()
{
    // The destructor body runs before the members are destroyed, so the cursor still exists if
    // closing calls back into it.
    if (m_file)
        sf_close(m_file);
}

SoundFileSource::SndFile::SndFile(SndFile&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr))
    , m_info(other.m_info)
    , m_cursor(std::move(other.m_cursor))
{
}

SoundFileSource::SndFile& SoundFileSource::SndFile::operator=(SndFile&& other) noexcept
{
    if (this != &other) {
        // The old file is closed while its own cursor is still alive; replacing m_cursor first
        // would leave it with a dangling user pointer.
        if (m_file)
            sf_close(m_file);
        m_file = std::exchange(other.m_file, nullptr);
        m_info = other.m_info;
        m_cursor = std::move(other.m_cursor);
    }
    return *this;
}

SoundFileSource::SndFile SoundFileSource::openSndfile() const
{
    SndFile handle;
    if (m_inMemory) {
        handle.m_cursor = std::make_unique<SndFile::Cursor>();
        handle.m_cursor->data = m_bytes;
        SF_VIRTUAL_IO io = virtualIo();
        handle.m_file = sf_open_virtual(&io, SFM_READ, &handle.m_info, handle.m_cursor.get());
    } else {
        // The file may have become a named pipe since it was looked at: libsndfile gets a
        // descriptor opened without waiting and looked at again, and closes it.
        if (const int fd = outsidefile::openDescriptor(m_path); fd >= 0)
            handle.m_file = sf_open_fd(fd, SFM_READ, &handle.m_info, SF_TRUE);
    }
    // A failed open leaves an empty handle that does not hold on to the source's bytes.
    if (!handle.m_file)
        handle.m_cursor.reset();
    return handle;
}
