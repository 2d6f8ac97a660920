#pragma once
// Expansion of the downloaded reference library archive (ZIP). Every entry is checked before
// anything is written: its name must stay inside the library (no "..", no absolute path, no drive
// letter, no backslash), it must be a plain file or folder (no symbolic link), and the archive must
// stay below the caps on entry count and expanded size. The entries are expanded into a staging
// folder beside the library with their checksums verified, and only a complete expansion is moved
// into the library: files of the same name are replaced, folders merge, the rest of the library is
// kept; an archive whose file would take the place of a library folder is refused. A failed
// expansion leaves the library as it was and the staging folder removed; a staging folder left by
// a program that was killed meanwhile is removed at the next start (removeStaleStaging).
//
// Plain functions; any thread (the download runs it on the thread pool).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace referencearchive {

struct Limits {
    int64_t maxEntries = 20000;
    int64_t maxTotalBytes = int64_t(1) << 30; // expanded size of all entries together
    int64_t maxEntryBytes = int64_t(256) << 20;
};

struct Result {
    bool ok = false;
    QString error; // for the user, empty on success
    QStringList files; // entries written, relative to the library, in archive order
};

// Why `name` cannot be an entry of the library, or an empty text when it can.
QString checkEntryName(const QString& name);

// Expands the archive at `zipPath` into `libraryFolder` (created when missing), through a staging
// folder in the library's parent folder. `cancelled` is polled before each entry and before the
// move into the library; a cancelled expansion fails and leaves the library as it was.
Result expandIntoLibrary(const QString& zipPath, const QString& libraryFolder, const Limits& limits = {},
    const std::atomic<bool>* cancelled = nullptr);
// The same for an archive held in memory.
Result expandIntoLibrary(const QByteArray& zipBytes, const QString& libraryFolder, const Limits& limits = {},
    const std::atomic<bool>* cancelled = nullptr);

// The name of a staging folder beside the library: this prefix and six letters or digits.
constexpr const char* kStagingPrefix = ".CallInspectorRef-staging-";
// Removes the staging folders that an expansion into `libraryFolder` left behind (recognised by
// their name only; links and other names are left alone). Returns how many were removed.
int removeStaleStaging(const QString& libraryFolder);

// CRC-32 as ZIP uses it (the checksum is verified independently of the ZIP library).
uint32_t crc32(uint32_t crc, const char* data, size_t size);

} // namespace referencearchive
