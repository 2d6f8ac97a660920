#include "calls/OwnCallsFileWrites.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace owncallsfilewrites {

namespace {

struct Written {
    qsizetype size = 0;
    QByteArray digest;
    uint64_t order = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<QString, Written> files;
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

void note(const QString& path, qint64 size, const QByteArray& sha256)
{
    const QString name = key(path);
    Written written {qsizetype(size), sha256, 0};
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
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
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.files.find(key(path));
        if (it == r.files.end() || it->second.size != bytes.size())
            return false;
    }
    return wroteLast(path, bytes.size(), digest(bytes));
}

bool wroteLast(const QString& path, qint64 size, const QByteArray& found)
{
    const QString name = key(path);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.files.find(name);
    return it != r.files.end() && it->second.size == size && it->second.digest == found;
}

} // namespace owncallsfilewrites
