// The tutorial window: the catalogue of two groups, the details that follow the selected row, the
// server address from the settings and the one player window that starts paused. Nothing is
// decoded: the server is a closed port or a scripted one on this machine, and the player is
// handed the downloaded bytes as a local file.
#include "AppTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessPeakMemory.h"
#include "support/StreamingHttpServer.h"

#include "app/VideoTutorialsPlayer.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kServer = QStringLiteral("http://127.0.0.1:9");

struct TutorialFixture {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<VideoTutorialsPlayer> window;

    TutorialFixture()
    {
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.plist")));
        store->setValue(QLatin1String(SettingsKey::TutorialServerAddress), kServer);
        window = std::make_unique<VideoTutorialsPlayer>(*store);
        window->show();
    }
    QTreeWidgetItem* row(int group, int child = -1)
    {
        QTreeWidgetItem* g = window->videoSourceList()->topLevelItem(group);
        return child < 0 || !g ? g : g->child(child);
    }
};

} // namespace

TEST(TutorialWindow, CatalogueOfTwoGroupsWithTheirVideos)
{
    TutorialFixture f;
    struct Video {
        const char* name;
        const char* path;
    };
    const Video acoustics[] = {
        {"101 - Sound pyhsics", "/tutorials/AkustikTechnik_101.m4v"},
        {"102 - Ultrasound recording", "/tutorials/AkustikTechnik_102.m4v"},
        {"103 - Visualize ultrasound", "/tutorials/AkustikTechnik_103.m4v"},
        {"104 - Call detection", "/tutorials/AkustikTechnik_104.m4v"},
    };
    const Video calls[] = {
        {"201 - How to measure calls", "/tutorials/Rufanalyse_201.m4v"},
        {"202 - Identify genera", "/tutorials/Rufanalyse_202.m4v"},
    };
    const auto& data = f.window->dataArray();
    ASSERT_EQ(data.size(), 2u);
    const std::pair<const char*, std::span<const Video>> groups[]
        = {{"Acoustics technology", acoustics}, {"Call analysis", calls}};
    for (size_t g = 0; g < 2; ++g) {
        const OutlineItem& group = data[g];
        EXPECT_EQ(group.name, QString::fromUtf8(groups[g].first));
        EXPECT_TRUE(group.isSection);
        EXPECT_FALSE(group.contentURL);
        EXPECT_FALSE(group.summary.isEmpty());
        ASSERT_EQ(group.children.size(), groups[g].second.size());
        EXPECT_TRUE(f.row(int(g))->isExpanded());
        for (size_t c = 0; c < group.children.size(); ++c) {
            const OutlineItem& video = group.children[c];
            EXPECT_EQ(video.name, QString::fromUtf8(groups[g].second[c].name));
            EXPECT_FALSE(video.isSection);
            EXPECT_TRUE(video.children.empty());
            ASSERT_TRUE(video.contentURL);
            EXPECT_EQ(*video.contentURL, QUrl(kServer + QLatin1String(groups[g].second[c].path)));
            EXPECT_EQ(f.row(int(g), int(c))->text(0), video.name);
        }
    }
}

