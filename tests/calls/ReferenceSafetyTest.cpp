// The reference library never loses the user's folders: a file of an archive does not take the
// place of a library folder, a killed expansion's staging folder goes at the next start, and a
// download is judged on every redirect before it is followed and stopped when it crawls.
#include "calls/ReferenceArchive.h"
#include "calls/ReferenceLibrary.h"
#include "calls/ui/ReferenceDownloader.h"

#include "ReferenceTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessPeakMemory.h"
#include "support/StreamingHttpServer.h"

#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using reftest::makeZip;
using reftest::put;
using reftest::tree;
using testsupport::LoopbackHttpServer;

TEST(NothingLostReferenceArchive, AFileNeverReplacesAFolderAndAFolderMerges)
{
    using reftest::ZipEntry;
    const QByteArray calls = reftest::referenceCalls(1);
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        bool ok;
        QStringList expected; // the library afterwards, below CallInspectorRef (when ok)
    };
    const std::vector<Case> cases = {
        {"a file named like a genus folder", {{"Myotis", "not a folder"}}, false, {}},
        {"the same one level down",
            {{"Myotis/", {}}, {"Myotis/Sub", "x"}, {"Nyctalus/N.qzCalls", calls}}, false, {}},
        {"a folder entry merges",
            {{"Myotis/", {}}, {"Myotis/new.qzCalls", calls}},
            true,
            {"Myotis", "Myotis/Sub", "Myotis/Sub/deep.qzCalls", "Myotis/mine.qzCalls",
                "Myotis/new.qzCalls"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString lib = dir.filePath("Sonvexa4/CallInspectorRef");
        put(lib + "/Myotis/mine.qzCalls", "mine");
        put(lib + "/Myotis/Sub/deep.qzCalls", "deep");
        const QStringList before = tree(dir.path());

        const referencearchive::Result r = referencearchive::expandIntoLibrary(makeZip(c.entries), lib);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(r.error.isEmpty()) << c.what;
            EXPECT_EQ(tree(dir.path()), before) << c.what; // nothing moved, staging gone
            continue;
        }
        QStringList names;
        for (const QString& line : tree(lib))
            names << line.section(QLatin1Char('='), 0, 0);
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

TEST(NothingLostReferenceArchive, StaleStagingFoldersGoAndNothingElse)
{
    QTemporaryDir dir;
    const QString product = dir.filePath("Sonvexa4");
    const QString lib = product + "/CallInspectorRef";
    put(lib + "/Myotis/mine.qzCalls", "mine");
    // Left by expansions that were killed.
    put(product + "/.CallInspectorRef-staging-a1B2c3/Myotis/half.qzCalls", "half");
    put(product + "/.CallInspectorRef-staging-ZZZZZZ/x", "x");
    // Not ours: other names, and a link that only looks like ours.
    put(product + "/.CallInspectorRef-staging-toolong7/keep", "k");
    put(product + "/.CallInspectorRef-staging-/keep", "k");
    put(product + "/CallInspectorRef-staging-abcdef/keep", "k");
    put(dir.filePath("elsewhere/keep"), "k");
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), product + "/.CallInspectorRef-staging-linked"));

    EXPECT_EQ(referencearchive::removeStaleStaging(lib), 2);
    const QStringList after = tree(product);
    EXPECT_TRUE(after.filter("staging-a1B2c3").isEmpty());
    EXPECT_TRUE(after.filter("staging-ZZZZZZ").isEmpty());
    EXPECT_EQ(after.filter("keep").size(), 3);
    EXPECT_TRUE(after.contains("CallInspectorRef/Myotis/mine.qzCalls=" + QByteArray("mine").toHex()));
    EXPECT_TRUE(QFile::exists(dir.filePath("elsewhere/keep")));
    EXPECT_EQ(referencearchive::removeStaleStaging(lib), 0);
}

namespace {

// A downloader into a library holding one reference, with messages kept off screen.
struct Download {
    QTemporaryDir dir;
    ReferenceLibrary library{dir.path()};
    ReferenceDownloader downloader{library};
    QStringList before;

    Download()
    {
        put(library.libraryFolder() + "/Myotis/old.qzCalls", reftest::referenceCalls(1));
        downloader.setPresentsMessages(false);
        before = tree(dir.path());
    }
    std::pair<bool, QString> run(const QString& address)
    {
        QSignalSpy done(&downloader, &ReferenceDownloader::finished);
        downloader.start(address, nullptr);
        if (done.isEmpty() && !done.wait(20000))
            return {false, QStringLiteral("timeout")};
        return {done.at(0).at(0).toBool(), done.at(0).at(1).toString()};
    }
};

QByteArray archive()
{
    return makeZip({{"Nyctalus/N1.qzCalls", reftest::referenceCalls(1)}});
}

} // namespace

