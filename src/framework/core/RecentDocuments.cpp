#include "framework/core/RecentDocuments.h"

#include "sound/SettingsStore.h"

#include <QFileInfo>
#include <QSettings>

namespace {
const QString kListKey = QStringLiteral("RecentDocuments");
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
