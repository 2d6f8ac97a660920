// Reference calls in the call inspector: the library's menu, loading a reference with or without its
// companion table, what a missing or broken file leaves, the tables' number rules, the library's age
// and renewing it by a download.

#include "FakeCallSource.h"

#include "calls/CallsFile.h"
#include "calls/ui/ReferenceDownloader.h"
#include "calls/ui/ReferenceMenuButton.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/core/ReferenceTables.h"
#include "sound/DefaultsKey.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using inspecttest::makeCall;
using referencetables::Freshness;

namespace {

// A small reference library on disk with an inspector attached to it. The folder is declared first
// because the settings and the library are initialised from its path; the inspector comes last, so
// it is destroyed before the source and settings it points to. The inspector is not shown, which
// is why the tests ask isVisibleTo instead of isVisible.
struct Library {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath("settings.plist")};
    ReferenceLibrary library {dir.path()};
    inspecttest::FakeCallSource source;
    std::unique_ptr<QZCallsInspectorController> inspector;

    Library()
    {
        // The files must exist before setReferenceLibrary, since tests read the menu right after
        // construction. "b" is written before "a" so that the sorted menu cannot come from the
        // order of writing.
        for (const char* path : {"Eptesicus/b.qzCalls", "Eptesicus/a.qzCalls", "Myotis/X.qzCalls"})
            writeReference(QString::fromLatin1(path), {makeCall(1, 0, 5, 70, 35), makeCall(2, 50, 6, 65, 34)});
        source.callsModel().setCallMeasures(std::vector<CallMeasurements> {makeCall(1, 0, 4, 80, 40), makeCall(2, 50, 5, 75, 38)});
        inspector = std::make_unique<QZCallsInspectorController>(&source, &settings);
        inspector->setReferenceLibrary(library);
    }
    // Writes a reference calls file below the library.
    QString writeReference(const QString& relativePath, const std::vector<CallMeasurements>& calls)
    {
        const QString path = QDir(library.libraryFolder()).filePath(relativePath);
        // Creates the species folder when it is new and does no harm when it exists, so tests can
        // also call this to overwrite a file of the library.
        QDir().mkpath(QFileInfo(path).absolutePath());
        testsupport::writeBytes(path, callsfile::encode(calls));
        return path;
    }
    QMenu* menu() const { return inspector->referencePopup()->referenceMenu(); }
    int fixedItems() const { return inspector->referencePopup()->initialItemCount(); }
    QStringList topTitles() const
    {
        QStringList titles;
        // The library's entries follow the fixed items, so skipping the fixed count leaves one
        // title per top-level folder.
        for (QAction* item : menu()->actions().mid(fixedItems()))
            titles << item->text();
        return titles;
    }
};

} // namespace

TEST(InspectorReferencesTest, MenuListsTheLibraryOnce)
{
    Library l;
    EXPECT_EQ(l.topTitles(), (QStringList {QStringLiteral("Eptesicus"), QStringLiteral("Myotis")}));
    QMenu* eptesicus = l.menu()->actions().at(l.fixedItems())->menu();
    // Stops the test before the pointer is used, should the entry have no submenu.
    ASSERT_NE(eptesicus, nullptr);
    ASSERT_EQ(eptesicus->actions().size(), 2);
    EXPECT_EQ(eptesicus->actions()[0]->text(), QStringLiteral("a"));
    // The item's text drops the suffix, but its object keeps the path relative to the library, the
    // form that loadInternalReference takes.
    EXPECT_EQ(ReferenceMenuButton::representedObject(eptesicus->actions()[1]), QStringLiteral("Eptesicus/b.qzCalls"));

    const qsizetype before = l.menu()->actions().size();
    // Rebuilding twice must replace the library's entries; appending them would raise the count
    // each time.
    l.inspector->buildReferenceMenu();
    l.inspector->buildReferenceMenu();
    EXPECT_EQ(l.menu()->actions().size(), before) << "no duplicates after rebuilding";

    // Without a library only the fixed items stay, and nothing downloads.
    l.inspector->setReferenceLibrary(std::nullopt);
    EXPECT_EQ(l.menu()->actions().size(), l.fixedItems());
    l.inspector->downloadReferences();
    EXPECT_FALSE(l.inspector->referencePopup()->downloader()->isRunning());
    EXPECT_FALSE(l.inspector->lastReferenceMessage().isEmpty());
}