TEST(SafeRedirects, ARedirectIsJudgedBeforeItIsFollowed)
{
    LoopbackHttpServer library; // 127.0.0.1
    LoopbackHttpServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(library.isListening());
    ASSERT_TRUE(other.isListening()) << "no second loopback address";
    other.answer("/CallInspectorRef.zip", {200, archive(), {}, 0});
    library.answer("/Sonvexa/CallInspectorRef.zip", {302, {}, other.url("/CallInspectorRef.zip").toUtf8(), 0});
    library.answer("/moved", {301, {}, "/Sonvexa/here.zip", 0});
    library.answer("/Sonvexa/here.zip", {200, archive(), {}, 0});

    {
        Download d;
        const auto [ok, message] = d.run(library.url("/Sonvexa/CallInspectorRef.zip"));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(message.contains("not secure")) << message.toStdString();
        QTest::qWait(100); // no request reaches the other host: a wait for what must not happen
        EXPECT_TRUE(other.requests().isEmpty()) << other.requests().value(0).toStdString();
        EXPECT_EQ(tree(d.dir.path()), d.before);
    }
    {
        // Plain http that stays on the same loopback host is followed.
        Download d;
        const auto [ok, message] = d.run(library.url("/moved"));
        EXPECT_TRUE(ok) << message.toStdString();
        EXPECT_TRUE(QFile::exists(d.library.libraryFolder() + "/Nyctalus/N1.qzCalls"));
    }
}

TEST(SafeRedirects, WhichRedirectsMayBeFollowed)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"https://a.example/x.zip", "https://b.example/y.zip", true},
        {"https://a.example/x.zip", "http://a.example/x.zip", false},
        {"https://a.example/x.zip", "http://127.0.0.1/x.zip", false},
        {"http://127.0.0.1:8/x.zip", "http://127.0.0.1:9/y.zip", true},
        {"http://127.0.0.1/x.zip", "http://127.0.0.2/x.zip", false},
        {"http://127.0.0.1/x.zip", "http://example.org/x.zip", false},
        {"http://127.0.0.1/x.zip", "https://example.org/x.zip", true},
        {"https://a.example/x.zip", "ftp://a.example/x.zip", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReferenceDownloader::redirectAllowed(QUrl(c.from), QUrl(c.to)), c.allowed)
            << c.from << " → " << c.to;
}

TEST(NothingLostReferenceDownload, ACrawlingServerIsStoppedAndTheLibraryStays)
{
    struct Case {
        const char* what;
        ReferenceDownloader::Timing timing;
        const char* reason;
    };
    // The server sends one byte every 50 ms: 20 bytes a second.
    const Case cases[] = {
        {"deadline", {1500, 60000, 0}, "within 2 seconds"},
        {"minimum rate", {60000, 400, 1000}, "too slowly"},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        server.answer("/Sonvexa/CallInspectorRef.zip", {200, archive(), {}, 50});
        Download d;
        d.downloader.setTiming(c.timing);
        const auto [ok, message] = d.run(server.url("/Sonvexa/CallInspectorRef.zip"));
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(d.downloader.isRunning()) << c.what;
        EXPECT_EQ(tree(d.dir.path()), d.before) << c.what;
    }
}

TEST(NothingLostReferenceDownloadWithoutLength, AnArchivePastTheCapStopsThereWithMemoryBounded)
{
    // A server sending 64 times the cap without a length, and a window busy for a second while it
    // does: a download that held what arrives until the window got to count it would take in all
    // of it meanwhile.
    constexpr qint64 cap = qint64(2) << 20;
    testsupport::StreamingHttpServer server(64 * cap);
    ASSERT_TRUE(server.isListening());
    Download d;
    d.downloader.setMaxDownloadBytes(cap);
    const testsupport::PeakMemory peak;
    QSignalSpy done(&d.downloader, &ReferenceDownloader::finished);
    d.downloader.start(server.url() + QStringLiteral("/Sonvexa/CallInspectorRef.zip"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.bodyBytesSent() > 0; }, 20000));
    QThread::msleep(1000);
    ASSERT_TRUE(!done.isEmpty() || done.wait(20000));
    const qint64 rise = peak.rise();
    const bool ok = done.at(0).at(0).toBool();
    const QString message = done.at(0).at(1).toString();
    EXPECT_FALSE(ok);
    EXPECT_EQ(message,
        QStringLiteral(
            "The reference library could not be downloaded: the archive is larger than %1.")
            .arg(QLocale().formattedDataSize(cap)));
    EXPECT_EQ(tree(d.dir.path()), d.before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.answerEnded(); }, 20000));
    // Stopped at the cap: what the server got rid of is the cap and what the connection's buffers
    // hold, far from all it had to send.
    EXPECT_LT(server.bodyBytesSent(), cap + (qint64(16) << 20));
    EXPECT_LT(rise, qint64(32) << 20) << "the process's peak memory rose by " << rise << " bytes";
}
