/*
 * Turns a folder into a list of recordings that can be sorted and filtered. The free functions
 * parse companion text and wave headers and hold the text order; scanFolder runs each candidate
 * through them and fills the members that the other methods work on. Until the first scan the list
 * is absent, and sorting, filtering and path lookup then give false or nothing. While a filter is
 * on, the full list waits in m_unfilteredAudioFiles, and its presence is what marks the filter as
 * active.
 */
#include "browser/core/FolderList.h"

#include "calls/CompanionFilePresenter.h"
#include "calls/MacRoman.h"
#include "sound/OutsideFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace folderlist {

namespace {

// Starts at the highest byte and shifts down: 44 AC 00 00 (hex) gives 0xAC44 = 44100. The uint8_t
// cast keeps bytes from 0x80 up from being sign-extended. The caller must make sure that `at +
// size` lies within `bytes`.
uint32_t littleEndian(const QByteArray& bytes, qsizetype at, int size)
{
    uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k)
        value = (value << 8) | uint8_t(bytes[at + k]);
    return value;
}

QList<uint> scalarValues(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

// Splits at tabs alone, so a line break stays inside its piece. Eight pieces a to h give "d, h"
// (indexes 3 and 7).
QString speciesFromResText(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('\t'));
    if (pieces.size() < 4)
        return {};
    QStringList species;
    for (qsizetype i = 3; i < pieces.size(); i += 4)
        species << pieces[i];
    return species.join(QStringLiteral(", "));
}

// Bytes that cannot be decoded give the empty text, the same as a recording without species.
QString speciesFromResBytes(const QByteArray& bytes)
{
    const std::optional<QString> text = macroman::decode(bytes);
    return text ? speciesFromResText(*text) : QString();
}

QString readSpeciesFromResFile(const QString& recordingPath)
{
    QFile file(CompanionFilePresenter::companionPath(recordingPath, QStringLiteral("res")));
    // A named pipe or a device in the folder is passed over, never waited on.
    if (!outsidefile::openForReading(file))
        return {};
    // A result file is a few lines; anything larger is not one and is not read whole.
    const QByteArray bytes = file.read(kResFileLimit + 1);
    // The one byte asked for beyond the limit tells a file of exactly the limit, which is
    // accepted, from a larger one.
    if (bytes.size() > kResFileLimit)
        return {};
    return speciesFromResBytes(bytes);
}

std::optional<WaveFacts> waveFactsFromBytes(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    if (n <= 11)
        return std::nullopt;
    // Leaving the last byte out of the search changes no result: a tag that ends there fails the
    // 24-byte test below as well.
    const qsizetype at = bytes.left(n - 1).indexOf("fmt ");
    // The fields end 24 bytes after the tag; a tag closer to the end than that gives no facts
    // rather than a read past the bytes.
    if (at < 0 || at + 24 > n)
        return WaveFacts();
    const int64_t channels = littleEndian(bytes, at + 10, 2);
    int64_t samplerate = littleEndian(bytes, at + 12, 4);
    const int64_t bps = littleEndian(bytes, at + 22, 2);
    // 25000 becomes 250000, while 96000 stays as it is.
    if (samplerate <= 95999)
        samplerate *= 10;
    if (bps < 8 || channels > 2)
        return std::nullopt;
    WaveFacts facts;
    facts.insert(QStringLiteral("channelcount"), channels);
    facts.insert(QStringLiteral("samplerate"), samplerate);
    facts.insert(QStringLiteral("bps"), bps);
    return facts;
}

// A file that cannot be opened, or gives too few bytes, ends as no value, which makes scanFolder
// skip it.
std::optional<WaveFacts> readWaveHeaderFacts(const QString& path)
{
    QFile file(path);
    if (!outsidefile::openForReading(file))
        return std::nullopt;
    return waveFactsFromBytes(file.read(kWaveHeaderBytes));
}

