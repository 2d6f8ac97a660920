#include "calls/ui/ReferenceDownloader.h"
#include "calls/ui/ReferenceMenuButton.h"

#include "ReferenceTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A one-answer HTTP server on 127.0.0.1 living in the test's event loop: every request gets the
// same status and body; `cutAfter` >= 0 sends only that many body bytes (with the full length
// declared) and then drops the connection.
class TinyHttpServer : public QObject {
public:
    int status = 200;
    QByteArray body;
    qsizetype cutAfter = -1;

    TinyHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (m_request.contains("\r\n\r\n"))
                        answer(socket);
                });
            }
        });
    }
    QString url(const char* path = "/Sonvexa/CallInspectorRef.zip") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

private:
    void answer(QTcpSocket* socket)
    {
        m_request.clear();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
                          + "\r\nContent-Type: application/zip\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n";
        socket->write(head + (cutAfter >= 0 ? body.left(cutAfter) : body));
        socket->flush();
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_request;
};

struct DownloadFixture {
    QTemporaryDir dir;
    ReferenceLibrary library{dir.path()};
    TinyHttpServer server;
    QWidget window;
    ReferenceMenuButton* button = new ReferenceMenuButton(&window);

    DownloadFixture()
    {
        reftest::put(library.libraryFolder() + "/Myotis/old.qzCalls", reftest::referenceCalls(1));
        button->setLibrary(library);
        button->setDownloadAddress(server.url());
        button->downloader()->setPresentsMessages(false);
    }
    QStringList folderItems() const
    {
        QStringList out;
        for (QAction* a : button->referenceMenu()->actions().mid(button->initialItemCount()))
            out << a->text();
        return out;
    }
    // Runs one download and gives the `finished` arguments.
    std::pair<bool, QString> download()
    {
        QSignalSpy done(button->downloader(), &ReferenceDownloader::finished);
        button->downloadReferences();
        if (done.isEmpty() && !done.wait(20000))
            return {false, QStringLiteral("timeout")};
        return {done.at(0).at(0).toBool(), done.at(0).at(1).toString()};
    }
};

QByteArray goodArchive()
{
    return reftest::makeZip({{"Myotis/new.qzCalls", reftest::referenceCalls(2)},
        {"Nyctalus/N1.qzCalls", reftest::referenceCalls(1)}});
}

} // namespace

TEST(ReferenceDownload, NotFoundGivesAMessageAndKeepsTheLibrary)
{
    DownloadFixture f;
    f.server.status = 404;
    f.server.body = "missing";
    const QStringList before = reftest::tree(f.dir.path());
    const auto [ok, message] = f.download();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(message.contains("404")) << message.toStdString();
    EXPECT_FALSE(f.button->downloader()->isRunning());
    EXPECT_EQ(reftest::tree(f.dir.path()), before);
    EXPECT_EQ(f.folderItems(), QStringList{"Myotis"});
}

TEST(ReferenceDownload, SuccessUpdatesTheLibraryAndRebuildsTheMenu)
{
    DownloadFixture f;
    f.server.body = goodArchive();
    QSignalSpy updated(f.button, &ReferenceMenuButton::libraryUpdated);
    const auto [ok, message] = f.download();
    ASSERT_TRUE(ok) << message.toStdString();
    EXPECT_TRUE(QFile::exists(f.library.libraryFolder() + "/Myotis/new.qzCalls"));
    EXPECT_TRUE(QFile::exists(f.library.libraryFolder() + "/Myotis/old.qzCalls"));
    EXPECT_EQ(f.folderItems(), QStringList{"Myotis"}); // rebuilt half a second later
    ASSERT_TRUE(updated.wait(20000));
    EXPECT_EQ(f.folderItems(), (QStringList{"Myotis", "Nyctalus"}));
}

TEST(ReferenceDownload, BrokenDownloadsLeaveTheOldLibrary)
{
    struct Case {
        const char* what;
        qsizetype cutAfter;
        QByteArray body;
        qint64 maxBytes;
    };
    const QByteArray archive = goodArchive();
    const Case cases[] = {
        {"cut halfway", archive.size() / 2, archive, qint64(1) << 30},
        {"not an archive", -1, QByteArray("<html>maintenance</html>"), qint64(1) << 30},
        {"over the size cap", -1, archive, 100},
    };
    for (const Case& c : cases) {
        DownloadFixture f;
        f.server.body = c.body;
        f.server.cutAfter = c.cutAfter;
        f.button->downloader()->setMaxDownloadBytes(c.maxBytes);
        const QStringList before = reftest::tree(f.dir.path());
        const auto [ok, message] = f.download();
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(message.isEmpty()) << c.what;
        EXPECT_EQ(reftest::tree(f.dir.path()), before) << c.what;
    }
}

TEST(ReferenceDownload, OnlySecureOrLoopbackAddresses)
{
    const struct {
        const char* address;
        bool ok;
    } cases[] = {
        {"https://sonvexa.org/Sonvexa/CallInspectorRef.zip", true},
        {"http://127.0.0.1:8080/Sonvexa/CallInspectorRef.zip", true},
        {"http://localhost/x.zip", true},
        {"http://[::1]/x.zip", true},
        {"http://sonvexa.org/Sonvexa/CallInspectorRef.zip", false},
        {"http://127.0.0.1.example.org/x.zip", false},
        {"ftp://sonvexa.org/x.zip", false},
        {"file:///tmp/x.zip", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceDownloader::checkedUrl(QString::fromUtf8(c.address)).has_value(), c.ok) << c.address;
    EXPECT_TRUE(ReferenceDownloader::checkedUrl(ReferenceDownloader::defaultAddress()).has_value());
    EXPECT_TRUE(ReferenceDownloader::defaultAddress().endsWith("/Sonvexa/CallInspectorRef.zip"));

    DownloadFixture f;
    f.button->setDownloadAddress("http://sonvexa.org/Sonvexa/CallInspectorRef.zip");
    const QStringList before = reftest::tree(f.dir.path());
    const auto [ok, message] = f.download();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(reftest::tree(f.dir.path()), before);
}
