/*
 * Remembers recent document paths and the last folder, with the disk work kept off the calling
 * thread. A change reads the current entries, edits the copy and hands the whole of it to store(),
 * which leaves it in the writer's `pending`. The writer thread puts it into the INI file, and
 * until that is done entries() answers from `pending` instead of the file. The mutex guards what
 * the two threads share, and one condition variable wakes both the writer and waitForWrites().
 */
#include "framework/core/RecentDocuments.h"

#include "sound/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {
const QString kListKey = QStringLiteral("RecentDocuments");
const QString kFolderKey = QStringLiteral("LastFolder");

// `path` itself when it is a folder, else the folder it lies in.
QString folderOf(const QString& path)
{
    // A path that does not exist is no folder either, so it gives its parent: "/rec/gone.wav"
    // gives "/rec".
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}
} // namespace

// The one thread that writes the file, started with the first write: the newest entries not yet
// written wait in `pending`, so that a burst of changes costs one write.
struct RecentDocuments::Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Entries> pending; // the newest entries, until they are in the file
    bool writing = false;
    bool stop = false;
    std::thread thread;

    explicit Writer(const QString& filePath)
    {
        // Started in the body, when the mutex and the condition exist, because run() uses them at
        // once. The thread keeps its own copy of the path.
        thread = std::thread([this, filePath] { run(filePath); });
    }
    ~Writer()
    {
        {
            // Set under the mutex, so the thread cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    void run(const QString& filePath)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // After a stop, entries still pending are written first; the next pass finds none and
            // returns, so the destructor's join loses nothing.
            changed.wait(lock, [this] { return stop || (pending && !writing); });
            if (!pending)
                return; // stopped with everything written
            const Entries entries = *pending;
            writing = true;
            // The disk is written without the lock, so store() and entries() need not wait for it.
            // `pending` stays set meanwhile, which keeps readers away from a file being written.
            lock.unlock();
            {
                QSettings settings(filePath, QSettings::IniFormat);
                settings.setValue(kListKey, entries.paths);
                settings.setValue(kFolderKey, entries.folder);
                settings.sync();
            }
            lock.lock();
            writing = false;
            // Entries noted during the write are written next; the ones written are done.
            if (pending && pending->paths == entries.paths && pending->folder == entries.folder)
                pending.reset();
            // Wakes waitForWrites(), which sleeps on the same condition as this thread.
            changed.notify_all();
        }
    }
};

RecentDocuments::RecentDocuments(QString filePath)
    : m_filePath(std::move(filePath))
{
}

RecentDocuments::~RecentDocuments() = default;

RecentDocuments& RecentDocuments::standard()
{
    static RecentDocuments recent(QFileInfo(SettingsStore::standard().filePath()).absolutePath()
        + QStringLiteral("/SonvexaRecentDocuments.ini"));
    return recent;
}

RecentDocuments::Entries RecentDocuments::entries() const
{
    // What waits to be written is newer than the file.
    if (m_writer) {
        // The lock can go before the file is read: with nothing pending no write is under way, and
        // a new one starts only through store() on this same thread.
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->pending)
            return *m_writer->pending;
    }
    QSettings settings(m_filePath, QSettings::IniFormat);
    return {settings.value(kListKey).toStringList(), settings.value(kFolderKey).toString()};
}

void RecentDocuments::store(const Entries& entries)
{
    // The thread is made with the first change; a list that is only read never starts one.
    if (!m_writer)
        m_writer = std::make_unique<Writer>(m_filePath);
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->pending = entries;
    }
    m_writer->changed.notify_all();
}

void RecentDocuments::waitForWrites() const
{
    if (!m_writer)
        return;
    std::unique_lock lock(m_writer->mutex);
    m_writer->changed.wait(lock, [this] { return !m_writer->pending && !m_writer->writing; });
}

QStringList RecentDocuments::paths() const
{
    return entries().paths;
}

void RecentDocuments::noteDocument(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Entries now = entries();
    // Taking the path out first keeps it single. With ten paths, a known one stays at ten, while a
    // new one makes eleven and the last is dropped.
    now.paths.removeAll(absolute);
    now.paths.prepend(absolute);
    while (now.paths.size() > maximumCount)
        now.paths.removeLast();
    now.folder = folderOf(absolute);
    store(now);
}

QString RecentDocuments::lastFolder() const
{
    const QString folder = entries().folder;
    // Tested at each call and not stored: a folder on a drive that is away gives the home folder
    // now and is used again once the drive is back.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RecentDocuments::noteFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    Entries now = entries();
    now.folder = folderOf(path);
    store(now);
}

void RecentDocuments::remove(const QString& path)
{
    Entries now = entries();
    // Made absolute as in noteDocument, since the entries are compared as text.
    now.paths.removeAll(QFileInfo(path).absoluteFilePath());
    store(now);
}

void RecentDocuments::clear()
{
    Entries now = entries();
    now.paths.clear();
    store(now);
}
