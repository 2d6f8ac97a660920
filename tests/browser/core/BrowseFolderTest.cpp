// The folder scan, the two readers of outside bytes it uses, sorting and the species filter.

#include "BrowserTestSupport.h"

#include "browser/core/FolderList.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace folderlist;
using testsupport::writeBytes;

namespace {

// Each test writes small files into a temporary folder, lets a FolderList scan it, and compares
// the list, title and species with what those bytes must give. The parsers for wave headers and
// result text are also called directly on byte arrays, so their limits can be tested without a
// folder. An absent value and an empty one mean different things here: absent wave facts reject a
// .wav file, while empty facts still list it. A scan has to come before sorting or filtering, and
// a filter keeps the full list aside so that it can be restored. The helper below turns an absent
// list into an empty one, so tests that care about the difference check the optional itself.
QStringList names(const std::optional<std::vector<FileListEntry>>& entries)
{
    QStringList out;
    if (entries) {
        for (const FileListEntry& e : *entries)
            out << e.filename;
    }
    return out;
}

// Dereferences the optional list without a check, so a scan must have run first. A name that is
// not listed gives null, which callers test before they read the entry.
const FileListEntry* find(const FolderList& list, const QString& name)
{
    for (const FileListEntry& e : *list.audioFiles()) {
        if (e.filename == name)
            return &e;
    }
    return nullptr;
}

} // namespace

TEST(BrowseFolderScan, ListsRegularRecordingFilesOnly)
{
    QTemporaryDir dir;
    const QByteArray wave = browsertest::waveBytes(1, 500000, 16);
    // All five hold the same valid header, so the name alone decides: the suffix is matched in any
    // case, a leading "._" does not hide a file, and .aiff or a suffix after .wav keeps it out.
    for (const char* name : {"REC.WAV", "a.Wave", "._x.wav", "x.aiff", "x.wav.bak"})
        writeBytes(dir, QString::fromLatin1(name), wave);
    // Ten zero bytes could not pass as a wave header. The file is listed all the same, because a
    // .raw file is taken without facts.
    writeBytes(dir, QStringLiteral("x.RAW"), QByteArray(10, '\0'));
    writeBytes(dir, QStringLiteral("three.wav"), browsertest::waveBytes(3, 500000, 16));
    writeBytes(dir, QStringLiteral("four.wav"), browsertest::waveBytes(1, 500000, 4));
    // Eleven bytes, one fewer than the twelve a .wav file needs to be listed at all.
    writeBytes(dir, QStringLiteral("eleven.wav"), QByteArray("RIFF1234567"));
    writeBytes(dir, QStringLiteral("empty.wav"), QByteArray());
    // Long enough but without a "fmt " tag: this file is listed, with empty facts.
    writeBytes(dir, QStringLiteral("nofmt.wav"), QByteArray(200, 'x'));
    // A folder whose name ends like a recording must not become an entry.
    QDir(dir.path()).mkdir(QStringLiteral("d.raw"));

    FolderList list;
    list.scanFolder(dir.path());
    // The order goes by character code: "." comes before capitals and capitals before small
    // letters, so REC.WAV stands ahead of a.Wave.
    EXPECT_EQ(names(list.audioFiles()),
        QStringList({"._x.wav", "REC.WAV", "a.Wave", "nofmt.wav", "x.RAW"}));
    EXPECT_EQ(list.title(), "File Browser:  " + QFileInfo(dir.path()).fileName());
    EXPECT_FALSE(list.unfilteredAudioFiles());

    const FileListEntry* raw = find(list, QStringLiteral("x.RAW"));
    ASSERT_TRUE(raw);
    // No facts at all for a .raw file, in contrast to nofmt.wav below, whose facts are present but
    // empty.
    EXPECT_FALSE(raw->audioDict);
    EXPECT_EQ(raw->filesize, 10u);
    EXPECT_EQ(raw->type, "audio");
    EXPECT_EQ(raw->url, dir.filePath(QStringLiteral("x.RAW")));
    ASSERT_TRUE(find(list, QStringLiteral("nofmt.wav"))->audioDict);
    EXPECT_TRUE(find(list, QStringLiteral("nofmt.wav"))->audioDict->isEmpty());
    EXPECT_EQ(find(list, QStringLiteral("REC.WAV"))->audioDict->value(QStringLiteral("samplerate")),
        500000);
}

