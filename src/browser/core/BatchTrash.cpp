#include "browser/core/BatchTrash.h"

#include "sound/AtomicFile.h"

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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace batchtrash {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BrowseFolder", text);
}

// Makes `folder` when it is missing (for this user alone), then looks at it without following a
// link: a trash folder on a shared disk must be a real folder of this user, else someone else
// chose where the files go.
bool ownFolder(const QString& folder, QString* reason)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            || ::lstat(native.constData(), &st) != 0) {
            *reason = tr("there is no trash");
            return false;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        *reason = tr("the trash folder %1 is a link and was not used").arg(folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *reason = tr("there is no trash");
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *reason = tr("the trash folder %1 belongs to another user and was not used").arg(folder);
        return false;
    }
    return true;
}

QString homeTrash(const Places& places)
{
    if (!places.homeTrash.isEmpty())
        return places.homeTrash;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trash");
}

// The top of the disk that holds `folder`, empty for the home disk (or a disk that cannot be told).
QString diskTop(const QString& folder, const Places& places)
{
    if (places.diskTop)
        return places.diskTop(folder);
    const QStorageInfo disk(folder);
    if (!disk.isValid() || disk.rootPath() == QStorageInfo(QDir::home()).rootPath())
        return QString();
    return disk.rootPath();
}

// The trash that a file on the disk of `path` goes to: the home trash for the home disk, otherwise
// the disk's own (".Trash/<uid>" where the administrator made ".Trash", else ".Trash-<uid>").
// Empty, with `reason`, when there is none that may be used.
QString trashFor(const QString& path, const Places& places, QString* reason)
{
    const QString top = diskTop(QFileInfo(path).absolutePath(), places);
    if (top.isEmpty()) {
        const QString home = homeTrash(places);
        if (QDir().mkpath(home + QStringLiteral("/files"))
            && QDir().mkpath(home + QStringLiteral("/info")))
            return home;
        *reason = tr("there is no trash");
        return QString();
    }
    const QString uid = QString::number(::getuid());
    QStringList candidates;
    struct stat shared { };
    const QByteArray sharedPath = QFile::encodeName(top + QStringLiteral("/.Trash"));
    if (::lstat(sharedPath.constData(), &shared) == 0 && S_ISDIR(shared.st_mode)
        && (shared.st_mode & S_ISVTX))
        candidates << top + QStringLiteral("/.Trash/") + uid;
    candidates << top + QStringLiteral("/.Trash-") + uid;
    QStringList refused;
    for (const QString& trash : candidates) {
        QString why;
        if (ownFolder(trash, &why) && ownFolder(trash + QStringLiteral("/files"), &why)
            && ownFolder(trash + QStringLiteral("/info"), &why))
            return trash;
        qWarning().noquote() << "Trash not used:" << why;
        refused << why;
    }
    // Say why when a folder was refused; a trash that could not be made is "no trash".
    refused.removeAll(tr("there is no trash"));
    *reason = refused.isEmpty() ? tr("there is no trash") : refused.join(QStringLiteral("; "));
    return QString();
}

// An entry in the trash: the file in its "files" folder and its ".trashinfo".
struct KeptCopy {
    QString file;
    QString info;
};

// How a file gets into the trash's "files" folder at `entry`: 0, EEXIST when that name is taken,
// or another errno.
using Placer = std::function<int(const QByteArray& original, const QByteArray& entry)>;

// Enters the file at `path` in the trash under a free name, placing it with `place`.
std::optional<KeptCopy> enter(
    const QString& path, const Places& places, const Placer& place, QString* reason)
{
    const QString trash = trashFor(path, places, reason);
    if (trash.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    const QString original = info.absoluteFilePath();
    const QString now
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    const QByteArray entry = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/")
        + "\nDeletionDate=" + now.toUtf8() + '\n';
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 0; n < 10000; ++n) {
        // The entry's info file is made first, exclusively: it reserves the name among runs
        // that trash files of the same name at once.
        const QString name
            = n == 0 ? info.fileName() : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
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
        const int error = place(QFile::encodeName(original), QFile::encodeName(kept.file));
        if (error == 0)
            return kept;
        QFile::remove(kept.info);
        if (error == EEXIST)
            continue;
        *reason = QString::fromLocal8Bit(std::strerror(error));
        return std::nullopt;
    }
    *reason = tr("the trash holds too many files of this name");
    return std::nullopt;
}

