/*
 * Unpacks a ZIP archive into the library folder by way of a staging folder. Both
 * expandIntoLibrary() overloads open the archive with libzip and hand it to expand(), which keeps
 * a fixed order: checkEntries() judges the entries by their metadata, expandEntry() writes them to
 * staging, fileOverFolder() looks for clashes and mergeInto() moves the result. The later steps
 * build paths from the entry names without testing them again, so the check has to come first.
 * Failures travel back as a Result with a translated text.
 */
#include "calls/ReferenceArchive.h"

#include <zip.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

namespace referencearchive {
namespace {

namespace fs = std::filesystem;

QString tr(const char* text)
{
    return QCoreApplication::translate("ReferenceArchive", text);
}

// For each byte value, eight steps shift right by one bit and fold in the polynomial whenever the
// bit shifted out was 1. For n = 128 seven plain shifts leave 1, and the eighth step gives
// 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// zip_discard() closes the archive without writing anything back and, unlike zip_close(), has no
// failure to handle. It also frees the source of an archive opened from memory.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

Result failure(const QString& message)
{
    Result r;
    r.error = message;
    return r;
}

// Opening by path reports only a number, so an error object is set up around it to get the text.
// That text may belong to the object and is copied before zip_error_fini() releases it.
QString openError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return tr("The reference archive could not be read: %1").arg(text);
}

// What checkEntries() hands to expandEntry(). The size and checksum are the ones the archive
// declares, against which the expanded bytes are measured later; for folders both stay 0.
struct Entry {
    zip_uint64_t index = 0;
    QString name; // without a trailing "/" for folders
    bool folder = false;
    zip_uint64_t size = 0;
    uint32_t crc = 0;
};

// Unix file-type bits in the upper half of the external attributes.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeLink = 0120000;
constexpr uint32_t kTypeFile = 0100000;
constexpr uint32_t kTypeFolder = 0040000;

// Judges the entries before any content is expanded and fills `entries` in archive order. One bad
// entry refuses the whole archive, and `entries` may then already hold those before it, so the
// list counts only when the result is ok.
Result checkEntries(zip_t* archive, const Limits& limits, std::vector<Entry>& entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return failure(tr("The reference archive could not be read."));
    if (count == 0)
        return failure(tr("The reference archive is empty."));
    if (count > limits.maxEntries)
        return failure(tr("The reference archive holds more than %1 entries.").arg(limits.maxEntries));

    int64_t total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return failure(tr("The reference archive could not be read."));
        Entry e;
        e.index = i;
        e.name = QString::fromUtf8(st.name);
        e.folder = e.name.endsWith(QLatin1Char('/'));
        if (e.folder)
            e.name.chop(1);
        // The trailing slash has to be cut before this test, which would take it for an empty
        // component. "Myotis/" is tested as "Myotis", while a bare "/" becomes empty and is
        // refused as having no name.
        if (const QString why = checkEntryName(e.name); !why.isEmpty())
            return failure(tr("The reference archive was refused: the entry “%1” %2.").arg(QString::fromUtf8(st.name), why));

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // What the external attributes mean depends on the system that made the entry, so they are
        // read as a Unix mode only when the entry says it comes from Unix.
        if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            // Attributes of 0xA1FF0000 shift down to 0xA1FF, octal 0120777, and the mask leaves
            // 0120000, a link.
            const uint32_t type = (attributes >> 16) & kTypeMask;
            if (type == kTypeLink)
                return failure(tr("The reference archive was refused: the entry “%1” is a symbolic link.").arg(e.name));
            // A type of 0 means that the mode records none, and the entry goes on; devices,
            // sockets and pipes stop here.
            if (type != 0 && type != kTypeFile && type != kTypeFolder)
                return failure(tr("The reference archive was refused: the entry “%1” is no plain file.").arg(e.name));
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return failure(tr("The reference archive was refused: the entry “%1” is encrypted.").arg(e.name));
        if (!e.folder) {
            // libzip flags which fields it could fill in. Without a size and a checksum
            // expandEntry() would have nothing to compare with.
            if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC))
                return failure(tr("The reference archive could not be read."));
            e.size = st.size;
            e.crc = st.crc;
            // The first test runs before the cast, so a size too large for int64_t does not reach
            // it, and subtracting from the cap instead of adding to `total` cannot overflow. With
            // the default limits and 900 MiB already counted, an entry of 200 MiB is below its own
            // cap of 256 MiB but above the 124 MiB left, and is refused.
            if (st.size > zip_uint64_t(limits.maxEntryBytes) || int64_t(st.size) > limits.maxTotalBytes - total)
                return failure(tr("The reference archive was refused: it expands to more than %1.")
                                   .arg(QLocale().formattedDataSize(limits.maxTotalBytes)));
            total += int64_t(st.size);
        }
        entries.push_back(e);
    }
    return Result{true, {}, {}};
}

