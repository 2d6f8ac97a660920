/*
 * Derives a companion file's path from a primary path and keeps one file watch pointed at it. The
 * primary path and the watching switch may be set in either order, since both setters end in the
 * same step that recomputes the watched path. The subclasses differ only in the extension and the
 * line logged on destruction.
 */
#include "calls/CompanionFilePresenter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

CompanionFilePresenter::CompanionFilePresenter(QString extension, QString deinitLine,
                                               QObject* parent)
    : QObject(parent)
    , m_extension(std::move(extension))
    , m_deinitLine(std::move(deinitLine))
{
    connect(&m_watch, &WatchedFile::changed, this, &CompanionFilePresenter::presentedItemChanged);
}

CompanionFilePresenter::~CompanionFilePresenter()
{
    qInfo().noquote() << m_deinitLine;
}

QString CompanionFilePresenter::companionPath(const QString& primaryPath, const QString& extension)
{
    const QFileInfo info(primaryPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    const QString base = dot > 0 ? name.left(dot) : name;
    // Cut from the given text rather than rebuilt, so a relative path stays as it was spelled:
    // "rec.wav" has an empty folder part and gives "rec.csv".
    const QString folder = primaryPath.left(primaryPath.size() - name.size());
    return folder + base + QLatin1Char('.') + extension;
}

std::optional<QString> CompanionFilePresenter::nameTooLong(
    const QString& primaryPath, const QString& extension, const QString& what)
{
    const QFileInfo companion(companionPath(primaryPath, extension));
    // The limit counts encoded bytes, not characters: in UTF-8 an "ü" takes two.
    const qsizetype bytes = QFile::encodeName(companion.fileName()).size();
    const long folderMax
        = ::pathconf(QFile::encodeName(companion.absolutePath()).constData(), _PC_NAME_MAX);
    // pathconf gives -1 when it fails, as for a folder that does not exist, or when there is no
    // limit; 255 then stands in. With 255, a base name of 250 bytes fits with ".csv" (254) but not
    // with ".ardilon2" (259).
    const qsizetype longest = folderMax > 0 ? qsizetype(folderMax) : 255;
    if (bytes <= longest)
        return std::nullopt;
    return QCoreApplication::translate("CompanionFilePresenter",
        "the recording's name is too long for the name of its %1 beside it (with “.%2” that name "
        "would have %3 bytes; a file name in this folder has at most %4)")
        .arg(what, extension)
        .arg(bytes)
        .arg(longest);
}

void CompanionFilePresenter::setPFileURL(const std::optional<QString>& path)
{
    m_pFileURL = path;
    // Both paths change together before the watch is moved, so it never follows the previous
    // primary's companion.
    m_tFileURL = path ? std::optional<QString>(companionPath(*path, m_extension)) : std::nullopt;
    rewatch();
}

void CompanionFilePresenter::setWatching(bool watching)
{
    m_watching = watching;
    rewatch();
}

void CompanionFilePresenter::rewatch()
{
    // The watch gets an empty path while watching is off or no primary is set.
    m_watch.setPath(m_watching && m_tFileURL ? *m_tFileURL : QString());
}

QZFilePresenter::QZFilePresenter(QObject* parent)
    : CompanionFilePresenter(QStringLiteral("qzCalls"),
                             QStringLiteral("file presenter qzCalls deinitialized"), parent)
{
}

QZCSVPresenter::QZCSVPresenter(QObject* parent)
    : CompanionFilePresenter(QStringLiteral("csv"), QStringLiteral("file presenter csv deinitialized"),
                             parent)
{
}

Ardilon2Presenter::Ardilon2Presenter(QObject* parent)
    : CompanionFilePresenter(QStringLiteral("ardilon2"),
                             QStringLiteral("file presenter ardilon2 deinitialized"), parent)
{
}
