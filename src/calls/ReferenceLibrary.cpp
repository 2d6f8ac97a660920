/*
 * Lists the reference files on disk and turns relative paths back into files. folders() walks the
 * disk at each call and keeps nothing, so a newly expanded library shows at the next listing. A
 * listed path can go to resolve(), which checks it and gives the real file, and that file to
 * loadReferenceFile() for its calls.
 */
#include "calls/ReferenceLibrary.h"

#include "calls/CallsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Plain code-point order, so that the menu does not depend on the user's locale.
bool byName(const QFileInfo& a, const QFileInfo& b)
{
    return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) < 0;
}

// `relative` is empty only for the library folder, which is walked but not listed. A folder is
// appended before its subfolders are visited, so "Myotis" comes ahead of "Myotis/Sub".
void visit(const QString& folder, const QString& relative, std::vector<ReferenceFolder>& out)
{
    QDir dir(folder);
    QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    std::sort(entries.begin(), entries.end(), byName);

    const bool listed = !relative.isEmpty();
    if (listed) {
        ReferenceFolder item{QFileInfo(folder).fileName(), relative, {}};
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            if (entry.isFile() && !name.startsWith(QLatin1Char('.'))
                && name.endsWith(QLatin1String(ReferenceLibrary::kReferenceSuffix))) {
                // "X.qzCalls" in "Myotis" gets the title "X" and the path "Myotis/X.qzCalls". A
                // file named just ".qzCalls" was dropped for its leading dot, so no title is
                // empty.
                item.references.push_back(
                    {name.chopped(int(qstrlen(ReferenceLibrary::kReferenceSuffix))), relative + QLatin1Char('/') + name});
            }
        }
        // Cutting the suffix can change the order: "A-b.qzCalls" sorts before "A.qzCalls" because
        // "-" precedes ".", but the title "A" sorts before "A-b".
        std::stable_sort(item.references.begin(), item.references.end(),
            [](const ReferenceEntry& a, const ReferenceEntry& b) { return QString::compare(a.title, b.title) < 0; });
        out.push_back(std::move(item));
    }
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir() && !name.startsWith(QLatin1Char('.')))
            visit(entry.filePath(), listed ? relative + QLatin1Char('/') + name : name, out);
    }
}

bool hasDriveLetter(const QString& path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
}

} // namespace

ReferenceLibrary::ReferenceLibrary(QString productFolder) : m_productFolder(std::move(productFolder)) {}

std::optional<QString> ReferenceLibrary::standardProductFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    const QString folder = base + QStringLiteral("/Sonvexa4");
    QDir().mkpath(folder); // a failure shows later as an empty library
    return folder;
}

std::optional<ReferenceLibrary> ReferenceLibrary::standard()
{
    if (auto folder = standardProductFolder())
        return ReferenceLibrary(*folder);
    return std::nullopt;
}

QString ReferenceLibrary::libraryFolder() const
{
    return m_productFolder + QLatin1Char('/') + QLatin1String(kFolderName);
}

std::vector<ReferenceFolder> ReferenceLibrary::folders() const
{
    std::vector<ReferenceFolder> out;
    const QFileInfo library(libraryFolder());
    if (library.isDir())
        visit(library.filePath(), QString(), out);
    return out;
}

std::optional<QString> ReferenceLibrary::resolve(const QString& relativePath) const
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.contains(QLatin1Char('\\')) || hasDriveLetter(relativePath)
        || relativePath.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return std::nullopt;
    QString path = relativePath;
    if (!path.endsWith(QLatin1String(kReferenceSuffix)))
        path += QLatin1String(kReferenceSuffix);

    // canonicalFilePath() is empty for a path that does not exist, so a missing library or
    // reference gives no value. Resolving both sides lets the library itself lie behind a link.
    const QString root = QFileInfo(libraryFolder()).canonicalFilePath();
    // The comparison below adds a slash to the root: with "/d/CallInspectorRef" as root, a file in
    // "/d/CallInspectorRef2" shares the text but is refused.
    const QString file = QFileInfo(libraryFolder() + QLatin1Char('/') + path).canonicalFilePath();
    // canonicalFilePath resolves links: a link inside the library pointing out of it is refused.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return file;
}

QString ReferenceLibrary::titleForPath(const QString& relativePath)
{
    QString title = relativePath;
    title.remove(QLatin1String(kReferenceSuffix));
    return title;
}

namespace referencelibrary {

std::optional<std::vector<CallMeasurements>> loadReferenceFile(const QString& path)
{
    auto contents = callsfile::read(path);
    if (!contents)
        return std::nullopt;
    return std::move(contents->calls);
}

} // namespace referencelibrary
