#include "calls/ReferenceArchive.h"
#include "calls/ReferenceLibrary.h"
#include "calls/ui/ReferenceMenuButton.h"

#include "ReferenceTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using reftest::makeZip;
using reftest::put;
using reftest::tree;

namespace {

// A library with B before A on disk, a hidden folder, a hidden file, a companion table, a nested
// folder and a file lying loose in the library.
struct LibraryFixture {
    QTemporaryDir dir;
    ReferenceLibrary library{dir.path()};
    QString lib() const { return library.libraryFolder(); }

    LibraryFixture()
    {
        const QByteArray calls = reftest::referenceCalls(2);
        put(lib() + "/B/zeta.qzCalls", calls);
        put(lib() + "/B/Alpha.qzCalls", calls);
        put(lib() + "/Myotis/X.qzCalls", calls);
        put(lib() + "/Myotis/b.qzCalls", calls);
        put(lib() + "/Myotis/a.qzCalls", calls);
        put(lib() + "/Myotis/a.csv", "Datei;Art;Ruf;\n");
        put(lib() + "/Myotis/.hidden.qzCalls", calls);
        put(lib() + "/Myotis/Sub/c.qzCalls", calls);
        put(lib() + "/.cache/Ghost/g.qzCalls", calls);
        put(lib() + "/loose.qzCalls", calls);
    }
};

QStringList titles(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions)
        out << a->text();
    return out;
}

} // namespace

TEST(ReferenceLibrary, FoldersDepthFirstSortedByNameHiddenLeftOut)
{
    LibraryFixture f;
    const std::vector<ReferenceFolder> folders = f.library.folders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].title, "B");
    EXPECT_EQ(folders[1].title, "Myotis");
    EXPECT_EQ(folders[2].title, "Sub");
    EXPECT_EQ(folders[2].relativePath, "Myotis/Sub");

    QStringList myotis;
    for (const ReferenceEntry& e : folders[1].references)
        myotis << e.title + "|" + e.relativePath;
    EXPECT_EQ(myotis, (QStringList{"X|Myotis/X.qzCalls", "a|Myotis/a.qzCalls", "b|Myotis/b.qzCalls"}));
    // A nested folder's items name where their files really are.
    EXPECT_EQ(folders[2].references.at(0).relativePath, "Myotis/Sub/c.qzCalls");
    EXPECT_TRUE(f.library.resolve(folders[2].references.at(0).relativePath).has_value());

    EXPECT_TRUE(ReferenceLibrary(f.dir.filePath("nothing-here")).folders().empty());
}

TEST(ReferenceLibrary, MenuKeepsFixedItemsAndListsFoldersWithSubmenus)
{
    LibraryFixture f;
    ReferenceMenuButton button;
    const int fixed = button.initialItemCount();
    ASSERT_GT(fixed, 0);
    const QStringList fixedTitles = titles(button.referenceMenu()->actions());
    int tag99 = 0;
    for (QAction* a : button.referenceMenu()->actions())
        tag99 += ReferenceMenuButton::tag(a) == ReferenceMenuButton::kNoReferenceTag;
    EXPECT_EQ(tag99, 1);

    button.setLibrary(f.library);
    button.buildReferenceMenu(); // twice: no duplicates
    const QList<QAction*> actions = button.referenceMenu()->actions();
    ASSERT_EQ(actions.size(), fixed + 3);
    EXPECT_EQ(titles(actions.mid(0, fixed)), fixedTitles);
    EXPECT_EQ(titles(actions.mid(fixed)), (QStringList{"B", "Myotis", "Sub"}));
    for (QAction* folder : actions.mid(fixed)) {
        ASSERT_NE(folder->menu(), nullptr);
        EXPECT_FALSE(folder->icon().isNull());
    }

    QMenu* myotis = actions[fixed + 1]->menu();
    EXPECT_EQ(titles(myotis->actions()), (QStringList{"X", "a", "b"}));
    QAction* x = myotis->actions().at(0);
    EXPECT_EQ(ReferenceMenuButton::representedObject(x), "Myotis/X.qzCalls");
    EXPECT_EQ(ReferenceLibrary::titleForPath(ReferenceMenuButton::representedObject(x)), "Myotis/X");
    EXPECT_TRUE(x->shortcut().isEmpty());

    QSignalSpy chosen(&button, &ReferenceMenuButton::referenceChosen);
    x->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "Myotis/X.qzCalls");

    button.setLibrary(std::nullopt);
    EXPECT_EQ(button.referenceMenu()->actions().size(), fixed);
}

