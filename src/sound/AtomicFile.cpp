#include "sound/AtomicFile.h"

#include <QSaveFile>

namespace atomicfile {

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // Never fall back to writing the target in place: that could leave it half-written.
    file.setDirectWriteFallback(false);
    // Unbuffered: a buffered QSaveFile flushes at commit and loses a failed flush's error (a full
    // disk, a file-size limit), then renames the truncated file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace atomicfile