TEST(TutorialWindow, DetailsFollowTheSelectedRow)
{
    TutorialFixture f;
    EXPECT_EQ(f.window->selectionTab()->currentIndex(), 0);
    EXPECT_TRUE(f.window->detailsTabLabel()->isHidden());

    QWidget* focus = apptest::keyboardFocus(*f.window);
    ASSERT_NE(focus, nullptr);
    f.window->videoSourceList()->setFocus();
    // The list starts on its first row without selecting it; Space selects it.
    QTest::keyClick(f.window->videoSourceList(), Qt::Key_Space); // the first group
    ASSERT_EQ(f.window->videoSourceList()->currentItem(), f.row(0));
    EXPECT_EQ(f.window->selectionTab()->currentIndex(), 1);
    EXPECT_EQ(f.window->detailsTabLabel()->text(), QStringLiteral("Details for selected topic"));
    EXPECT_FALSE(f.window->detailsTabLabel()->isHidden());
    EXPECT_EQ(f.window->topicSummaryField()->text(), f.window->dataArray()[0].summary);
    EXPECT_FALSE(f.window->selectedContentURL());

    QTest::keyClick(f.window->videoSourceList(), Qt::Key_Down); // its first video
    EXPECT_EQ(f.window->selectionTab()->currentIndex(), 2);
    EXPECT_EQ(f.window->detailsTabLabel()->text(), QStringLiteral("Details for selected tutorial"));
    EXPECT_EQ(
        f.window->tutorialSummaryField()->text(), f.window->dataArray()[0].children[0].summary);
    EXPECT_TRUE(f.window->startVideoButton()->isEnabled());
    EXPECT_TRUE(f.window->startVideoButton()->isVisible());
    EXPECT_TRUE(f.window->startVideoText()->isVisible());
    ASSERT_TRUE(f.window->selectedContentURL());
    EXPECT_EQ(*f.window->selectedContentURL(), QUrl(kServer + "/tutorials/AkustikTechnik_101.m4v"));

    // Nothing selected again: no address, and starting does nothing.
    f.window->videoSourceList()->clearSelection();
    EXPECT_FALSE(f.window->selectedContentURL());
    EXPECT_EQ(f.window->selectionTab()->currentIndex(), 0);
    EXPECT_TRUE(f.window->detailsTabLabel()->isHidden());
    f.window->startVideoPlayer();
    EXPECT_EQ(f.window->videoPlayerWindow(), nullptr);
}

TEST(TutorialWindow, StartingTwoVideosKeepsOnePausedPlayerWindow)
{
    TutorialFixture f;
    f.window->videoSourceList()->setCurrentItem(f.row(1, 0));
    QTest::mouseClick(f.window->startVideoButton(), Qt::LeftButton);
    QWidget* player = f.window->videoPlayerWindow();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->windowTitle(), QStringLiteral("Tutorial: Rufanalyse_201.m4v"));

    f.window->videoSourceList()->setCurrentItem(f.row(1, 1));
    QTest::mouseClick(f.window->startVideoButton(), Qt::LeftButton);
    EXPECT_EQ(f.window->videoPlayerWindow(), player) << "one player window";
    EXPECT_EQ(player->windowTitle(), QStringLiteral("Tutorial: Rufanalyse_202.m4v"));
    EXPECT_TRUE(player->isVisible());
    ASSERT_NE(f.window->mediaPlayer(), nullptr);
    EXPECT_NE(f.window->mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);
    // Nothing answers there: the pane says why instead of staying black, and the player has
    // nothing to play.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.window->playerMessage()->isHidden(); }, 20000));
    EXPECT_TRUE(f.window->playerMessage()->text().startsWith(QStringLiteral("The video could not be downloaded: ")))
        << f.window->playerMessage()->text().toStdString();
    EXPECT_TRUE(f.window->mediaPlayer()->source().isEmpty());
    player->close();
}

TEST(TutorialWindow, ServerAddressIsASecureSetting)
{
    struct Case {
        std::optional<QString> setting;
        QString address;
    };
    const QString fallback = QStringLiteral("https://sonvexa.org");
    const Case cases[] = {
        {std::nullopt, fallback},
        {QString(), fallback},
        {QStringLiteral("https://media.example.org/videos"),
            QStringLiteral("https://media.example.org/videos")},
        {QStringLiteral("http://localhost:8080"), QStringLiteral("http://localhost:8080")},
        // Plain http to another host could be changed on the way: the default takes over.
        {QStringLiteral("http://media.example.org"), fallback},
        {QStringLiteral("file:///etc/passwd"), fallback},
        {QStringLiteral("not an address"), fallback},
    };
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("s.plist")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or(QStringLiteral("<absent>")).toStdString());
        if (c.setting)
            store.setValue(QLatin1String(SettingsKey::TutorialServerAddress), *c.setting);
        else
            store.remove(QLatin1String(SettingsKey::TutorialServerAddress));
        EXPECT_EQ(VideoTutorialsPlayer::serverAddress(store), QUrl(c.address));
    }
    EXPECT_EQ(tutorialcatalogue::videoAddress(
                  QUrl(QStringLiteral("https://a.example/v/")), QStringLiteral("/tutorials/x.m4v")),
        QUrl(QStringLiteral("https://a.example/v/tutorials/x.m4v")));
}

