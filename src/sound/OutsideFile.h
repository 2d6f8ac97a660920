#pragma once
// Every file the user names (a sound, a calls file, a measurement table, a marker list, a
// reference, a call design, the settings) is looked at as a file before a byte of it is read: only
// a plain file within the reader's bound can be one. A folder, a named pipe, a device or a socket
// is refused with its reason, never opened in a way that waits (opening a named pipe for reading
// waits for a writer, for ever). Plain functions without state; any thread.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <limits>

namespace outsidefile {

// For readers that take a file of any length (they read it a block at a time).
inline constexpr qint64 kAnySize = std::numeric_limits<qint64>::max();

// The reasons the user reads after the file's name.
QString folderText(); // "It is a folder, not a file"
QString notPlainFileText(); // "It is not a plain file (a named pipe, a device or a socket)"
QString tooLargeText(); // "The file is too large"
// Whether `reason` is one of the three above (what lies at the path is no file the reader takes),
// rather than the system's reason (no such file, no permission).
bool isRefusalOfWhatIsThere(const QString& reason);

// The reason the file at `path` cannot be read (a folder, not a plain file, more than `mostBytes`,
// the system's reason when it cannot be looked at), or empty when it may be read. Only looks
// (stat, through a link to what it names), never opens.
QString refusalBeforeReading(const QString& path, qint64 mostBytes = kAnySize);

// Opens `file` (its name is the path) for reading without ever waiting: it is looked at first, then
// opened without blocking and looked at again as opened, so that a named pipe or a device put at
// the path in between is refused too. False, with the reason, when it cannot be read. `mode` may
// add flags to ReadOnly (Unbuffered).
bool openForReading(QFile& file, QString* reason = nullptr, qint64 mostBytes = kAnySize,
    QIODevice::OpenMode mode = QIODevice::ReadOnly);

// All that `file` holds from where it stands to its end, as QIODevice::readAll gives it (what was
// read before an error), read with calls of at most `pieceBytes` each: the system copies the bytes
// of one call without a break, and a call of hundreds of megabytes keeps a core from every other
// thread (the window's) for a fifth of a second at a time.
inline constexpr qint64 kReadPieceBytes = qint64(1) << 20;
QByteArray readToEnd(QFile& file, qint64 pieceBytes = kReadPieceBytes);

// The same for readers that take a descriptor (libsndfile): an open descriptor of a plain file,
// which the caller closes, or -1 with the reason.
int openDescriptor(const QString& path, QString* reason = nullptr, qint64 mostBytes = kAnySize);

} // namespace outsidefile
