#pragma once
// FolderList: the recordings of one browsed folder as the browser shows them, with the scan that
// builds the list, the readers of the two outside formats it looks at (the species result file
// ".res" and the first bytes of a wave file), the sort keys and the species filter.
//
// Owned by the browser window; main thread. The readers are plain functions usable on any thread.

#include "browser/core/FileListEntry.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace folderlist {

using WaveFacts = QMap<QString, int64_t>;

// Bytes read from the start of a wave file, and the largest species result file read.
inline constexpr qint64 kWaveHeaderBytes = 3000;
inline constexpr qint64 kResFileLimit = 1024 * 1024;

// The species text of a result file's text: the tab-separated pieces 4, 8, 12, … joined by ", ";
// empty with fewer than four pieces.
QString speciesFromResText(const QString& text);
// The same for the file's bytes (Mac OS Roman).
QString speciesFromResBytes(const QByteArray& bytes);
// The species text beside `recordingPath` (its extension replaced by "res"); empty when the file
// is missing, unreadable or larger than kResFileLimit.
QString readSpeciesFromResFile(const QString& recordingPath);

// The facts of a wave file's first bytes: no value (the file is left out) for 11 bytes or fewer,
// more than two channels or fewer than 8 bits per sample; empty facts when no complete format
// chunk lies in the bytes. A stored rate below 96000 Hz counts as ten times slowed down.
std::optional<WaveFacts> waveFactsFromBytes(const QByteArray& bytes);
std::optional<WaveFacts> readWaveHeaderFacts(const QString& path);

// Text order of the sort and the filter items: Unicode scalar values after NFC, no locale.
bool textLess(const QString& a, const QString& b);
bool textEqual(const QString& a, const QString& b);

// Sort keys, by the index of the sort popup's item.
enum SortKey { SortNone = 0, SortName = 1, SortDate = 2, SortSize = 3, SortSpecies = 4 };
// Stable ascending sort; any other key does nothing.
void sortEntries(std::vector<FileListEntry>& entries, int key);

} // namespace folderlist

class FolderList {
public:
    const std::optional<std::vector<FileListEntry>>& audioFiles() const { return m_audioFiles; }
    const std::optional<std::vector<FileListEntry>>& unfilteredAudioFiles() const
    {
        return m_unfilteredAudioFiles;
    }
    const std::optional<QString>& basePath() const { return m_basePath; }
    // The window title the last scan chose.
    const QString& title() const { return m_title; }
    // The species items of the filter popup after its first item: distinct species texts in text
    // order (the empty text, when a recording has none, first).
    const QStringList& speciesItems() const { return m_speciesItems; }

    // Rebuilds the list from `folderPath`: regular files named *.raw, *.wav or *.wave (any case);
    // a wave file whose facts say it cannot be read is left out, and so is an entry that vanished
    // before its attributes were read. Clears the filter and sorts by file name.
    void scanFolder(const QString& folderPath);

    // Sorts the shown list by `key` (SortKey). False when nothing was sorted.
    bool sortList(int key);
    // Applies the filter popup's choice: index 0 restores the full list; any other index shows the
    // entries whose species text equals `itemTitle`. False when nothing changed.
    bool filterList(int index, const QString& itemTitle);

    // Paths of the shown entries at `rows`, in ascending row order; rows outside the list are
    // skipped.
    QStringList pathsAt(std::vector<int> rows) const;

private:
    std::optional<std::vector<FileListEntry>> m_audioFiles;
    std::optional<std::vector<FileListEntry>> m_unfilteredAudioFiles;
    std::optional<QString> m_basePath;
    QString m_title;
    QStringList m_speciesItems;
};
