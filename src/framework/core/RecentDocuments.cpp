#include "framework/core/RecentDocuments.h"

#include "sound/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kListKey = QStringLiteral("RecentDocuments");
const QString kFolderKey = QStringLiteral("LastFolder");
}

RecentDocuments::RecentDocuments(QString filePath)
    : m_filePath(std::move(filePath))
{
}

RecentDocuments& RecentDocuments::standard()
{
    static RecentDocuments recent(QFileInfo(SettingsStore::standard().filePath()).absolutePath()
        + QStringLiteral("/SonvexaRecentDocuments.ini"));
    return recent;
}

QStringList RecentDocuments::paths() const
{
    QSettings settings(m_filePath, QSettings::IniFormat);
    return settings.value(kListKey).toStringList();
}

void RecentDocuments::noteDocument(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = paths();
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > maximumCount)
        list.removeLast();
    store(list);
    noteFolder(absolute);
}

QString RecentDocuments::lastFolder() const
{
    QSettings settings(m_filePath, QSettings::IniFormat);
    const QString folder = settings.value(kFolderKey).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RecentDocuments::noteFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.setValue(kFolderKey, info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    settings.sync();
}

void RecentDocuments::remove(const QString& path)
{
    QStringList list = paths();
    list.removeAll(QFileInfo(path).absoluteFilePath());
    store(list);
}

void RecentDocuments::clear()
{
    store({});
}

void RecentDocuments::store(const QStringList& paths)
{
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.setValue(kListKey, paths);
    settings.sync();
}