// Writes one entry below `staging`, counting bytes and checksum on the way. A failure may leave a
// partial file, which goes when expand() drops the staging folder.
Result expandEntry(zip_t* archive, const Entry& e, const QString& staging)
{
    const QString path = staging + QLatin1Char('/') + e.name;
    if (e.folder) {
        if (!QDir().mkpath(path))
            return failure(tr("The entry “%1” of the reference archive could not be written.").arg(e.name));
        return Result{true, {}, {}};
    }
    // An archive may list a file before its folder or not list the folder at all, so the parent
    // path is made for each file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failure(tr("The entry “%1” of the reference archive could not be written.").arg(e.name));
    QFile out(path);
    // NewOnly: an entry that appears twice (or clashes with a folder) fails instead of merging.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(tr("The entry “%1” of the reference archive could not be written.").arg(e.name));
    ZipFilePtr file(zip_fopen_index(archive, e.index, 0));
    if (!file)
        return failure(tr("The entry “%1” of the reference archive could not be read: %2")
                           .arg(e.name, QString::fromUtf8(zip_strerror(archive))));
    // Reading in blocks of 64 KiB keeps the memory use the same however large the entry is.
    std::array<char, 65536> buffer;
    zip_uint64_t written = 0;
    uint32_t crc = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            return failure(tr("The entry “%1” of the reference archive is damaged: %2")
                               .arg(e.name, QString::fromUtf8(zip_file_strerror(file.get()))));
        if (n == 0)
            break;
        written += zip_uint64_t(n);
        // Never trust the declared size: more bytes than declared is a damaged or hostile entry.
        if (written > e.size)
            return failure(tr("The entry “%1” of the reference archive is damaged.").arg(e.name));
        crc = crc32(crc, buffer.data(), size_t(n));
        if (out.write(buffer.data(), n) != n)
            return failure(tr("The entry “%1” of the reference archive could not be written.").arg(e.name));
    }
    // An entry that ends early leaves the loop normally, so too few bytes are caught only here;
    // too many were caught inside the loop.
    if (written != e.size || crc != e.crc)
        return failure(tr("The entry “%1” of the reference archive is damaged (checksum mismatch).").arg(e.name));
    // QFile buffers its writes, so an error such as a full disk may show only now. The close in
    // the destructor would not report it.
    if (!out.flush())
        return failure(tr("The entry “%1” of the reference archive could not be written.").arg(e.name));
    return Result{true, {}, {}};
}

