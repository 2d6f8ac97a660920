#include "sound/AtomicFile.h"

#include "sound/OutsideFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The temporaries of the saves running in this process: never taken for stale ones. One object
// with its own lock, as saves run on several threads.
class RunningTemporaries {
public:
    static RunningTemporaries& instance()
    {
        static RunningTemporaries running;
        return running;
    }
    void add(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.insert(path);
    }
    void remove(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.remove(path);
    }
    bool contains(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        return m_paths.contains(path);
    }

private:
    std::mutex m_mutex;
    QSet<QByteArray> m_paths;
};

// The file to write for `path`: a link is written through, as an editor would: the file it names
// is replaced, the link stays.
QString writtenTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        return info.canonicalFilePath();
    return path;
}

// Every temporary's name carries this tag, a check value of the target's full name and a random
// part: ".rec.wav.sonvexa-unfinished-save-<16 hex>-<1 to 7 base-36 digits>". No person or other
// tool names a file so, and the check value still tells whose it is when a long target's name was
// shortened in it.
constexpr char kTemporaryTag[] = ".sonvexa-unfinished-save-";
constexpr int kCheckLength = 16;
constexpr int kMaxRandomLength = 7;

// The check value of a target named `fileName`: 64 bits of its SHA-256, in lower-case hex.
QByteArray checkValue(const QByteArray& fileName)
{
    return QCryptographicHash::hash(fileName, QCryptographicHash::Sha256)
        .left(kCheckLength / 2)
        .toHex();
}

// The longest file name the folder takes, in bytes.
qsizetype maxNameLength(const QByteArray& folder)
{
    const long max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return max > 0 ? qsizetype(std::min<long>(max, 4096)) : 255;
}

// The part of `fileName` that a temporary's name holds: all of it when the whole name fits in
// `maxLength`, otherwise its longest beginning that does, not cut within a UTF-8 character.
QByteArray namePart(const QByteArray& fileName, qsizetype maxLength)
{
    const qsizetype fixed
        = 1 + qsizetype(sizeof kTemporaryTag - 1) + kCheckLength + 1 + kMaxRandomLength;
    qsizetype length = std::max<qsizetype>(1, std::min(fileName.size(), maxLength - fixed));
    while (length > 1 && length < fileName.size() && (uchar(fileName[length]) & 0xC0) == 0x80)
        --length;
    return fileName.left(length);
}

