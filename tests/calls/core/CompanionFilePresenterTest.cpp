/*
 * Checks how the path of a companion file is derived from that of a primary file, and that a
 * presenter reports changes made to the companion on disk. The presenters differ in the extension
 * they put in place of the primary file's own.
 */
#include "calls/CompanionFilePresenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CompanionFilePresenter, NamingRule)
{
    // Only the part after the last dot of the file name is replaced, so "rec.01.wav" keeps its
    // ".01"; a name without a dot gets the extension added.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/data/rec.01.wav", "qzCalls", "/data/rec.01.qzCalls"},
        {"/data/a.wav", "csv", "/data/a.csv"},
        {"/data/night", "ardilon2", "/data/night.ardilon2"},
        {"/data/x.y/rec.RAW", "qzCalls", "/data/x.y/rec.qzCalls"},
        {"rec.flac", "qzCalls", "rec.qzCalls"},
    };
    for (const auto& [primary, ext, expected] : cases)
        EXPECT_EQ(CompanionFilePresenter::companionPath(QString::fromUtf8(primary), QString::fromUtf8(ext)),
                  QString::fromUtf8(expected));
}

TEST(CompanionFilePresenter, PresentersFollowThePrimaryFile)
{
    QZFilePresenter calls;
    QZCSVPresenter csv;
    Ardilon2Presenter table;
    calls.setPFileURL(QStringLiteral("/d/rec.01.wav"));
    csv.setPFileURL(QStringLiteral("/d/rec.01.wav"));
    table.setPFileURL(QStringLiteral("/d/rec.01.wav"));
    EXPECT_EQ(calls.presentedItemURL(), QStringLiteral("/d/rec.01.qzCalls"));
    EXPECT_EQ(csv.presentedItemURL(), QStringLiteral("/d/rec.01.csv"));
    EXPECT_EQ(table.presentedItemURL(), QStringLiteral("/d/rec.01.ardilon2"));
    EXPECT_EQ(calls.primaryPresentedItemURL(), QStringLiteral("/d/rec.01.wav"));
    // Without a primary file there is no companion path either.
    calls.setPFileURL(std::nullopt);
    EXPECT_FALSE(calls.presentedItemURL());
}

TEST(CompanionFilePresenter, WatcherNoticesChangesByOthers)
{
    QTemporaryDir dir;
    QZFilePresenter presenter;
    presenter.setPFileURL(dir.path() + QStringLiteral("/rec.wav"));
    // Watching starts before the companion exists, so its creation has to be noticed too.
    presenter.setWatching(true);
    QSignalSpy spy(&presenter, &CompanionFilePresenter::presentedItemChanged);

    QFile file(*presenter.tFileURL());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist/>");
    file.close();
    EXPECT_TRUE(spy.wait(20000)) << "creation not noticed";

    // Drops the signals of the creation, leaving only those of the append.
    spy.clear();
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    EXPECT_TRUE(spy.wait(20000)) << "change not noticed";
}
