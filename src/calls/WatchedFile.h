#pragma once
// WatchedFile: tells of every change to one file by anyone: its bytes changed, or it was created,
// removed or replaced by a rename (as atomic saves replace files). The file need not exist yet.
// Owned by whoever wants to hear; main thread.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

class WatchedFile : public QObject {
    Q_OBJECT
public:
    explicit WatchedFile(QObject* parent = nullptr);

    // The file to watch; an empty path watches nothing.
    void setPath(const QString& path);
    const QString& path() const { return m_path; }

signals:
    // The file was created, changed, removed or replaced (possibly more than once for one change).
    void changed();

private:
    void rewatch();
    void folderChanged();

    QString m_path;
    QFileSystemWatcher m_watcher;
    bool m_existed = false;
};
