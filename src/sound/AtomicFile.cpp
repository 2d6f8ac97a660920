#include "sound/AtomicFile.h"

#include <QSaveFile>

#include <csignal>

namespace atomicfile {

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeStreamed(
        path,
        [&bytes](QIODevice& device, QString* fillError) {
            return writeAll(device, bytes.constData(), bytes.size(), fillError);
        },
        error);
}

bool writeStreamed(const QString& path, const Filler& fill, QString* error)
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
    QString message;
    const bool filled = fill(file, &message);
    if (!filled || file.error() != QFileDevice::NoError) {
        // The device's own reason wins: the filler only saw that a write came short.
        if (error)
            *error = file.error() != QFileDevice::NoError ? file.errorString() : message;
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

bool writeAll(QIODevice& device, const char* bytes, int64_t size, QString* error)
{
    while (size > 0) {
        // A write cut short by a full disk or a size limit succeeds in part; only the next one
        // fails, with the reason.
        const qint64 written = device.write(bytes, size);
        if (written <= 0) {
            if (error)
                *error = device.errorString();
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

void ignoreFileSizeLimitSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace atomicfile