// The first file of the expansion that would take the place of a folder of the library (relative
// path), or an empty text. The library's folders hold the user's references: a file never replaces
// one, so such an archive is refused before anything is moved.
QString fileOverFolder(const fs::path& from, const fs::path& to, const fs::path& root)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        const fs::path target = to / entry.path().filename();
        // symlink_status() looks at the entry itself, so a link to a folder is not a folder here
        // and mergeInto() may replace it. On a first expansion the library does not exist yet, the
        // targets read as not found and nothing clashes.
        const bool targetIsFolder = fs::is_directory(fs::symlink_status(target, ec));
        ec.clear();
        const bool entryIsFolder = entry.is_directory(ec) && !ec;
        if (!entryIsFolder && targetIsFolder)
            return QString::fromStdString(fs::relative(entry.path(), root, ec).generic_string());
        // Only a folder meeting a folder needs a look inside. A staged folder meeting a file is no
        // clash, because mergeInto() removes that file.
        if (entryIsFolder && targetIsFolder) {
            if (QString clash = fileOverFolder(entry.path(), target, root); !clash.isEmpty())
                return clash;
        }
    }
    return {};
}

// Moves everything in `from` into `to`: files replace files of the same name, folders merge. An
// entry in the library that is a link is replaced rather than followed, so nothing lands outside.
// A file meeting a folder of the library stops the merge (fileOverFolder refuses that earlier).
bool mergeInto(const fs::path& from, const fs::path& to, std::error_code& ec)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status existing = fs::symlink_status(target, ec);
        // A missing target is an ordinary case and may leave its code in `ec`, which must not pass
        // for a failure of the move.
        ec.clear();
        const bool targetIsFolder = fs::is_directory(existing);
        if (entry.is_directory(ec) && !ec) {
            if (targetIsFolder) {
                // The contents move one by one. The staged folder itself stays behind and is
                // deleted with the staging folder.
                if (!mergeInto(entry.path(), target, ec))
                    return false;
                continue;
            }
            // A rename does not put a folder in the place of a file or link, so that is removed
            // first. For a link, remove() deletes the link and not what it points to.
            if (fs::exists(existing))
                fs::remove(target, ec);
        } else if (targetIsFolder) {
            ec = std::make_error_code(std::errc::is_a_directory);
        }
        if (ec)
            return false;
        // Staging lies beside the library, normally on the same file system, so a rename does and
        // no content is copied.
        fs::rename(entry.path(), target, ec);
        if (ec)
            return false;
    }
    return !ec;
}

Result expand(zip_t* archive, const QString& libraryFolder, const Limits& limits, const std::atomic<bool>* cancelled)
{
    // A null pointer means that the caller cannot cancel. Relaxed order is enough because nothing
    // but the flag itself is read through it.
    auto isCancelled = [cancelled]() { return cancelled && cancelled->load(std::memory_order_relaxed); };
    std::vector<Entry> entries;
    if (Result checked = checkEntries(archive, limits, entries); !checked.ok)
        return checked;

    // Expects a path without a trailing slash: "/a/Lib" gives "/a", but "/a/Lib/" would give
    // "/a/Lib" and put the staging folder inside the library.
    const QString parent = QFileInfo(libraryFolder).absolutePath();
    QDir().mkpath(parent);
    // QTemporaryDir fills in the six X and deletes the folder when `staging` goes out of scope, so
    // the returns below need no cleanup of their own.
    QTemporaryDir staging(parent + QLatin1Char('/') + QLatin1String(kStagingPrefix) + QStringLiteral("XXXXXX"));
    if (!staging.isValid())
        return failure(tr("The reference library could not be prepared: %1").arg(staging.errorString()));

    // Failures return a Result of their own, so a list of files reaches the caller only together
    // with ok.
    Result result;
    for (const Entry& e : entries) {
        if (isCancelled())
            return failure(tr("The expansion of the reference library was cancelled."));
        if (Result r = expandEntry(archive, e, staging.path()); !r.ok)
            return r; // the staging folder goes with `staging`
        if (!e.folder)
            result.files << e.name;
    }
    const fs::path stagingPath(staging.path().toStdString());
    const QString clash = fileOverFolder(stagingPath, fs::path(libraryFolder.toStdString()), stagingPath);
    if (!clash.isEmpty())
        return failure(tr("The reference archive was refused: its file “%1” would replace the folder of that "
                          "name in the reference library.")
                           .arg(clash));
    // The last point of return: the move into the library is not interrupted.
    if (isCancelled())
        return failure(tr("The expansion of the reference library was cancelled."));
    if (!QDir().mkpath(libraryFolder))
        return failure(tr("The reference library folder could not be created."));
    std::error_code ec;
    if (!mergeInto(stagingPath, fs::path(libraryFolder.toStdString()), ec))
        return failure(tr("The references could not be moved into the library: %1")
                           .arg(QString::fromStdString(ec.message())));
    result.ok = true;
    return result;
}

} // namespace