TEST(ReferenceLibrary, ResolvedPathsStayInsideTheLibrary)
{
    LibraryFixture f;
    QTemporaryDir outside;
    put(outside.filePath("secret.qzCalls"), reftest::referenceCalls(1));
    put(f.dir.filePath("beside.qzCalls"), reftest::referenceCalls(1));
    ASSERT_TRUE(QFile::link(outside.path(), f.lib() + "/Linked"));

    struct Case {
        const char* path;
        bool resolves;
    };
    const Case cases[] = {
        {"Myotis/X", true},
        {"Myotis/X.qzCalls", true},
        {"Myotis/Sub/c", true},
        {"Myotis/missing", false},
        {"../beside", false},
        {"Myotis/../../beside", false},
        {"/etc/passwd", false},
        {"Myotis\\X", false},
        {"C:/Myotis/X", false},
        {"", false},
        {"Linked/secret", false}, // a link out of the library
    };
    for (const Case& c : cases) {
        const auto file = f.library.resolve(QString::fromUtf8(c.path));
        EXPECT_EQ(file.has_value(), c.resolves) << c.path;
        if (file) {
            EXPECT_TRUE(file->startsWith(QFileInfo(f.lib()).canonicalFilePath() + "/")) << c.path;
        }
    }
}

TEST(ReferenceLibrary, LoadingAReferenceFile)
{
    QTemporaryDir dir;
    put(dir.filePath("two.qzCalls"), reftest::referenceCalls(2));
    put(dir.filePath("garbage.qzCalls"), "no property list");
    put(dir.filePath("empty.qzCalls"), "");

    const auto two = referencelibrary::loadReferenceFile(dir.filePath("two.qzCalls"));
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].callNumber, 1);
    EXPECT_EQ((*two)[1].callNumber, 2);
    EXPECT_FALSE(referencelibrary::loadReferenceFile(dir.filePath("garbage.qzCalls")).has_value());
    EXPECT_FALSE(referencelibrary::loadReferenceFile(dir.filePath("empty.qzCalls")).has_value());
    EXPECT_FALSE(referencelibrary::loadReferenceFile(dir.filePath("missing.qzCalls")).has_value());
}

