/*
 * Merges two watches, one on the file and one on its folder, into a single changed() signal. Each
 * watch covers what the other misses, and rewatch() rebuilds both from m_path.
 */
#include "calls/WatchedFile.h"

#include <QFileInfo>

WatchedFile::WatchedFile(QObject* parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        emit changed();
        // A file removed or replaced by a rename drops out of the watcher, so its path has to be
        // added again.
        rewatch();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &WatchedFile::folderChanged);
}

void WatchedFile::setPath(const QString& path)
{
    m_path = path;
    rewatch();
}

void WatchedFile::rewatch()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    m_existed = info.exists();
    // The folder tells of the file appearing, disappearing or being replaced by a rename.
    m_watcher.addPath(info.absolutePath());
    if (m_existed)
        m_watcher.addPath(info.absoluteFilePath());
}

void WatchedFile::folderChanged()
{
    if (m_path.isEmpty())
        return;
    const bool exists = QFileInfo::exists(m_path);
    const bool watchedFile = m_watcher.files().contains(QFileInfo(m_path).absoluteFilePath());
    // The folder also reports changes to neighbouring files; those pass without a signal.
    if (exists != m_existed || (exists && !watchedFile)) {
        rewatch();
        emit changed();
    }
}