// Must not run while an expansion beside the same library is under way: the name alone does not
// tell a staging folder in use from one left behind.
int removeStaleStaging(const QString& libraryFolder)
{
    const QDir parent = QFileInfo(libraryFolder).absoluteDir();
    // Exactly the names QTemporaryDir gives our staging folders: the prefix and six letters or digits.
    static const QRegularExpression ours(
        QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(QLatin1String(kStagingPrefix))));
    int removed = 0;
    // The wildcard only narrows the listing, and the pattern then demands the exact form: an
    // ending of "backup1" passes the first but has seven characters and fails the second.
    // QDir::Hidden is needed because a leading dot hides a name on Unix.
    const QFileInfoList found
        = parent.entryInfoList({QLatin1String(kStagingPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : found) {
        if (info.isSymLink() || !ours.match(info.fileName()).hasMatch())
            continue;
        std::error_code ec;
        // With an error code remove_all() reports a failure instead of throwing; such a folder is
        // not counted and the loop goes on.
        fs::remove_all(fs::path(info.absoluteFilePath().toStdString()), ec);
        if (!ec)
            ++removed;
    }
    return removed;
}

// Start with 0 and pass each result to the next call: the inversion at the end is undone by the
// one at the start, so "ab" followed by "c" gives the same value as "abc" at once. The nine bytes
// "123456789" give 0xCBF43926, and a size of 0 returns `crc` unchanged.
uint32_t crc32(uint32_t crc, const char* data, size_t size)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ uint8_t(data[i])) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

QString checkEntryName(const QString& name)
{
    if (name.isEmpty())
        return tr("has no name");
    if (name.startsWith(QLatin1Char('/')))
        return tr("is an absolute path");
    // Windows takes a backslash for a separator, but the split below knows only "/", so "..\x"
    // would pass there as one harmless component.
    if (name.contains(QLatin1Char('\\')))
        return tr("holds a backslash");
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return tr("names a drive");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return tr("holds a control character");
    // The split keeps empty parts, so "a//b" yields an empty one and is refused. Components are
    // compared whole: "a..b" is an ordinary name.
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return tr("leads out of the reference library");
        if (part.isEmpty() || part == QLatin1String("."))
            return tr("has an empty path component");
    }
    return {};
}

Result expandIntoLibrary(
    const QString& zipPath, const QString& libraryFolder, const Limits& limits, const std::atomic<bool>* cancelled)
{
    int code = 0;
    // ZIP_CHECKCONS has libzip run stricter consistency checks on the archive while opening it and
    // fail if they do not hold.
    ZipPtr archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive)
        return failure(openError(code));
    return expand(archive.get(), libraryFolder, limits, cancelled);
}

Result expandIntoLibrary(
    const QByteArray& zipBytes, const QString& libraryFolder, const Limits& limits, const std::atomic<bool>* cancelled)
{
    zip_error_t error;
    zip_error_init(&error);
    // The source reads from `zipBytes` without copying it, and the 0 leaves the memory with the
    // caller. The bytes must therefore outlive `archive`, which is closed before this function
    // returns.
    zip_source_t* source = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return failure(tr("The reference archive could not be read."));
    }
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // An opened archive owns its source, but after a failed open the source still belongs to
        // this function. The code is read before zip_error_fini() releases the error.
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return failure(openError(code));
    }
    zip_error_fini(&error);
    return expand(archive.get(), libraryFolder, limits, cancelled);
}

} // namespace referencearchive