// Compares code points because QString's own order goes by UTF-16 units, where U+1F600 (stored as
// D83D DE00) would come before U+FF21.
bool textLess(const QString& a, const QString& b)
{
    const QList<uint> x = scalarValues(a);
    const QList<uint> y = scalarValues(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

bool textEqual(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Stability lets sorts build on each other: by name and then by species leaves the names in order
// within each species.
void sortEntries(std::vector<FileListEntry>& entries, int key)
{
    auto sortBy = [&entries](auto less) { std::stable_sort(entries.begin(), entries.end(), less); };
    switch (key) {
    case SortName:
        sortBy([](const FileListEntry& a, const FileListEntry& b) {
            return textLess(a.filename, b.filename);
        });
        break;
    case SortDate:
        sortBy([](const FileListEntry& a, const FileListEntry& b) { return a.filedate < b.filedate; });
        break;
    case SortSize:
        sortBy([](const FileListEntry& a, const FileListEntry& b) {
            return int64_t(a.filesize) < int64_t(b.filesize);
        });
        break;
    case SortSpecies:
        sortBy([](const FileListEntry& a, const FileListEntry& b) {
            return textLess(a.species, b.species);
        });
        break;
    default:
        break;
    }
}

} // namespace folderlist

void FolderList::scanFolder(const QString& folderPath)
{
    using namespace folderlist;
    const QFileInfo folder(folderPath);
    m_basePath = folder.absoluteFilePath();
    m_title = QCoreApplication::translate("BrowseFolder", "File Browser: ") + QLatin1Char(' ')
        + folder.fileName();
    std::vector<FileListEntry> entries;
    std::vector<QString> species;

    const QDir dir(folderPath);
    const bool listed = folder.isDir() && folder.isReadable();
    const QFileInfoList infos = listed
        ? dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDir::Unsorted)
        : QFileInfoList();
    // Set only when a readable folder has no entries at all; one holding just other kinds of files
    // keeps the title above.
    if (listed && infos.isEmpty())
        m_title = QCoreApplication::translate("BrowseFolder", "No Files");

    for (const QFileInfo& listedInfo : infos) {
        const QString extension = listedInfo.suffix().toLower();
        if (extension != QLatin1String("raw") && extension != QLatin1String("wav")
            && extension != QLatin1String("wave"))
            continue;
        // Attributes read again by path: an entry removed since the listing is left out, and so
        // is a folder that merely carries a recording's extension.
        const QFileInfo info(listedInfo.absoluteFilePath());
        if (!info.exists() || !info.isFile())
            continue;
        const QString path = info.absoluteFilePath();
        std::optional<WaveFacts> facts;
        // Raw files skip the header check and keep `facts` without a value. A wave file with empty
        // facts stays in the list; one with no value is dropped.
        if (extension != QLatin1String("raw")) {
            facts = readWaveHeaderFacts(path);
            if (!facts)
                continue;
        }
        FileListEntry entry(info.fileName(), info.lastModified(), uint64_t(info.size()),
            readSpeciesFromResFile(path), QStringLiteral("audio"));
        entry.url = path;
        entry.audioDict = std::move(facts);
        // Copied before the entry is moved from on the next line.
        species.push_back(entry.species);
        entries.push_back(std::move(entry));
    }

    // std::unique drops only neighbouring duplicates, so the sort must come first. Composed and
    // decomposed spellings of one name merge into a single item.
    std::stable_sort(species.begin(), species.end(), textLess);
    species.erase(std::unique(species.begin(), species.end(), textEqual), species.end());
    m_speciesItems = QStringList(species.begin(), species.end());
    // A full list left from the previous folder would otherwise come back when the filter is
    // cleared.
    m_unfilteredAudioFiles.reset();
    sortEntries(entries, SortName);
    m_audioFiles = std::move(entries);
}

bool FolderList::sortList(int key)
{
    if (!m_audioFiles || key < folderlist::SortName || key > folderlist::SortSpecies)
        return false;
    // Reorders the shown list alone; under a filter, the stored full list keeps its own order.
    folderlist::sortEntries(*m_audioFiles, key);
    return true;
}

bool FolderList::filterList(int index, const QString& itemTitle)
{
    // An empty shown list is still accepted while a filter is on, so that a filter with no matches
    // can be changed or cleared.
    if (!m_audioFiles || (m_audioFiles->empty() && !m_unfilteredAudioFiles))
        return false;
    if (index <= 0) {
        if (!m_unfilteredAudioFiles)
            return false;
        m_audioFiles = std::move(m_unfilteredAudioFiles);
        // Moving from an optional leaves it engaged, so without the reset a filter would still
        // seem active.
        m_unfilteredAudioFiles.reset();
        return true;
    }
    // Saved on the first filter only: going from one species to another selects from the full
    // list, not from the previous selection.
    if (!m_unfilteredAudioFiles)
        m_unfilteredAudioFiles = m_audioFiles;
    std::vector<FileListEntry> shown;
    for (const FileListEntry& entry : *m_unfilteredAudioFiles) {
        if (folderlist::textEqual(entry.species, itemTitle))
            shown.push_back(entry);
    }
    m_audioFiles = std::move(shown);
    return true;
}

QStringList FolderList::pathsAt(std::vector<int> rows) const
{
    QStringList paths;
    if (!m_audioFiles)
        return paths;
    // `rows` is the method's own copy, so the caller's order is untouched. With three entries,
    // rows 2, 0, 2, 7 give the paths of 0 and 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        // The sign is tested before the cast, which would turn a negative row into a huge index.
        if (row >= 0 && size_t(row) < m_audioFiles->size())
            paths << (*m_audioFiles)[size_t(row)].url;
    }
    return paths;
}