TEST(SafeRedirects, TheTutorialPlayerGetsOnlyAddressesThatStaySecure)
{
    using testsupport::LoopbackHttpServer;
    enum class Where { OtherHost, SameHost, SameHostUnreachable };
    struct Case {
        const char* what;
        Where where;
    };
    const Case cases[] = {
        {"to plain http on another host", Where::OtherHost},
        {"on the same host", Where::SameHost},
        // The new address cannot be reached: the download fails and the player gets nothing,
        // never the first address again (whose redirects it would follow unchecked).
        {"on the same host to a closed port", Where::SameHostUnreachable},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server; // 127.0.0.1
        LoopbackHttpServer other(QHostAddress(QStringLiteral("127.0.0.2")));
        ASSERT_TRUE(other.isListening()) << "no second loopback address";
        const bool toOtherHost = c.where == Where::OtherHost;
        const QString target = toOtherHost ? other.url(QStringLiteral("/video.m4v"))
            : c.where == Where::SameHost   ? server.url(QStringLiteral("/video.m4v"))
                                           : QStringLiteral("http://127.0.0.1:1/video.m4v");
        server.answer("/tutorials/AkustikTechnik_101.m4v", {302, {}, target.toUtf8(), 0});
        server.answer("/video.m4v", {200, "the video's bytes", {}, 0});

        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
        store.setValue(QLatin1String(SettingsKey::TutorialServerAddress), server.url(QString()));
        VideoTutorialsPlayer window(store);
        window.show();
        window.videoSourceList()->setCurrentItem(window.videoSourceList()->topLevelItem(0)->child(0));
        QSignalSpy settled(&window, &VideoTutorialsPlayer::videoAddressSettled);
        QTest::mouseClick(window.startVideoButton(), Qt::LeftButton);
        ASSERT_TRUE(settled.wait(10000)) << c.what;
        ASSERT_NE(window.mediaPlayer(), nullptr);
        if (c.where == Where::SameHost) {
            // The player plays the bytes that were fetched, from a local file.
            const QUrl source = window.mediaPlayer()->source();
            ASSERT_TRUE(source.isLocalFile()) << c.what;
            EXPECT_EQ(testsupport::readBytes(source.toLocalFile()), "the video's bytes") << c.what;
            EXPECT_TRUE(window.playerMessage()->isHidden()) << c.what;
        } else {
            EXPECT_TRUE(window.mediaPlayer()->source().isEmpty()) << c.what;
            EXPECT_FALSE(window.playerMessage()->isHidden()) << c.what;
        }
        if (toOtherHost) {
            QTest::qWait(300); // no request reaches the other host: a wait for what must not happen
            EXPECT_TRUE(other.requests().isEmpty()) << c.what;
        }
        window.videoPlayerWindow()->close();
    }
}

namespace {

// A tutorial window on `server`, its first video selected and started with a click.
struct StartedVideo {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<VideoTutorialsPlayer> window;

    explicit StartedVideo(const testsupport::LoopbackHttpServer& server)
    {
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.plist")));
        store->setValue(QLatin1String(SettingsKey::TutorialServerAddress), server.url(QString()));
        window = std::make_unique<VideoTutorialsPlayer>(*store);
        window->show();
    }
    // Starts video `child` of the first group and waits for its download to end.
    bool start(int child)
    {
        window->videoSourceList()->setCurrentItem(window->videoSourceList()->topLevelItem(0)->child(child));
        QSignalSpy settled(window.get(), &VideoTutorialsPlayer::videoAddressSettled);
        QTest::mouseClick(window->startVideoButton(), Qt::LeftButton);
        return settled.wait(20000);
    }
};

} // namespace