TEST(BrowseFolderScan, FoldersThatCannotBeListedOrHoldNothing)
{
    QTemporaryDir dir;
    FolderList list;
    list.scanFolder(dir.path());
    // This title belongs to a folder with nothing in it. A folder that holds other files but no
    // recordings, as below, is titled with its own name.
    EXPECT_EQ(list.title(), "No Files");
    ASSERT_TRUE(list.audioFiles());
    EXPECT_TRUE(list.audioFiles()->empty());
    // Without entries there is not even the empty item that stands for recordings without a
    // species.
    EXPECT_TRUE(list.speciesItems().isEmpty());

    const QString night = dir.filePath(QStringLiteral("night"));
    QDir(dir.path()).mkdir(QStringLiteral("night"));
    writeBytes(night + QStringLiteral("/notes.txt"), "x");
    list.scanFolder(night);
    EXPECT_EQ(list.title(), "File Browser:  night");
    EXPECT_TRUE(list.audioFiles()->empty());

    // A folder that is gone keeps its title; the list is empty, without a message.
    list.scanFolder(dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(list.title(), "File Browser:  gone");
    EXPECT_TRUE(list.audioFiles()->empty());
}

TEST(BrowseFolderWaveFacts, FormatChunkFields)
{
    struct Case {
        QByteArray bytes;
        std::optional<int64_t> samplerate; // absent: left out; -1: empty facts
    };
    // The tag ends at byte 24 of 34, which leaves ten bytes, too few for the chunk size and the 16
    // bytes of basic format fields.
    const QByteArray tail = QByteArray(20, 'x') + "fmt " + QByteArray(10, '\0');
    // Rates below 96000 are taken as ten times expanded and multiplied: 44100 gives 441000 and
    // 95999 gives 959990, while 96000 stays as it is.
    const Case cases[] = {
        {browsertest::waveBytes(1, 44100, 16), 441000},
        {browsertest::waveBytes(2, 96000, 16), 96000},
        {browsertest::waveBytes(1, 95999, 8), 959990},
        {browsertest::waveBytes(3, 500000, 16), std::nullopt},
        {browsertest::waveBytes(1, 500000, 4), std::nullopt},
        {QByteArray(), std::nullopt},
        {QByteArray(11, 'x'), std::nullopt},
        {QByteArray(12, 'x'), -1},
        // A tag too close to the end: listed, nothing read past the bytes.
        {tail, -1},
        // The tag ending on the last byte is not looked at.
        {QByteArray(20, 'x') + "fmt ", -1},
    };
    for (const Case& c : cases) {
        const auto facts = waveFactsFromBytes(c.bytes);
        SCOPED_TRACE(c.bytes.left(16).toHex().toStdString());
        // Stops the test on a mismatch, so that neither optional is dereferenced while empty
        // further down.
        ASSERT_EQ(facts.has_value(), c.samplerate.has_value());
        if (!facts)
            continue;
        if (*c.samplerate < 0) {
            EXPECT_TRUE(facts->isEmpty());
            continue;
        }
        EXPECT_EQ(facts->value(QStringLiteral("samplerate")), *c.samplerate);
        EXPECT_EQ(facts->size(), 3);
    }
    // Only the first 3000 bytes are read: a tag after them is not found.
    QTemporaryDir dir;
    const QString late = writeBytes(dir, QStringLiteral("late.wav"),
        QByteArray(3000, 'x') + browsertest::waveBytes(1, 500000, 16));
    ASSERT_TRUE(readWaveHeaderFacts(late));
    EXPECT_TRUE(readWaveHeaderFacts(late)->isEmpty());
    // A file that cannot be opened gives no facts, unlike the readable file without a tag above.
    EXPECT_FALSE(readWaveHeaderFacts(dir.filePath(QStringLiteral("missing.wav"))));
}

TEST(BrowseFolderSpecies, ResultFileText)
{
    // Fields are separated by tabs alone, and every fourth one is a species: with eight fields,
    // the fourth and the eighth are joined as "A, B". A line break is ordinary text inside a
    // field, and fewer than four fields give an empty string.
    const struct {
        const char* text;
        const char* species;
    } cases[] = {
        {"a\tb\tc", ""},
        {"1\t2\t3\tPipistrellus pipistrellus", "Pipistrellus pipistrellus"},
        {"a\tb\tc\tMyotis myotis\te\tf\tg", "Myotis myotis"},
        {"a\tb\tc\tA\te\tf\tg\tB", "A, B"},
        {"a\nb\tc\td\tNyctalus\nnoctula\tx", "Nyctalus\nnoctula"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speciesFromResText(QString::fromUtf8(c.text)), QString::fromUtf8(c.species)) << c.text;
    // The single byte 0x8E is é in Mac OS Roman and would be invalid on its own in UTF-8, so this
    // pins the encoding in which result files are read.
    EXPECT_EQ(speciesFromResBytes(QByteArray("1\t2\t3\tCaf\x8E")), QString::fromUtf8("Café"));
}

TEST(BrowseFolderSpecies, ResultFileBesideTheRecording)
{
    QTemporaryDir dir;
    // Two dots in the name: just the last suffix is replaced, so the result file is rec.01.res and
    // not rec.res.
    const QString rec = dir.filePath(QStringLiteral("rec.01.wav"));
    EXPECT_EQ(readSpeciesFromResFile(rec), QString());
    writeBytes(dir, QStringLiteral("rec.01.res"), "1\t2\t3\tEptesicus");
    EXPECT_EQ(readSpeciesFromResFile(rec), "Eptesicus");
    // Larger than a result file can be: not read whole, no species.
    writeBytes(dir, QStringLiteral("rec.01.res"), "1\t2\t3\tEptesicus" + QByteArray(1024 * 1024, 'x'));
    EXPECT_EQ(readSpeciesFromResFile(rec), QString());
}

TEST(BrowseFolderSort, KeysAreStableAndUseScalarValues)
{
    auto entry = [](const char* name, uint64_t size, int day, const char* species) {
        return FileListEntry(QString::fromUtf8(name), QDateTime(QDate(2024, 5, day), QTime(1, 0)),
            size, QString::fromUtf8(species), QStringLiteral("audio"));
    };
    std::vector<FileListEntry> entries {entry("file2.wav", 30, 3, "B"), entry("alpha.wav", 10, 1, ""),
        entry("Zeta.wav", 30, 2, "A"), entry("file10.wav", 10, 4, "B"),
        entry("e\u0301.wav", 20, 5, "A")};
    auto order = [&entries]() {
        QStringList out;
        for (const auto& e : entries)
            out << e.filename;
        return out;
    };
    // No natural number order: file10 precedes file2 because "1" is below "2". The e with a
    // combining accent is compared as the single character é, whose code lies above all ASCII
    // letters, so it comes after "file" although a plain e would come before it.
    sortEntries(entries, SortName);
    EXPECT_EQ(order(), QStringList({"Zeta.wav", "alpha.wav", "file10.wav", "file2.wav",
                           QString::fromUtf8("e\u0301.wav")}));
    sortEntries(entries, SortSize); // equal sizes keep the name order
    EXPECT_EQ(order(), QStringList({"alpha.wav", "file10.wav", QString::fromUtf8("e\u0301.wav"),
                           "Zeta.wav", "file2.wav"}));
    sortEntries(entries, SortDate);
    EXPECT_EQ(order().first(), "alpha.wav");
    EXPECT_EQ(order().last(), QString::fromUtf8("e\u0301.wav"));
    // Equal species keep the date order of the previous sort: file2 (day 3) stays ahead of file10
    // (day 4), which a name order would reverse.
    sortEntries(entries, SortSpecies);
    EXPECT_EQ(order(), QStringList({"alpha.wav", "Zeta.wav", QString::fromUtf8("e\u0301.wav"),
                           "file2.wav", "file10.wav"}));
    const QStringList before = order();
    sortEntries(entries, SortNone);
    // An unknown key leaves the order alone, just as SortNone does.
    sortEntries(entries, 7);
    EXPECT_EQ(order(), before);
}

TEST(BrowseFolderFilter, SpeciesItemsAndRestoredOrder)
{
    QTemporaryDir dir;
    const QByteArray wave = browsertest::waveBytes(1, 500000, 16);
    // The padding makes the size order (d, b, c, a) differ from the name order, so a restored list
    // can be told from a freshly sorted one.
    writeBytes(dir, QStringLiteral("a.wav"), wave + QByteArray(30, '\0'));
    writeBytes(dir, QStringLiteral("a.res"), "1\t2\t3\tA");
    writeBytes(dir, QStringLiteral("b.wav"), wave);
    writeBytes(dir, QStringLiteral("b.res"), "1\t2\t3\tA\t5\t6\t7\tB");
    writeBytes(dir, QStringLiteral("c.wav"), wave + QByteArray(10, '\0'));
    writeBytes(dir, QStringLiteral("d.raw"), QByteArray(4, '\0'));

    FolderList list;
    EXPECT_FALSE(list.sortList(SortName)); // nothing before the first scan
    EXPECT_FALSE(list.filterList(1, QStringLiteral("A")));
    list.scanFolder(dir.path());
    // One item for each distinct species text; the empty one comes from c.wav and d.raw, which
    // have no result file.
    EXPECT_EQ(list.speciesItems(), QStringList({"", "A", "A, B"}));
    EXPECT_FALSE(list.filterList(0, QString())); // no filter active: nothing changes

    ASSERT_TRUE(list.sortList(SortSize));
    const QStringList beforeFilter = names(list.audioFiles());
    EXPECT_EQ(beforeFilter, QStringList({"d.raw", "b.wav", "c.wav", "a.wav"}));

    // The whole text has to match: b.wav with "A, B" is not picked by "A".
    ASSERT_TRUE(list.filterList(1, QStringLiteral("A")));
    EXPECT_EQ(names(list.audioFiles()), QStringList({"a.wav"}));
    // Changing the filter selects from the full list again, not from the one entry the previous
    // filter left.
    ASSERT_TRUE(list.filterList(2, QStringLiteral("A, B")));
    EXPECT_EQ(names(list.audioFiles()), QStringList({"b.wav"}));
    // An empty species with an index other than 0 picks the recordings without a species. Index 0
    // is what removes the filter.
    ASSERT_TRUE(list.filterList(3, QString()));
    EXPECT_EQ(names(list.audioFiles()), QStringList({"d.raw", "c.wav"}));
    ASSERT_TRUE(list.filterList(0, QString()));
    EXPECT_EQ(names(list.audioFiles()), beforeFilter);
    EXPECT_FALSE(list.unfilteredAudioFiles());

    // A new scan clears the filter and sorts by name again.
    list.filterList(1, QStringLiteral("A"));
    list.scanFolder(dir.path());
    EXPECT_FALSE(list.unfilteredAudioFiles());
    EXPECT_EQ(names(list.audioFiles()), QStringList({"a.wav", "b.wav", "c.wav", "d.raw"}));
    // Positions outside the list are dropped, and the paths come back in list order, not in the
    // order asked for.
    EXPECT_EQ(list.pathsAt({3, 0, 9, -1}),
        QStringList({dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("d.raw"))}));
}