TEST(InspectorReferencesTest, LoadingShowsTheReferenceBehindTheCalls)
{
    Library l;
    EXPECT_FALSE(l.inspector->alignReferencesAtEndSwitch()->isVisibleTo(l.inspector.get()));

    // Chosen from the menu.
    QMenu* myotis = l.menu()->actions().at(l.fixedItems() + 1)->menu();
    // Triggering runs the connected slot at once, so the results can be checked without waiting.
    // Index fixedItems() + 1 is the second folder, Myotis, which holds just X.
    myotis->actions().first()->trigger();
    EXPECT_EQ(l.inspector->referenceName(), QStringLiteral("X"));
    ASSERT_TRUE(l.inspector->referenceMeasures().has_value());
    EXPECT_EQ(l.inspector->referenceMeasures()->keys(), QStringList {QStringLiteral("X")});
    EXPECT_EQ(l.inspector->referenceMeasures()->value(QStringLiteral("X")).size(), 2u);
    EXPECT_TRUE(l.inspector->alignReferencesAtEndSwitch()->isVisibleTo(l.inspector.get()));
    // Without a table the grey dots come from the calls, their parameters computed.
    EXPECT_EQ(l.inspector->numberOfPoints(l.inspector->referenceGraph(0)), 2);
    EXPECT_TRUE(l.inspector->referenceMeasures()->value(QStringLiteral("X")).front().identData.has_value());

    // A second load replaces the first; one reference graph per side.
    VRXXYGraph* graph = l.inspector->referenceGraph(0);
    // Rewritten with a single call, so the count of points falls from 2 to 1 and tells the new
    // reference from the old. The menu is not rebuilt: the file is read when it is loaded.
    l.writeReference(QStringLiteral("Eptesicus/a.qzCalls"), {makeCall(1, 0, 8, 40, 25)});
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Eptesicus/a.qzCalls")));
    EXPECT_EQ(l.inspector->referenceName(), QStringLiteral("a"));
    EXPECT_EQ(l.inspector->referenceMeasures()->keys(), QStringList {QStringLiteral("a")});
    // The same pointer as before shows that the graph is reused, not joined by a second one.
    EXPECT_EQ(l.inspector->referenceGraph(0), graph);
    EXPECT_EQ(l.inspector->numberOfPoints(graph), 1);

    // "No Reference" clears it.
    QAction* none = l.menu()->actions().first();
    EXPECT_EQ(ReferenceMenuButton::tag(none), ReferenceMenuButton::kNoReferenceTag);
    none->trigger();
    EXPECT_FALSE(l.inspector->referenceMeasures().has_value());
    EXPECT_TRUE(l.inspector->referenceName().isEmpty());
    EXPECT_FALSE(l.inspector->alignReferencesAtEndSwitch()->isVisibleTo(l.inspector.get()));
}

TEST(InspectorReferencesTest, CompanionTableGivesTheGreyDots)
{
    Library l;
    const QString path = l.writeReference(
        QStringLiteral("Myotis/X.qzCalls"), {makeCall(1, 0, 5, 70, 35), makeCall(2, 50, 6, 65, 34)});
    // Written before the load, which picks the table up from a path derived from the calls file.
    // It has three rows and a blank line where the calls file has two calls, so a count of 3 can
    // only come from the table, and the blank line must not count.
    testsupport::writeBytes(referencetables::companionTablePath(path),
        "Datei;Art;Ruf;Dur;Sfreq;Efreq\nx.wav;Myotis;1;12,5;70;35\nx.wav;Myotis;2;6,5;65;34\n\nx.wav;M;3;4;60;30\n");
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Myotis/X.qzCalls")));
    EXPECT_EQ(l.inspector->numberOfPoints(l.inspector->referenceGraph(0)), 3) << "one dot per table row";
    // The first argument picks the axis, the second the row: axis 0 of row 0 is "12,5" read with a
    // decimal comma, where the call itself has 5, and axis 1 of row 2 is the 60 after the blank
    // line.
    EXPECT_DOUBLE_EQ(l.inspector->referenceAxisValue(0, 0), 12.5);
    EXPECT_DOUBLE_EQ(l.inspector->referenceAxisValue(1, 2), 60);
}

