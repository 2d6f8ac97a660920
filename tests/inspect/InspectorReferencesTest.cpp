// Reference calls in the call inspector: the library's menu, loading a reference with or without its
// companion table, what a missing or broken file leaves, the tables' number rules, the library's age
// and renewing it by a download.

#include "FakeCallSource.h"
#include "FakeReferenceLibrary.h"

#include "calls/CallsFile.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/core/ReferenceTables.h"
#include "sound/DefaultsKey.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using inspecttest::makeCall;
using referencetables::Freshness;

namespace {

struct Library {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath("settings.plist")};
    inspecttest::FakeReferenceLibrary library {dir.filePath("CallInspectorRef")};
    inspecttest::FakeCallSource source;
    std::unique_ptr<QZCallsInspectorController> inspector;

    Library()
    {
        library.listed = {{QStringLiteral("Eptesicus"),
                              {{QStringLiteral("a"), QStringLiteral("Eptesicus/a.qzCalls")},
                                  {QStringLiteral("b"), QStringLiteral("Eptesicus/b.qzCalls")}}},
            {QStringLiteral("Myotis"), {{QStringLiteral("X"), QStringLiteral("Myotis/X.qzCalls")}}}};
        source.calls = std::vector<CallMeasurements> {makeCall(1, 0, 4, 80, 40), makeCall(2, 50, 5, 75, 38)};
        inspector = std::make_unique<QZCallsInspectorController>(&source, &settings);
    }
    // Writes a reference calls file below the library.
    QString writeReference(const QString& relativePath, const std::vector<CallMeasurements>& calls)
    {
        const QString path = QDir(library.folder).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        testsupport::writeBytes(path, callsfile::encode(calls));
        return path;
    }
    QMenu* menu() const { return inspector->referencePopup()->menu(); }
    QStringList topTitles() const
    {
        QStringList titles;
        const QList<QAction*> items = menu()->actions();
        for (qsizetype i = inspector->initialItemCount(); i < items.size(); ++i)
            titles << items[i]->text();
        return titles;
    }
};

} // namespace

TEST(InspectorReferencesTest, MenuListsTheLibraryOnce)
{
    Library l;
    EXPECT_EQ(l.topTitles(), (QStringList {QStringLiteral("Eptesicus"), QStringLiteral("Myotis")}));
    QMenu* eptesicus = l.menu()->actions().at(l.inspector->initialItemCount())->menu();
    ASSERT_NE(eptesicus, nullptr);
    ASSERT_EQ(eptesicus->actions().size(), 2);
    EXPECT_EQ(eptesicus->actions()[0]->text(), QStringLiteral("a"));
    EXPECT_EQ(eptesicus->actions()[1]->data().toString(), QStringLiteral("Eptesicus/b.qzCalls"));

    const qsizetype before = l.menu()->actions().size();
    l.inspector->buildReferenceMenu();
    l.inspector->buildReferenceMenu();
    EXPECT_EQ(l.menu()->actions().size(), before) << "no duplicates after rebuilding";

    // Without a library only the fixed items stay.
    inspecttest::FakeReferenceLibrary::setShared(nullptr);
    l.inspector->buildReferenceMenu();
    EXPECT_EQ(l.menu()->actions().size(), l.inspector->initialItemCount());
    inspecttest::FakeReferenceLibrary::setShared(&l.library);
}

TEST(InspectorReferencesTest, LoadingShowsTheReferenceBehindTheCalls)
{
    Library l;
    l.writeReference(QStringLiteral("Myotis/X.qzCalls"), {makeCall(1, 0, 5, 70, 35), makeCall(2, 50, 6, 65, 34)});
    EXPECT_FALSE(l.inspector->alignReferencesAtEndSwitch()->isVisibleTo(l.inspector.get()));

    // Chosen from the menu.
    QMenu* myotis = l.menu()->actions().at(l.inspector->initialItemCount() + 1)->menu();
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
    l.writeReference(QStringLiteral("Eptesicus/a.qzCalls"), {makeCall(1, 0, 8, 40, 25)});
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Eptesicus/a.qzCalls")));
    EXPECT_EQ(l.inspector->referenceName(), QStringLiteral("a"));
    EXPECT_EQ(l.inspector->referenceMeasures()->keys(), QStringList {QStringLiteral("a")});
    EXPECT_EQ(l.inspector->referenceGraph(0), graph);
    EXPECT_EQ(l.inspector->numberOfPoints(graph), 1);

    l.inspector->clearReferenceCalls();
    EXPECT_FALSE(l.inspector->referenceMeasures().has_value());
    EXPECT_TRUE(l.inspector->referenceName().isEmpty());
    EXPECT_FALSE(l.inspector->alignReferencesAtEndSwitch()->isVisibleTo(l.inspector.get()));
}

