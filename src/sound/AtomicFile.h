#pragma once
// Whole-file writes that are complete or not made at all: the bytes go to a temporary file in the
// same folder, which is renamed over the target only when everything was written (and flushed to
// the disk). A new file gets the permissions any new file gets (0666 less the umask); a file that
// replaces another keeps the other's permissions. A link is written through to the file it names.

#include <QByteArray>
#include <QString>

namespace atomicfile {
// On failure returns false, fills `error` with a message for the user and leaves any old file as it
// was.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);
} // namespace atomicfile