TEST(NothingLostTutorialDownload, ThePlayerPlaysOnlyTheBytesOfTheCheckedRequest)
{
    using testsupport::LoopbackHttpServer;
    LoopbackHttpServer server;
    LoopbackHttpServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening()) << "no second loopback address";
    const QByteArray video(600, 'v');
    // The first request gets the video, slowly enough to watch its progress; any later one is sent
    // on to another host.
    server.answerInTurn("/tutorials/AkustikTechnik_101.m4v",
        {{200, video, {}, 1}, {302, {}, other.url(QStringLiteral("/elsewhere.m4v")).toUtf8(), 0}});
    StartedVideo s(server);
    s.window->videoSourceList()->setCurrentItem(s.window->videoSourceList()->topLevelItem(0)->child(0));
    QSignalSpy settled(s.window.get(), &VideoTutorialsPlayer::videoAddressSettled);
    QTest::mouseClick(s.window->startVideoButton(), Qt::LeftButton);

    // The player window shows how far the download got.
    QProgressBar* progress = s.window->downloadProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->isVisible() && progress->value() > 0; }, 20000));
    ASSERT_TRUE(settled.count() > 0 || settled.wait(20000));
    EXPECT_TRUE(progress->isHidden());

    QMediaPlayer* player = s.window->mediaPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->source().isLocalFile()) << player->source().toString().toStdString();
    EXPECT_EQ(testsupport::readBytes(player->source().toLocalFile()), video);
    // Let the backend look at what it was given (it gives up on these bytes or loads them): it
    // asks the server nothing.
    (void)QTest::qWaitFor([&] {
        return player->mediaStatus() == QMediaPlayer::InvalidMedia
            || player->mediaStatus() == QMediaPlayer::LoadedMedia;
    }, 5000);
    EXPECT_EQ(server.requests(),
        QList<QByteArray>({"GET /tutorials/AkustikTechnik_101.m4v HTTP/1.1"}));
    EXPECT_TRUE(other.requests().isEmpty());
    s.window->videoPlayerWindow()->close();
}

TEST(NothingLostTutorialDownload, TheDownloadedFileGoesWithItsVideo)
{
    testsupport::LoopbackHttpServer server;
    server.answer("/tutorials/AkustikTechnik_101.m4v", {200, "first video", {}, 0});
    server.answer("/tutorials/AkustikTechnik_102.m4v", {200, "second video", {}, 0});
    StartedVideo s(server);
    ASSERT_TRUE(s.start(0));
    const QString first = s.window->mediaPlayer()->source().toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(first));

    // Another video replaces the file; closing the player window deletes it.
    ASSERT_TRUE(s.start(1));
    const QString second = s.window->mediaPlayer()->source().toLocalFile();
    EXPECT_EQ(testsupport::readBytes(second), "second video");
    EXPECT_FALSE(QFileInfo::exists(first));
    s.window->videoPlayerWindow()->close();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(s.window->mediaPlayer()->source().isEmpty());
}

namespace {

// A video server that answers every request with a 200 head (with or without a Content-Length) and
// `body`, then ends the answer by closing the connection or holds it open, so that a download ends
// only when the client stops it. It tells whether the client has closed its end.
class VideoServer : public QObject {
public:
    enum class Then { Close, Hold };
    VideoServer(std::optional<qint64> declaredLength, QByteArray body, Then then)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [=, this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(
                    socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n"))
                        return;
                    request->clear();
                    QByteArray head
                        = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Connection: close\r\n";
                    if (declaredLength)
                        head += "Content-Length: " + QByteArray::number(*declaredLength) + "\r\n";
                    socket->write(head + "\r\n" + body);
                    if (then == Then::Close)
                        socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool clientClosed() const { return m_closed; }

private:
    QTcpServer m_server;
    bool m_closed = false;
};

// A tutorial window on the server at `serverUrl` that takes videos up to `maxBytes`, its first
// video started.
struct CappedVideo {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<VideoTutorialsPlayer> window;
    std::unique_ptr<QSignalSpy> settled;
    QString file; // the temporary file the download went into

    CappedVideo(const QString& serverUrl, qint64 maxBytes)
    {
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.plist")));
        store->setValue(QLatin1String(SettingsKey::TutorialServerAddress), serverUrl);
        window = std::make_unique<VideoTutorialsPlayer>(*store);
        window->setMaxDownloadBytes(maxBytes);
        window->show();
        window->videoSourceList()->setCurrentItem(
            window->videoSourceList()->topLevelItem(0)->child(0));
        settled = std::make_unique<QSignalSpy>(
            window.get(), &VideoTutorialsPlayer::videoAddressSettled);
        QTest::mouseClick(window->startVideoButton(), Qt::LeftButton);
        file = window->videoFileName();
    }
    bool waitUntilSettled() { return settled->count() > 0 || settled->wait(20000); }
};

} // namespace

TEST(NothingLostTutorialDownload, AVideoLargerThanTheCapIsStoppedAndLeavesNoFile)
{
    constexpr qint64 cap = 1000;
    struct Case {
        const char* what;
        std::optional<qint64> declaredLength;
        qint64 bodyBytes;
    };
    const Case cases[] = {
        // The head alone says it is too large: nothing of the body is waited for.
        {"declared one byte larger than the cap", cap + 1, 0},
        {"declared far larger, body under way", qint64(1) << 40, cap / 2},
        // No length: the bytes are counted as they come.
        {"no length, one byte past the cap", std::nullopt, cap + 1},
        {"no length, far past the cap", std::nullopt, 40 * cap},
    };
    const QString message = QStringLiteral(
        "The video “AkustikTechnik_101.m4v” could not be downloaded: it is larger than %1.")
                                .arg(QLocale().formattedDataSize(cap));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server never ends these answers: only the client can stop them.
        VideoServer server(c.declaredLength, QByteArray(c.bodyBytes, 'v'), VideoServer::Then::Hold);
        CappedVideo v(server.url(), cap);
        ASSERT_FALSE(v.file.isEmpty());
        ASSERT_TRUE(v.waitUntilSettled());
        EXPECT_EQ(v.window->playerMessage()->text(), message);
        EXPECT_FALSE(v.window->playerMessage()->isHidden());
        EXPECT_TRUE(v.window->mediaPlayer()->source().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(v.file)) << v.file.toStdString();
        EXPECT_TRUE(v.window->videoFileName().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientClosed(); }, 10000));
        v.window->videoPlayerWindow()->close();
    }
}

