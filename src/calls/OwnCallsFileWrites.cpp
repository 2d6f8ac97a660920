/*
 * Keeps one process-wide map from a normalised path to the size, digest and optional file identity
 * of the last write noted for it. Both note overloads end in the one that replaces the entry under
 * the lock, and both wroteLast overloads end in the one that compares against it. A path with no
 * entry counts as not written here.
 */
#include "calls/OwnCallsFileWrites.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace owncallsfilewrites {

namespace {

struct Noted {
    qsizetype size = 0;
    QByteArray digest;
    Written file;
    uint64_t order = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<QString, Noted> files;
    uint64_t writes = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// One name for one file, however the path to it was spelt, before and after it exists.
QString key(const QString& path)
{
    const QFileInfo info(path);
    // Only the folder is resolved, since a canonical path is empty for a file that does not exist
    // yet; a link in the file name itself stays unresolved.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

QByteArray digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

void note(const QString& path, const QByteArray& bytes)
{
    note(path, bytes.size(), digest(bytes));
}

void note(const QString& path, qint64 size, const QByteArray& sha256, const Written& file)
{
    const QString name = key(path);
    Noted written {qsizetype(size), sha256, file, 0};
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Noting a file again renews its order, so the entry just added is never the one dropped
    // below.
    written.order = ++r.writes;
    r.files[name] = std::move(written);
    if (r.files.size() <= size_t(kMostFiles))
        return;
    // The file written longest ago is forgotten first.
    auto oldest = r.files.begin();
    for (auto it = r.files.begin(); it != r.files.end(); ++it)
        if (it->second.order < oldest->second.order)
            oldest = it;
    r.files.erase(oldest);
}

bool wroteLast(const QString& path, const QByteArray& bytes)
{
    {
        // The size check spares hashing bytes that cannot match. The digest is computed after the
        // lock is released, so the overload called below looks the entry up again.
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.files.find(key(path));
        if (it == r.files.end() || it->second.size != bytes.size())
            return false;
    }
    return wroteLast(path, bytes.size(), digest(bytes));
}

bool wroteLast(const QString& path, qint64 size, const QByteArray& found, const Written& file)
{
    const QString name = key(path);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.files.find(name);
    if (it == r.files.end() || it->second.size != size || it->second.digest != found)
        return false;
    // Known on both sides: the file this program wrote, not the same bytes written into it since.
    const Written& noted = it->second.file;
    // With either inode 0, size and digest alone decide.
    return noted.inode == 0 || file.inode == 0
        || (noted.device == file.device && noted.inode == file.inode
            && noted.modifiedNs == file.modifiedNs);
}

} // namespace owncallsfilewrites
