#include "sound/OutsideFile.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outsidefile {
namespace {

QString refusalOf(const struct stat& info, qint64 mostBytes)
{
    if (S_ISDIR(info.st_mode))
        return folderText();
    if (!S_ISREG(info.st_mode))
        return notPlainFileText();
    if (qint64(info.st_size) > mostBytes)
        return tooLargeText();
    return {};
}

bool refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

} // namespace

QString folderText()
{
    return QCoreApplication::translate("OutsideFile", "It is a folder, not a file");
}

QString notPlainFileText()
{
    return QCoreApplication::translate(
        "OutsideFile", "It is not a plain file (a named pipe, a device or a socket)");
}

QString tooLargeText()
{
    return QCoreApplication::translate("OutsideFile", "The file is too large");
}

bool isRefusalOfWhatIsThere(const QString& reason)
{
    return reason == folderText() || reason == notPlainFileText() || reason == tooLargeText();
}

QString refusalBeforeReading(const QString& path, qint64 mostBytes)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return qt_error_string(errno);
    return refusalOf(info, mostBytes);
}

int openDescriptor(const QString& path, QString* reason, qint64 mostBytes)
{
    // Looked at first, so that nothing is opened that opening could disturb (a device).
    if (const QString why = refusalBeforeReading(path, mostBytes); !why.isEmpty())
        return refuse(reason, why), -1;
    // Without waiting, and looked at again as opened: the path may have become a named pipe since.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(reason, qt_error_string(errno)), -1;
    struct stat info { };
    QString why = ::fstat(fd, &info) != 0 ? qt_error_string(errno) : refusalOf(info, mostBytes);
    // A plain file's reads never wait; the flag goes so that it reads as any file does.
    if (why.isEmpty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = qt_error_string(errno);
    if (!why.isEmpty()) {
        ::close(fd);
        return refuse(reason, why), -1;
    }
    return fd;
}

bool openForReading(QFile& file, QString* reason, qint64 mostBytes, QIODevice::OpenMode mode)
{
    const int fd = openDescriptor(file.fileName(), reason, mostBytes);
    if (fd < 0)
        return false;
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(reason, file.errorString());
    }
    return true;
}

QByteArray readToEnd(QFile& file, qint64 pieceBytes)
{
    QByteArray bytes;
    // A byte more than the file holds: the call that finds its end needs no larger buffer.
    bytes.resize(qMax<qint64>(file.size() - file.pos(), 0) + 1);
    qint64 filled = 0;
    for (;;) {
        // A file that grew since is read to its end.
        if (filled == bytes.size())
            bytes.resize(filled + pieceBytes);
        const qint64 got
            = file.read(bytes.data() + filled, qMin(pieceBytes, bytes.size() - filled));
        if (got <= 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace outsidefile