TEST(NothingLostTutorialDownload, AVideoOfExactlyTheCapPlays)
{
    const QByteArray video(1000, 'v');
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "with a length" : "without a length");
        VideoServer server(declared ? std::optional<qint64>(video.size()) : std::nullopt, video,
            VideoServer::Then::Close);
        CappedVideo v(server.url(), video.size());
        ASSERT_TRUE(v.waitUntilSettled());
        EXPECT_TRUE(v.window->playerMessage()->isHidden())
            << v.window->playerMessage()->text().toStdString();
        EXPECT_EQ(v.window->mediaPlayer()->source().toLocalFile(), v.file);
        EXPECT_EQ(testsupport::readBytes(v.file), video);
        v.window->videoPlayerWindow()->close();
    }
}

TEST(NothingLostTutorialDownloadWithoutLength, AVideoPastTheCapStopsThereWithMemoryBounded)
{
    // A server sending 64 times the cap without a length, and a window busy for a second while it
    // does: a download that held what arrives until the window got to count it would take in all
    // of it meanwhile.
    constexpr qint64 cap = qint64(2) << 20;
    constexpr qint64 sent = 64 * cap;
    // The first player of the process loads the media backend: a download ahead of the measured
    // one leaves that out of the peak.
    {
        VideoServer small(std::nullopt, QByteArray(100, 'v'), VideoServer::Then::Close);
        CappedVideo warm(small.url(), cap);
        ASSERT_TRUE(warm.waitUntilSettled());
        warm.window->videoPlayerWindow()->close();
    }
    testsupport::StreamingHttpServer server(sent);
    ASSERT_TRUE(server.isListening());
    const testsupport::PeakMemory peak;
    CappedVideo v(server.url(), cap);
    ASSERT_FALSE(v.file.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.bodyBytesSent() > 0; }, 20000));
    QThread::msleep(1000);
    ASSERT_TRUE(v.waitUntilSettled());
    const qint64 rise = peak.rise();

    EXPECT_EQ(v.window->playerMessage()->text(),
        QStringLiteral(
            "The video “AkustikTechnik_101.m4v” could not be downloaded: it is larger than %1.")
            .arg(QLocale().formattedDataSize(cap)));
    EXPECT_TRUE(v.window->mediaPlayer()->source().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(v.file)) << v.file.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.answerEnded(); }, 20000));
    // Stopped at the cap: what the server got rid of is the cap and what the connection's buffers
    // hold, far from all it had to send.
    EXPECT_LT(server.bodyBytesSent(), cap + (qint64(16) << 20));
    EXPECT_LT(rise, qint64(32) << 20) << "the process's peak memory rose by " << rise << " bytes";
    v.window->videoPlayerWindow()->close();
}
