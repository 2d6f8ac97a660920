#include "sound/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A new, empty file beside `target` that no one else has, made with the permissions a plain new
// file gets (0666 less the umask); -1 with errno set when none could be made.
int createSibling(const QString& target, QByteArray* made)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".")
            + QString::number(QRandomGenerator::global()->generate(), 36);
        const QByteArray encoded = QFile::encodeName(name);
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *made = encoded;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool writeStreamed(const QString& path, const Filler& fill, QString* error)
{
    // A link is written through, as an editor would: the file it names is replaced, the link stays.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QByteArray encodedTarget = QFile::encodeName(target);

    struct stat old {};
    const bool replacing = ::stat(encodedTarget.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return fail(error, QCoreApplication::translate("AtomicFile", "A folder of that name exists."));

    QByteArray temporary;
    const int fd = createSibling(target, &temporary);
    if (fd < 0)
        return fail(error, systemError(errno));
    const auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    };
    // The new file takes the old one's permissions (owner-only stays owner-only, a shared file
    // stays shared); a file made anew keeps what the umask gave it.
    if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0)
        return abandon(errno);
    {
        // Unbuffered, so that a failed write reports its reason here and not at some later flush.
        QFile device;
        if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return abandon(EIO);
        QString message;
        if (!fill(device, &message)) {
            ::close(fd);
            ::unlink(temporary.constData());
            // The device's own reason wins: the filler may only have seen that a write came short.
            return fail(error, device.error() != QFileDevice::NoError ? device.errorString() : message);
        }
    }
    // A full or remote disk may report a failed write only here.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    }
    if (::rename(temporary.constData(), encodedTarget.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    }
    return true;
}


bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeStreamed(
        path,
        [&bytes](QIODevice& device, QString* fillError) {
            return writeAll(device, bytes.constData(), bytes.size(), fillError);
        },
        error);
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
