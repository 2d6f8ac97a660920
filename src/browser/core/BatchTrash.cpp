#include "browser/core/BatchTrash.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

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

// Gives the trashed file its old name again beside the trash's copy: a second link (no bytes
// copied) where the disk allows it, otherwise a copy. As a last resort the file leaves the trash.
bool putBack(const QString& trashedPath, const QString& path)
{
    if (::link(QFile::encodeName(trashedPath).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    if (QFile::copy(trashedPath, path))
        return true;
    if (QFile::rename(trashedPath, path)) {
        QFile::remove(trashInfoPath(trashedPath));
        return true;
    }
    return false;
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
    // Only a file is set aside; anything else in the way (a folder) makes the write fail.
    if (info.isFile() || info.isSymLink()) {
        QFile old(path);
        QString reason;
        if (!trash(old, &reason)) {
            qWarning().noquote() << "Could not move to the trash:" << path << reason;
            if (error)
                *error = tr("%1 was not replaced: the old file could not be moved to the trash (%2).")
                             .arg(info.fileName(), reason);
            return false;
        }
        if (!putBack(old.fileName(), path)) {
            // Nothing lost: the old file is in the trash. The new one is still written below.
            qWarning().noquote() << "The old file stays in the trash only:" << old.fileName();
        }
    }
    QString reason;
    if (!write(&reason)) {
        if (error)
            *error = tr("%1 could not be written (%2).").arg(info.fileName(), reason);
        return false;
    }
    return true;
}

} // namespace batchtrash