TEST(InspectorReferencesTest, CompanionTableGivesTheGreyDots)
{
    Library l;
    const QString path = l.writeReference(
        QStringLiteral("Myotis/X.qzCalls"), {makeCall(1, 0, 5, 70, 35), makeCall(2, 50, 6, 65, 34)});
    testsupport::writeBytes(referencetables::companionTablePath(path),
        "Datei;Art;Ruf;Dur;Sfreq;Efreq\nx.wav;Myotis;1;12,5;70;35\nx.wav;Myotis;2;6,5;65;34\n\nx.wav;M;3;4;60;30\n");
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Myotis/X.qzCalls")));
    EXPECT_EQ(l.inspector->numberOfPoints(l.inspector->referenceGraph(0)), 3) << "one dot per table row";
    EXPECT_DOUBLE_EQ(l.inspector->referenceAxisValue(0, 0), 12.5);
    EXPECT_DOUBLE_EQ(l.inspector->referenceAxisValue(1, 2), 60);
}

TEST(InspectorReferencesTest, MissingOrBrokenFileChangesNothing)
{
    Library l;
    l.writeReference(QStringLiteral("Myotis/X.qzCalls"), {makeCall(1, 0, 5, 70, 35)});
    ASSERT_TRUE(l.inspector->loadInternalReference(QStringLiteral("Myotis/X.qzCalls")));
    const QString broken = QDir(l.library.folder).filePath(QStringLiteral("Myotis/Broken.qzCalls"));
    testsupport::writeBytes(broken, "no property list");
    const QString notArray = QDir(l.library.folder).filePath(QStringLiteral("Myotis/Dict.qzCalls"));
    testsupport::writeBytes(notArray, plistcodec::encode(QVariantMap {{"Call", 1}}, plistcodec::Format::Xml));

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
    EXPECT_EQ(detectSeparator(QStringLiteral("a\tb;c,d")), QLatin1Char('\t'));
    EXPECT_EQ(detectSeparator(QStringLiteral("a;b,c")), QLatin1Char(';'));
    EXPECT_EQ(detectSeparator(QStringLiteral("a,b")), QLatin1Char(','));
    EXPECT_EQ(detectSeparator(QString()), QLatin1Char(','));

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
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_DOUBLE_EQ(rows->front().value(QStringLiteral("Dur")), c.dur);
        EXPECT_DOUBLE_EQ(rows->front().value(QStringLiteral("Datei"), -1), 0) << "text fields count 0";
    }
    // Fields past the header are dropped; a short line gives fewer keys.
    const auto rows = referencetables::parseReferenceCSV(QStringLiteral("Datei;Art;Ruf;Dur\nf;s;1;2;9;9\nf;s\n"));
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].size(), 4);
    EXPECT_EQ((*rows)[1].size(), 2);
}

TEST(InspectorReferencesTest, LibraryAgeAgainstTheFirstOfMarch)
{
    const QDateTime moment = referencetables::referenceMoment();
    EXPECT_EQ(moment, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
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
    QDir(dir.path()).mkdir(QStringLiteral("Myotis"));
    EXPECT_EQ(referencetables::referencesAreCurrent(dir.path()), Freshness::Current) << "made just now";
}

TEST(InspectorReferencesTest, DownloadRenewsTheMenuOrSaysWhyNot)
{
    Library l;
    l.settings.setValue(keyString(DefaultsKey::ReferenceArchiveHost), QStringLiteral("http://127.0.0.1:8123/"));
    EXPECT_EQ(l.inspector->referenceArchiveAddress(), QStringLiteral("http://127.0.0.1:8123/CallInspectorRef-02-2024.zip"));

    l.inspector->downloadReferences();
    l.inspector->downloadReferences();
    EXPECT_EQ(l.library.downloads.size(), 1) << "one download at once";

    l.library.finish(false, QStringLiteral("The server answered 404."));
    EXPECT_EQ(l.inspector->lastReferenceMessage(), QStringLiteral("The server answered 404."));
    EXPECT_EQ(l.topTitles().size(), 2) << "the menu as it was";

    l.inspector->downloadReferences();
    ASSERT_EQ(l.library.downloads.size(), 2);
    l.library.listed.push_back({QStringLiteral("Pipistrellus"), {}});
    l.library.finish(true, {});
    EXPECT_EQ(l.topTitles().size(), 2) << "not at once";
    QTest::qWait(650);
    EXPECT_EQ(l.topTitles().last(), QStringLiteral("Pipistrellus"));

    // A download another window started is not this inspector's to report.
    l.library.startDownload(QStringLiteral("elsewhere"), nullptr);
    const QString last = l.inspector->lastReferenceMessage();
    l.library.finish(false, QStringLiteral("other"));
    EXPECT_EQ(l.inspector->lastReferenceMessage(), last);
}
