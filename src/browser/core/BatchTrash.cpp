#include "browser/core/BatchTrash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace batchtrash {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BrowseFolder", text);
}

// The ".trashinfo" entry that belongs to a file in a trash's "files" folder.
QString trashInfoPath(const QString& trashedPath)
{
    const QFileInfo trashed(trashedPath);
    return QDir(trashed.absolutePath() + QStringLiteral("/../info"))
        .filePath(trashed.fileName() + QStringLiteral(".trashinfo"));
}

// Whether `trashedPath` lies in the "files" folder of a trash: the home trash ("…/Trash") or a
// disk's own (".Trash-<uid>", ".Trash/<uid>").
bool inTrash(const QString& trashedPath)
{
    QDir files = QFileInfo(trashedPath).absoluteDir();
    if (files.dirName() != QLatin1String("files") || !files.cdUp())
        return false;
    const QString root = files.dirName();
    return root == QLatin1String("Trash") || root.startsWith(QLatin1String(".Trash-"))
        || QFileInfo(files.absolutePath()).dir().dirName() == QLatin1String(".Trash");
}

// Moves `path` to the trash; false (and `reason`) when there is none that can take it. A trash that
// cannot be set up must not make the file land anywhere else: the platform's trash falls back to
// the working folder then, so the home trash is checked first and a file that ended up outside a
// trash is put back.
bool trash(QFile& file, QString* reason)
{
    const QString path = file.fileName();
    const QStorageInfo disk(path);
    if (disk.rootPath() == QStorageInfo(QDir::home()).rootPath()) {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Trash");
        if (!QDir().mkpath(home + QStringLiteral("/files")) || !QDir().mkpath(home + QStringLiteral("/info"))) {
            *reason = tr("there is no trash");
            return false;
        }
    }
    if (!file.moveToTrash()) {
        *reason = file.errorString();
        return false;
    }
    if (inTrash(file.fileName()))
        return true;
    const QString misplaced = file.fileName();
    if (QFile::rename(misplaced, path))
        QFile::remove(trashInfoPath(misplaced));
    file.setFileName(path);
    *reason = tr("there is no trash");
    return false;
}

// The trash that a file on the disk of `path` goes to: the home trash for the home disk, otherwise
// the disk's own (".Trash/<uid>" where the administrator made ".Trash", else ".Trash-<uid>").
// Empty, with `reason`, when there is none.
QString trashFor(const QString& path, QString* reason)
{
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trash");
    QStringList candidates;
    if (!disk.isValid() || disk.rootPath() == QStorageInfo(QDir::home()).rootPath()) {
        candidates << home;
    } else {
        const QString top = disk.rootPath();
        const QString uid = QString::number(::getuid());
        struct stat shared {};
        const QByteArray sharedPath = QFile::encodeName(top + QStringLiteral("/.Trash"));
        if (::lstat(sharedPath.constData(), &shared) == 0 && S_ISDIR(shared.st_mode)
            && (shared.st_mode & S_ISVTX))
            candidates << top + QStringLiteral("/.Trash/") + uid;
        candidates << top + QStringLiteral("/.Trash-") + uid;
    }
    for (const QString& trash : candidates) {
        // A disk's trash that this program makes is the user's alone.
        const bool made = !QFileInfo::exists(trash) && trash != home;
        if (QDir().mkpath(trash + QStringLiteral("/files")) && QDir().mkpath(trash + QStringLiteral("/info"))) {
            if (made)
                QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            return trash;
        }
    }
    *reason = tr("there is no trash");
    return QString();
}

// A copy of a file that stays in its place, entered in the trash.
struct KeptCopy {
    QString file;
    QString info;
};

// Enters the file at `path` in the trash without taking it from its place: a second link to its
// bytes where the disk allows it (nothing copied), else a copy. The file's name never stands
// empty, and a later atomic replacement leaves the trash's entry with the old bytes.
std::optional<KeptCopy> keepCopy(const QString& path, QString* reason)
{
    const QString trash = trashFor(path, reason);
    if (trash.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    const QString original = info.absoluteFilePath();
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    const QByteArray entry = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/")
        + "\nDeletionDate=" + now.toUtf8() + '\n';
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 0; n < 10000; ++n) {
        // The entry's info file is made first, exclusively: it reserves the name among runs
        // that trash files of the same name at once.
        const QString name = n == 0 ? info.fileName()
                                    : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        KeptCopy kept {trash + QStringLiteral("/files/") + name,
            trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")};
        QFile infoFile(kept.info);
        if (!infoFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (infoFile.exists())
                continue;
            *reason = infoFile.errorString();
            return std::nullopt;
        }
        const bool written = infoFile.write(entry) == entry.size() && infoFile.flush();
        infoFile.close();
        if (!written) {
            *reason = infoFile.errorString();
            QFile::remove(kept.info);
            return std::nullopt;
        }
        // A link names the file a link at `path` leads to: that file's bytes are what a
        // replacement writes over.
        if (::linkat(AT_FDCWD, QFile::encodeName(original).constData(), AT_FDCWD,
                QFile::encodeName(kept.file).constData(), AT_SYMLINK_FOLLOW)
            == 0)
            return kept;
        const int linkError = errno;
        if (linkError == EEXIST) {
            QFile::remove(kept.info);
            continue;
        }
        QFile source(original);
        if (source.copy(kept.file))
            return kept;
        *reason = source.errorString();
        QFile::remove(kept.info);
        return std::nullopt;
    }
    *reason = tr("the trash holds too many files of this name");
    return std::nullopt;
}

void discard(const KeptCopy& kept)
{
    QFile::remove(kept.file);
    QFile::remove(kept.info);
}

} // namespace

bool moveToTrash(const QString& path, QString* error)
{
    QFile file(path);
    QString reason;
    if (trash(file, &reason))
        return true;
    qWarning().noquote() << "Could not move to the trash:" << path << reason;
    if (error)
        *error = tr("%1 could not be moved to the trash and was kept (%2).")
                     .arg(QFileInfo(path).fileName(), reason);
    return false;
}

bool replaceKeepingOld(const QString& path, const std::function<bool(QString*)>& write, QString* error)
{
    const QFileInfo info(path);
    // Only a file is kept; anything else in the way (a folder) makes the write fail.
    std::optional<KeptCopy> kept;
    if (info.isFile()) {
        QString reason;
        kept = keepCopy(path, &reason);
        if (!kept) {
            qWarning().noquote() << "Could not keep a copy in the trash:" << path << reason;
            if (error)
                *error = tr("%1 was not replaced: the old file could not be moved to the trash (%2).")
                             .arg(info.fileName(), reason);
            return false;
        }
    }
    QString reason;
    if (!write(&reason)) {
        // The old file is still in its place: the trash keeps no second copy of it.
        if (kept)
            discard(*kept);
        if (error)
            *error = tr("%1 could not be written (%2).").arg(info.fileName(), reason);
        return false;
    }
    return true;
}

} // namespace batchtrash
