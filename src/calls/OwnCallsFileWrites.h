#pragma once
// The calls files this program wrote, so that a window that sees a calls file change can tell the
// user whether another of this program's windows wrote it or another program did. Every window's
// writer notes what it wrote (the calls file's path and a digest of its bytes, the last write per
// file; at most kMostFiles files are remembered). One object for the process, with its own lock;
// any thread.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace owncallsfilewrites {

inline constexpr int kMostFiles = 256;

// `bytes` are written to the calls file at `path` by this program now. Noted before the write,
// so that a window that hears of the change finds it noted; a write that fails leaves bytes
// noted that the file does not hold, which no change is taken for.
void note(const QString& path, const QByteArray& bytes);
// The same for bytes known by their size and SHA-256 digest, and, when known, the file written
// (device, inode and modification time): bytes another program writes into a file later, even
// the same bytes, are then not taken for this program's write.
struct Written {
    uint64_t device = 0;
    uint64_t inode = 0; // 0: the file is not known
    int64_t modifiedNs = 0;
};
void note(const QString& path, qint64 size, const QByteArray& sha256, const Written& file = {});
// Whether `bytes`, found in the calls file at `path`, are what this program wrote there last.
bool wroteLast(const QString& path, const QByteArray& bytes);
// The same for bytes known by their size and SHA-256 digest (see digest), found in `file`.
bool wroteLast(
    const QString& path, qint64 size, const QByteArray& sha256, const Written& file = {});
// The SHA-256 digest of `bytes`.
QByteArray digest(const QByteArray& bytes);

} // namespace owncallsfilewrites