TEST(InspectorReferencesTest, MissingOrBrokenFileChangesNothing)
{
    Library l;
    // A loaded reference is needed first, so that each failed load below has something it could
    // wrongly replace.
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Myotis/X.qzCalls")));
    const QString broken = QDir(l.library.libraryFolder()).filePath(QStringLiteral("Myotis/Broken.qzCalls"));
    testsupport::writeBytes(broken, "no property list");
    const QString notArray = QDir(l.library.libraryFolder()).filePath(QStringLiteral("Myotis/Dict.qzCalls"));
    // A valid property list whose top level is a dictionary, so it decodes but is still refused
    // because calls are stored as an array.
    testsupport::writeBytes(notArray, plistcodec::encode(QVariantMap {{"Call", 1}}, plistcodec::Format::Xml));

    // The cases are a file that does not exist, one that cannot be decoded, one of the wrong kind,
    // and a path that leads out of the library's folder.
    for (const char* path : {"Myotis/Gone.qzCalls", "Myotis/Broken.qzCalls", "Myotis/Dict.qzCalls", "../X.qzCalls"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(l.inspector->loadInternalReference(QString::fromLatin1(path)));
        EXPECT_EQ(l.inspector->referenceName(), QStringLiteral("X"));
        EXPECT_EQ(l.inspector->referenceMeasures()->keys(), QStringList {QStringLiteral("X")});
        EXPECT_FALSE(l.inspector->lastReferenceMessage().isEmpty());
    }
}

TEST(InspectorReferencesTest, CurvePointsStopAtTheFirstGap)
{
    Library l;
    // Points 1, 2 and 4 are given and 3 is left out. Reading ends at the missing third point, so
    // Freq2 survives while Freq4 is dropped although the file contains it.
    CallMeasurements::Values d {{"Size", 3}, {"SFreq", 60}, {"EFreq", 40}, {"Time1", 0.1f}, {"Freq1", 58},
        {"Time2", 0.2f}, {"Freq2", 56}, {"Time4", 0.4f}, {"Freq4", 52}};
    l.writeReference(QStringLiteral("Myotis/Gap.qzCalls"), {CallMeasurements(d, 1, {}, 0, 0, std::nullopt)});
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Myotis/Gap.qzCalls")));
    const CallMeasurements call = l.inspector->referenceMeasures()->value(QStringLiteral("Gap")).front();
    EXPECT_TRUE(call.callData.contains(QStringLiteral("Freq2")));
    EXPECT_FALSE(call.callData.contains(QStringLiteral("Freq4")));
}

TEST(InspectorReferencesTest, TableSeparatorsNumbersAndHeaders)
{
    using referencetables::detectSeparator;
    // A tab wins over a semicolon and a semicolon over a comma, wherever they stand in the line;
    // the comma is also the answer when no separator is found.
    EXPECT_EQ(detectSeparator(QStringLiteral("a\tb;c,d")), QLatin1Char('\t'));
    EXPECT_EQ(detectSeparator(QStringLiteral("a;b,c")), QLatin1Char(';'));
    EXPECT_EQ(detectSeparator(QStringLiteral("a,b")), QLatin1Char(','));
    EXPECT_EQ(detectSeparator(QString()), QLatin1Char(','));

    // A header is accepted with "Datei", "Art" and "Ruf" present, and an extra column such as
    // "Gruppe" may stand between them; "File" for "Datei" or a missing "Ruf" refuses the whole
    // table. A lone carriage return ends a line too, and text in a number column reads as 0.
    struct Case {
        const char* text;
        bool accepted;
        double dur; // the first row's "Dur"
    } cases[] = {
        {"Datei;Art;Ruf;Dur\nf;s;1;12,5\n", true, 12.5},
        {"Datei,Art,Ruf,Dur\nf,s,1,12.5\n", true, 12.5},
        {"Datei\tArt\tRuf\tDur\nf\ts\t1\t12,5\n", true, 12.5},
        {"Datei\tArt\tRuf\tDur\nf\ts\t1\t12.5\n", true, 12.5}, // a point is read in any table
        {"Datei;Art;Ruf;Dur\nf;s;1;text\n", true, 0},
        {"Datei;Art;Ruf;Dur\rf;s;1;3\r", true, 3},
        {"Datei;Gruppe;Art;Ruf;Dur\nf;g;s;1;7\n", true, 7},
        {"File;Art;Ruf;Dur\nf;s;1;7\n", false, 0},
        {"Datei;Art;Dur\nf;s;7\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto rows = referencetables::parseReferenceCSV(QString::fromLatin1(c.text));
        ASSERT_EQ(rows.has_value(), c.accepted);
        if (!c.accepted)
            continue;
        // The line end after the last row adds no empty row.
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_DOUBLE_EQ(rows->front().value(QStringLiteral("Dur")), c.dur);
        // The default of -1 tells a key that is missing from one that is stored as 0.
        EXPECT_DOUBLE_EQ(rows->front().value(QStringLiteral("Datei"), -1), 0) << "text fields count 0";
    }
    // Fields past the header are dropped; a short line gives fewer keys.
    const auto rows = referencetables::parseReferenceCSV(QStringLiteral("Datei;Art;Ruf;Dur\nf;s;1;2;9;9\nf;s\n"));
    ASSERT_EQ(rows->size(), 2u);
    // Six fields under a header of four give 4 keys. The short second line gives 2, so a reader of
    // "Dur" must expect it to be absent, not 0.
    EXPECT_EQ((*rows)[0].size(), 4);
    EXPECT_EQ((*rows)[1].size(), 2);
}

TEST(InspectorReferencesTest, LibraryAgeAgainstTheFirstOfMarch)
{
    const QDateTime moment = referencetables::referenceMoment();
    EXPECT_EQ(moment, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // The limit itself still counts as outdated; a library has to be later than it to be current.
    // An invalid QDateTime is treated like no date at all.
    struct Case {
        std::optional<QDateTime> created;
        Freshness expected;
    } cases[] = {
        {moment, Freshness::Outdated},
        {moment.addSecs(-86400), Freshness::Outdated},
        {moment.addSecs(60), Freshness::Current},
        {std::nullopt, Freshness::Unknown},
        {QDateTime(), Freshness::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(referencetables::freshness(c.created), c.expected);

    QTemporaryDir dir;
    EXPECT_EQ(referencetables::referencesAreCurrent(std::nullopt), Freshness::Unknown);
    EXPECT_EQ(referencetables::referencesAreCurrent(dir.path()), Freshness::Unknown) << "no Myotis folder";
    // The age is taken from the Myotis folder inside the library, so creating it turns Unknown
    // into Current, provided the system clock is past the reference moment.
    QDir(dir.path()).mkdir(QStringLiteral("Myotis"));
    EXPECT_EQ(referencetables::referencesAreCurrent(dir.path()), Freshness::Current) << "made just now";
}

TEST(InspectorReferencesTest, DownloadGoesToTheInspectorsArchive)
{
    Library l;
    // Set after the inspector was built, so the address must be read when asked for. The host and
    // port are kept, while the path, its folder included, gives way to the inspector's own archive
    // name.
    l.settings.setValue(QLatin1String(SettingsKey::ReferenceLibraryDownloadAddress), QStringLiteral("http://127.0.0.1:1/Sonvexa/CallInspectorRef.zip"));
    EXPECT_EQ(l.inspector->referenceArchiveAddress(), QStringLiteral("http://127.0.0.1:1/CallInspectorRef-02-2024.zip"));

    // Nothing listens there: the download fails, says so and leaves the library as it was.
    ReferenceDownloader* downloader = l.inspector->referencePopup()->downloader();
    downloader->setPresentsMessages(false);
    // The spy has to exist before the start, because it records just the signals sent after its
    // creation.
    QSignalSpy finished(downloader, &ReferenceDownloader::finished);
    l.inspector->downloadReferences();
    EXPECT_TRUE(downloader->isRunning());
    // Called while the first download is running, this must be ignored; a second download would
    // end with a signal of its own and raise the count below to 2.
    l.inspector->downloadReferences();
    ASSERT_TRUE(finished.wait(20000));
    QTest::qWait(100); // no second download ends: a wait for what must not happen
    ASSERT_EQ(finished.count(), 1) << "one download at once";
    // The signal carries the success flag first and the message second.
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_FALSE(finished.first().at(1).toString().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(l.library.libraryFolder()).filePath(QStringLiteral("Myotis/X.qzCalls"))));
    EXPECT_EQ(l.topTitles().size(), 2);
}