// Whether `name` is a temporary of a save of the target named `fileName`: its marker (the tag, the
// check value of that name and '-') and a random part after a non-empty beginning of that name.
bool isTemporaryName(const QByteArray& name, const QByteArray& fileName, const QByteArray& marker)
{
    const qsizetype at = name.lastIndexOf(marker);
    if (at < 2 || name[0] != '.' || !fileName.startsWith(name.mid(1, at - 1)))
        return false;
    const qsizetype randomLength = name.size() - at - marker.size();
    if (randomLength < 1 || randomLength > kMaxRandomLength)
        return false;
    return std::all_of(name.begin() + at + marker.size(), name.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Calls `each` with the name and length of every entry of `folder`; nothing when it cannot be read.
template <class Each> void forEachEntry(const QByteArray& folder, Each each)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        each(entry->d_name, std::strlen(entry->d_name));
    ::closedir(dir);
}

// Removes `candidate`, a name of ours, when it is a plain file that no save of this process writes
// and no other process holds.
bool removeIfStale(const QByteArray& candidate)
{
    if (RunningTemporaries::instance().contains(candidate))
        return false;
    const int fd = ::open(candidate.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && !RunningTemporaries::instance().contains(candidate)
        && ::unlink(candidate.constData()) == 0;
    ::close(fd);
    if (removed)
        qInfo().noquote() << "Removed the temporary file of an unfinished save:"
                          << QFile::decodeName(candidate);
    return removed;
}

// The sweep in use on this thread, if any.
thread_local TemporarySweep* t_sweepInUse = nullptr;

// A new, empty file beside `target` that no one else has, made with the permissions a plain new
// file gets (0666 less the umask) and locked while it is written; -1 with errno set when none
// could be made. It is in RunningTemporaries from before it exists.
int createSibling(const QString& target, QByteArray* made)
{
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray fileName = QFile::encodeName(info.fileName());
    // A name that is itself as long as the folder allows is shortened in its temporary's.
    const QByteArray stem = folder + "/." + namePart(fileName, maxNameLength(folder))
        + kTemporaryTag + checkValue(fileName) + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray encoded
            = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        RunningTemporaries::instance().add(encoded);
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Another process's cleanup sees the lock and leaves the file alone.
            (void)::flock(fd, LOCK_EX | LOCK_NB);
            *made = encoded;
            return fd;
        }
        const int code = errno;
        RunningTemporaries::instance().remove(encoded);
        if (code != EEXIST) {
            errno = code;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

struct TemporarySweep::Folders {
    // The names of our temporaries in `folder` by their targets' check values; the folder is read
    // the first time it is asked for.
    QList<QByteArray> named(const QByteArray& folder, const QByteArray& check)
    {
        std::lock_guard lock(mutex);
        auto found = byFolder.find(folder);
        if (found == byFolder.end()) {
            QHash<QByteArray, QList<QByteArray>> ours;
            const qsizetype tagLength = qsizetype(sizeof kTemporaryTag - 1);
            forEachEntry(folder, [&](const char* name, size_t length) {
                if (length < 2 || name[0] != '.')
                    return;
                // The last tag is the marker's: a target's own name may hold the tag, the random
                // part cannot.
                const QByteArray view = QByteArray::fromRawData(name, qsizetype(length));
                const qsizetype at = view.lastIndexOf(QByteArrayView(kTemporaryTag, tagLength));
                const qsizetype checkAt = at + tagLength;
                if (at < 2 || checkAt + kCheckLength >= view.size()
                    || name[checkAt + kCheckLength] != '-')
                    return;
                ours[QByteArray(name + checkAt, kCheckLength)].append(
                    QByteArray(name, qsizetype(length)));
            });
            found = byFolder.insert(folder, std::move(ours));
        }
        return found->value(check);
    }

    std::mutex mutex;
    QHash<QByteArray, QHash<QByteArray, QList<QByteArray>>> byFolder;
};

TemporarySweep::TemporarySweep()
    : m_folders(std::make_unique<Folders>())
{
}

TemporarySweep::~TemporarySweep() = default;

SweepInUse::SweepInUse(TemporarySweep& sweep)
    : m_previous(t_sweepInUse)
{
    t_sweepInUse = &sweep;
}

SweepInUse::~SweepInUse()
{
    t_sweepInUse = m_previous;
}

int removeStaleTemporaries(const QString& path)
{
    const QFileInfo target(writtenTarget(path));
    const QByteArray fileName = QFile::encodeName(target.fileName());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray check = checkValue(fileName);
    const QByteArray marker = kTemporaryTag + check + '-';
    QList<QByteArray> names;
    if (t_sweepInUse) {
        names = t_sweepInUse->m_folders->named(folder, check);
    } else {
        // Most names fail at their first byte or at a search for the marker, before any copy.
        forEachEntry(folder, [&](const char* name, size_t length) {
            if (length > 1 && name[0] == '.'
                && ::memmem(name, length, marker.constData(), size_t(marker.size())))
                names.append(QByteArray(name, qsizetype(length)));
        });
    }
    int removed = 0;
    for (const QByteArray& name : std::as_const(names))
        if (isTemporaryName(name, fileName, marker) && removeIfStale(folder + '/' + name))
            ++removed;
    return removed;
}

bool writeStreamed(
    const QString& path, const Filler& fill, QString* error, const BeforeReplace& beforeReplace)
{
    const QString target = writtenTarget(path);
    const QByteArray encodedTarget = QFile::encodeName(target);
    // What an ended process left of an earlier save of this file goes first.
    removeStaleTemporaries(target);

    struct stat old {};
    const bool replacing = ::stat(encodedTarget.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return fail(error, QCoreApplication::translate("AtomicFile", "A folder of that name exists."));
    // A named pipe or a device (also through a link) is never replaced by a file.
    if (replacing && !S_ISREG(old.st_mode))
        return fail(error, outsidefile::notPlainFileText());

    QByteArray temporary;
    const int fd = createSibling(target, &temporary);
    if (fd < 0)
        return fail(error, systemError(errno));
    const auto ended = qScopeGuard([&temporary] { RunningTemporaries::instance().remove(temporary); });
    const auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    };
    // The new file takes the old one's permissions (owner-only stays owner-only, a shared file
    // stays shared); a file made anew keeps what the umask gave it.
    if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0)
        return abandon(errno);
    {
        // Unbuffered, so that a failed write reports its reason here and not at some later flush.
        QFile device;
        if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return abandon(EIO);
        QString message;
        if (!fill(device, &message)) {
            ::close(fd);
            ::unlink(temporary.constData());
            // The device's own reason wins: the filler may only have seen that a write came short.
            return fail(error, device.error() != QFileDevice::NoError ? device.errorString() : message);
        }
    }
    // A full or remote disk may report a failed write only here.
    if (::fsync(fd) != 0)
        return abandon(errno);
    struct stat written { };
    if (beforeReplace && ::fstat(fd, &written) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    }
    // A rename keeps the file's time and inode: what the writer is told is what the target will
    // show.
    if (beforeReplace
        && !beforeReplace(int64_t(written.st_size),
            int64_t(written.st_mtim.tv_sec) * 1000000000 + written.st_mtim.tv_nsec,
            uint64_t(written.st_dev), uint64_t(written.st_ino))) {
        ::unlink(temporary.constData());
        if (error)
            error->clear();
        return false;
    }
    if (::rename(temporary.constData(), encodedTarget.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    }
    return true;
}


bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    return write(path, bytes, error, {});
}

bool write(const QString& path, const QByteArray& bytes, QString* error,
    const BeforeReplace& beforeReplace)
{
    return writeStreamed(
        path,
        [&bytes](QIODevice& device, QString* fillError) {
            return writeAll(device, bytes.constData(), bytes.size(), fillError);
        },
        error, beforeReplace);
}

bool writeAll(QIODevice& device, const char* bytes, int64_t size, QString* error)
{
    while (size > 0) {
        // A write cut short by a full disk or a size limit succeeds in part; only the next one
        // fails, with the reason.
        const qint64 written = device.write(bytes, size);
        if (written <= 0) {
            if (error)
                *error = device.errorString();
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

void ignoreFileSizeLimitSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace atomicfile