// Moves the name itself (a link stays a link) and never over a file already in the trash.
int moveInto(const QByteArray& original, const QByteArray& entry)
{
    if (::renameat2(AT_FDCWD, original.constData(), AT_FDCWD, entry.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: the name was reserved by its info file.
    struct stat st { };
    if (::lstat(entry.constData(), &st) == 0)
        return EEXIST;
    return ::rename(original.constData(), entry.constData()) == 0 ? 0 : errno;
}

// Enters the file at `path` in the trash without taking it from its place: a second link to its
// bytes where the disk allows it (nothing copied), else a copy. The file's name never stands
// empty, and a later atomic replacement leaves the trash's entry with the old bytes.
std::optional<KeptCopy> keepCopy(const QString& path, const Places& places, QString* reason)
{
    return enter(
        path, places,
        [](const QByteArray& original, const QByteArray& entry) {
            // A link names the file a link at `path` leads to: that file's bytes are what a
            // replacement writes over.
            if (::linkat(
                    AT_FDCWD, original.constData(), AT_FDCWD, entry.constData(), AT_SYMLINK_FOLLOW)
                == 0)
                return 0;
            if (errno == EEXIST)
                return EEXIST;
            QFile source(QFile::decodeName(original));
            if (source.copy(QFile::decodeName(entry)))
                return 0;
            return QFileInfo::exists(QFile::decodeName(entry)) ? EEXIST : EIO;
        },
        reason);
}

void discard(const KeptCopy& kept)
{
    QFile::remove(kept.file);
    QFile::remove(kept.info);
}

// The file a write of `path` replaces: a link is written through to the file it names.
QString writtenTarget(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
}

bool holds(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != bytes.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Undoes a write of `path`: the old file that `kept` holds goes back in its place and out of the
// trash; without one (there was no old file) the new file goes. False when neither could be done.
bool putBack(const QString& path, const std::optional<KeptCopy>& kept)
{
    const QString target = writtenTarget(path);
    if (!kept)
        return QFile::remove(target);
    // The entry is the old file itself where the disk allowed a second link: renamed back, it
    // needs no room on the disk that the failed write may have lacked.
    if (::rename(QFile::encodeName(kept->file).constData(), QFile::encodeName(target).constData())
        == 0) {
        QFile::remove(kept->info);
        return true;
    }
    // Copied back in blocks: an old file of any size needs no more memory than one.
    QFile old(kept->file);
    if (!old.open(QIODevice::ReadOnly))
        return false;
    const bool copied = atomicfile::writeStreamed(path, [&old](QIODevice& device, QString* error) {
        QByteArray block;
        while (!(block = old.read(1 << 20)).isEmpty())
            if (!atomicfile::writeAll(device, block.constData(), block.size(), error))
                return false;
        return old.error() == QFileDevice::NoError;
    });
    old.close();
    if (!copied)
        return false;
    discard(*kept);
    return true;
}

} // namespace

bool moveToTrash(const QString& path, QString* error, const Places& places, QString* trashFolder)
{
    QString reason;
    if (const auto entry = enter(path, places, moveInto, &reason)) {
        if (trashFolder)
            *trashFolder = QFileInfo(entry->file).absolutePath();
        return true;
    }
    qWarning().noquote() << "Could not move to the trash:" << path << reason;
    if (error)
        *error = tr("%1 could not be moved to the trash and was kept (%2).")
                     .arg(QFileInfo(path).fileName(), reason);
    return false;
}

bool replaceKeepingOld(const QString& path, const std::function<bool(QString*)>& write,
    QString* error, const Places& places, QString* trashFolder)
{
    const QFileInfo info(path);
    // Only a file is kept; anything else in the way (a folder) makes the write fail.
    std::optional<KeptCopy> kept;
    if (info.isFile()) {
        QString reason;
        kept = keepCopy(path, places, &reason);
        if (!kept) {
            qWarning().noquote() << "Could not keep a copy in the trash:" << path << reason;
            if (error)
                *error
                    = tr("%1 was not replaced: the old file could not be moved to the trash (%2).")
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
    if (kept && trashFolder)
        *trashFolder = QFileInfo(kept->file).absolutePath();
    return true;
}

bool replaceTogetherKeepingOld(const std::vector<Replacement>& set, QString* error,
    const Places& places, std::vector<Kept>* keptFiles, int* failedFile)
{
    struct Step {
        const Replacement* file = nullptr;
        QString name;
        bool write = false; // false: the file already holds its bytes
        std::optional<KeptCopy> kept;
    };
    std::vector<Step> steps;
    for (const Replacement& file : set)
        steps.push_back(
            {&file, QFileInfo(file.path).fileName(), !holds(file.path, file.bytes), {}});
    // The others of the set are named for the user: they were left as they were too.
    const auto others = [&steps](const Step& failed) {
        QStringList names;
        for (const Step& step : steps)
            if (&step != &failed)
                names << step.name;
        if (names.isEmpty())
            return QString();
        return QLatin1Char(' ')
            + tr("%1 was left as it was too: these files are replaced only together.")
                  .arg(names.join(QStringLiteral(", ")));
    };
    const auto fail = [&](const Step& step, const QString& message) {
        if (error)
            *error = message;
        if (failedFile)
            *failedFile = int(&step - steps.data());
        return false;
    };

    for (Step& step : steps) {
        // Only a file is kept; anything else in the way (a folder) makes its write fail.
        if (!step.write || !QFileInfo(step.file->path).isFile())
            continue;
        QString reason;
        step.kept = keepCopy(step.file->path, places, &reason);
        if (step.kept)
            continue;
        qWarning().noquote() << "Could not keep a copy in the trash:" << step.file->path << reason;
        for (const Step& other : steps)
            if (other.kept)
                discard(*other.kept);
        return fail(step,
            tr("%1 was not replaced: the old file could not be moved to the trash (%2).")
                    .arg(step.name, reason)
                + others(step));
    }

    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].write)
            continue;
        QString reason;
        if (atomicfile::write(steps[i].file->path, steps[i].file->bytes, &reason))
            continue;
        QString message
            = tr("%1 could not be written (%2).").arg(steps[i].name, reason) + others(steps[i]);
        for (size_t j = 0; j < steps.size(); ++j) {
            Step& step = steps[j];
            if (j < i && step.write && !putBack(step.file->path, step.kept)) {
                // The old file stays in the trash: the user hears where.
                message += QLatin1Char(' ')
                    + (step.kept ? tr("%1 could not be put back as it was; the old file is in %2.")
                                       .arg(step.name, QFileInfo(step.kept->file).absolutePath())
                                 : tr("%1 could not be taken away again.").arg(step.name));
                continue;
            }
            // Not written, or put back: the old file is in its place and needs no copy.
            if (j >= i && step.kept)
                discard(*step.kept);
        }
        qWarning().noquote() << "Files not replaced together:" << message;
        return fail(steps[i], message);
    }

    if (keptFiles)
        for (const Step& step : steps)
            if (step.kept)
                keptFiles->push_back({step.name, QFileInfo(step.kept->file).absolutePath()});
    return true;
}

} // namespace batchtrash