TEST(ReferenceLibrary, HostileArchivesAreRefusedAndTouchNothing)
{
    using reftest::ZipEntry;
    const QByteArray good = reftest::referenceCalls(1);
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        referencearchive::Limits limits;
    };
    referencearchive::Limits smallSize;
    smallSize.maxTotalBytes = 1000;
    referencearchive::Limits fewEntries;
    fewEntries.maxEntries = 2;
    const std::vector<Case> cases = {
        {"parent", {{"Myotis/ok.qzCalls", good}, {"../evil", "x"}}, {}},
        {"absolute", {{"/abs", "x"}}, {}},
        {"inner parent", {{"a/../../x", "x"}}, {}},
        {"backslash", {{"Myotis\\..\\x", "x"}}, {}},
        {"drive letter", {{"C:/x", "x"}}, {}},
        {"symlink", {{"Myotis/ok.qzCalls", good}, {"Myotis/link", "/etc/passwd", true}}, {}},
        {"size cap", {{"Myotis/ok.qzCalls", good}, {"Myotis/big.bin", QByteArray(2000, 'z')}}, smallSize},
        {"entry cap", {{"A/", {}}, {"A/1.qzCalls", good}, {"A/2.qzCalls", good}}, fewEntries},
        {"twice", {{"A/1.qzCalls", good}, {"A/1.qzCalls/", {}}}, {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString lib = dir.filePath("Sonvexa4/CallInspectorRef");
        put(lib + "/Myotis/old.qzCalls", "old");
        const QStringList before = tree(dir.path());

        const QByteArray zip = makeZip(c.entries);
        ASSERT_FALSE(zip.isEmpty()) << c.what;
        const referencearchive::Result r = referencearchive::expandIntoLibrary(zip, lib, c.limits);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_EQ(tree(dir.path()), before) << c.what; // nothing written anywhere, staging gone
    }
}

TEST(ReferenceLibrary, DamagedArchivesAreRefused)
{
    const QByteArray payload = QByteArray("HELLO-REFERENCE-").repeated(64);
    const QByteArray zip = makeZip({{"Myotis/h.qzCalls", payload, false, true}});
    ASSERT_FALSE(zip.isEmpty());
    QByteArray flipped = zip;
    const qsizetype at = flipped.indexOf("HELLO-REFERENCE-");
    ASSERT_GE(at, 0);
    flipped[at + 3] = 'X';

    const QByteArray cases[] = {flipped, zip.left(zip.size() / 2), QByteArray("PK\x03\x04garbage"), QByteArray()};
    for (const QByteArray& bytes : cases) {
        QTemporaryDir dir;
        const QString lib = dir.filePath("CallInspectorRef");
        put(lib + "/Myotis/h.qzCalls", "old");
        const QStringList before = tree(dir.path());
        const referencearchive::Result r = referencearchive::expandIntoLibrary(bytes, lib);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(tree(dir.path()), before);
    }
}

TEST(ReferenceLibrary, CancelledExpansionLeavesTheLibraryAsItWas)
{
    QTemporaryDir dir;
    const QString lib = dir.filePath("CallInspectorRef");
    put(lib + "/Myotis/X.qzCalls", "old");
    const QStringList before = tree(dir.path());
    const QByteArray zip = makeZip({{"Myotis/X.qzCalls", "new"}, {"Pipistrellus/P1.qzCalls", "p"}});
    ASSERT_FALSE(zip.isEmpty());
    const std::atomic<bool> cancelled {true};
    const referencearchive::Result r = referencearchive::expandIntoLibrary(zip, lib, {}, &cancelled);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(tree(dir.path()), before); // nothing replaced, staging gone
}

TEST(ReferenceLibrary, GoodArchiveExpandsIntoGenusFoldersAndTheMenuFollows)
{
    QTemporaryDir dir;
    ReferenceLibrary library(dir.path());
    put(library.libraryFolder() + "/Myotis/X.qzCalls", "old");
    put(library.libraryFolder() + "/Eptesicus/kept.qzCalls", reftest::referenceCalls(1));
    ReferenceMenuButton button;
    button.setLibrary(library);
    const int fixed = button.initialItemCount();
    ASSERT_EQ(button.referenceMenu()->actions().size(), fixed + 2);

    const QByteArray x = reftest::referenceCalls(3);
    const QByteArray zip = makeZip({{"Myotis/", {}},
        {"Myotis/X.qzCalls", x},
        {"Myotis/X.csv", "Datei;Art;Ruf;\n"},
        {"Pipistrellus/P1.qzCalls", reftest::referenceCalls(2)}});
    const referencearchive::Result r = referencearchive::expandIntoLibrary(zip, library.libraryFolder());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.files, (QStringList{"Myotis/X.qzCalls", "Myotis/X.csv", "Pipistrellus/P1.qzCalls"}));
    EXPECT_EQ(reftest::tree(dir.path()).filter(".CallInspectorRef-staging").size(), 0);
    QFile replaced(library.libraryFolder() + "/Myotis/X.qzCalls");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), x);
    EXPECT_TRUE(QFile::exists(library.libraryFolder() + "/Eptesicus/kept.qzCalls"));

    button.buildReferenceMenu();
    EXPECT_EQ(titles(button.referenceMenu()->actions().mid(fixed)),
              (QStringList{"Eptesicus", "Myotis", "Pipistrellus"}));
}

TEST(ReferenceLibrary, EntryNames)
{
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"Myotis/X.qzCalls", true}, {"Myotis", true}, {".hidden/x", true}, {"a..b/c", true},
        {"", false}, {"..", false}, {"a/..", false}, {"/x", false}, {"a\\b", false}, {"c:x", false},
        {"a//b", false}, {"./a", false}, {"a/\x01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(referencearchive::checkEntryName(QString::fromUtf8(c.name)).isEmpty(), c.ok) << c.name;
}

TEST(ReferenceLibrary, Crc32KnownAnswer)
{
    EXPECT_EQ(referencearchive::crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(referencearchive::crc32(0, "", 0), 0u);
}
