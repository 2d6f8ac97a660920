#pragma once
// Where a sound file's bytes come from: a file on disk or a buffer in memory with a file name (the
// name's extension picks the reader, as it does for a file). Readers go through this so that the
// same code reads files and in-memory bytes (the latter without temporary files).
//
// A plain value; cheap to copy (the buffer is shared). Any thread; one reader per instance at a
// time.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class SoundFileSource {
public:
    static SoundFileSource fromPath(const QString& path);
    static SoundFileSource fromBytes(const QByteArray& bytes, const QString& fileName);

    // The file name's extension as written ("RAW" stays "RAW").
    QString suffix() const;
    // Current length in bytes; absent when the file cannot be examined.
    std::optional<int64_t> size() const;
    // Hands the bytes from `offset` on, at most `maxBytes` of them, to `sink` in chunks of a few
    // hundred kB (a file is never read whole into memory here); `sink` returns false to stop early.
    // Returns the bytes handed over, or absent when the file cannot be opened or a read fails.
    std::optional<int64_t> readChunks(int64_t offset, int64_t maxBytes,
        const std::function<bool(const char*, int64_t)>& sink) const;

    // The bytes as a readable, seekable device; null when the file cannot be opened.
    std::unique_ptr<QIODevice> openDevice() const;

    // An open libsndfile handle; closes itself. `info` is filled by the open.
    class SndFile {
    public:
        SndFile() = default;
        ~SndFile();
        SndFile(SndFile&& other) noexcept;
        SndFile& operator=(SndFile&& other) noexcept;
        SndFile(const SndFile&) = delete;
        SndFile& operator=(const SndFile&) = delete;

        SNDFILE* get() const { return m_file; }
        explicit operator bool() const { return m_file != nullptr; }
        const SF_INFO& info() const { return m_info; }

        struct Cursor; // the position in a memory source

    private:
        friend class SoundFileSource;
        SNDFILE* m_file = nullptr;
        SF_INFO m_info {};
        std::unique_ptr<Cursor> m_cursor; // the memory cursor of a virtual-I/O handle
    };
    // Opens for reading with libsndfile; an empty handle when libsndfile does not recognise it.
    SndFile openSndfile() const;

private:
    QString m_path; // empty for a memory source
    QString m_fileName; // for the extension
    QByteArray m_bytes; // the content of a memory source
    bool m_inMemory = false;
};
