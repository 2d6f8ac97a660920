#pragma once
// The recent-documents list of the File menu: most recent first, at most `maximumCount` paths, no
// duplicates. Kept in an INI file beside the settings store's file, so tests that move the store
// into a temporary folder move this list with it. Main thread; the file is written by a thread of
// its own (a write ends with a sync to the disk, which waits behind whatever else is being written,
// such as the recording just saved), and the list reads what it was last given until then.

#include <QString>
#include <QStringList>

#include <memory>

class RecentDocuments {
public:
    static constexpr int maximumCount = 10;

    // The list kept in `filePath`.
    explicit RecentDocuments(QString filePath);
    // Waits for the last write.
    ~RecentDocuments();
    RecentDocuments(const RecentDocuments&) = delete;
    RecentDocuments& operator=(const RecentDocuments&) = delete;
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
    // Returns when what was noted has reached the file.
    void waitForWrites() const;

    struct Entries {
        QStringList paths;
        QString folder;
    };

private:
    Entries entries() const;
    void store(const Entries& entries);

    struct Writer;
    QString m_filePath;
    std::unique_ptr<Writer> m_writer;
};
