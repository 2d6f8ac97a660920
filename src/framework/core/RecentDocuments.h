#pragma once
// The recent-documents list of the File menu: most recent first, at most `maximumCount` paths, no
// duplicates. Kept in an INI file beside the settings store's file, so tests that move the store
// into a temporary folder move this list with it. Main thread.

#include <QString>
#include <QStringList>

class RecentDocuments {
public:
    static constexpr int maximumCount = 10;

    // The list kept in `filePath`.
    explicit RecentDocuments(QString filePath);
    // The list beside the standard settings store.
    static RecentDocuments& standard();
    // The INI file the list and the last folder are kept in.
    const QString& filePath() const { return m_filePath; }

    QStringList paths() const;
    // Moves `path` to the front (adding it when new) and drops the oldest beyond maximumCount; its
    // folder becomes the last folder.
    void noteDocument(const QString& path);
    // The folder the open and save dialogs start in: the one last used while it exists, else the
    // user's home folder.
    QString lastFolder() const;
    // `path`: a folder, or a file whose folder is meant.
    void noteFolder(const QString& path);
    void remove(const QString& path);
    void clear();

private:
    void store(const QStringList& paths);

    QString m_filePath;
};
