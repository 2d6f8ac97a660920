#pragma once
// A scripted HTTP/1.1 server on a loopback address, living in the test's event loop: each path has
// its own answer (a status, a body, a Location for redirects, or a body sent one byte at a time),
// or its own answers in turn (the n-th request the n-th, the last one after that), any other path
// gets 404, and every request line that arrives is recorded, so that a test can
// tell that a host was never asked.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace testsupport {

class LoopbackHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location; // sent as the Location header when not empty
        int trickleMs = 0; // above 0: the body goes out one byte every trickleMs
    };

    explicit LoopbackHttpServer(const QHostAddress& address = QHostAddress::LocalHost)
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    const qsizetype end = request->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray line = request->left(request->indexOf("\r\n"));
                    request->clear();
                    m_requests << line;
                    reply(socket, line.split(' ').value(1));
                });
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }
    void answer(const QByteArray& path, const Answer& answer) { m_answers[path] = {answer}; }
    void answerInTurn(const QByteArray& path, const QList<Answer>& answers) { m_answers[path] = answers; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3")
            .arg(m_server.serverAddress().toString())
            .arg(m_server.serverPort())
            .arg(path);
    }
    // The request lines received ("GET /path HTTP/1.1").
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void reply(QTcpSocket* socket, const QByteArray& path)
    {
        const auto it = m_answers.constFind(path);
        const int turn = m_turns[path]++;
        const Answer a = it != m_answers.cend() && !it->isEmpty()
            ? it->at(std::min<qsizetype>(turn, it->size() - 1))
            : Answer {404, "missing", {}, 0};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n"
            + "Content-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n";
        if (!a.location.isEmpty())
            head += "Location: " + a.location + "\r\n";
        socket->write(head + "\r\n");
        if (a.trickleMs <= 0) {
            socket->write(a.body);
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = a.body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(*sent, 1));
            ++*sent;
        });
        timer->start(a.trickleMs);
    }

    QTcpServer m_server;
    QMap<QByteArray, QList<Answer>> m_answers;
    QMap<QByteArray, int> m_turns;
    QList<QByteArray> m_requests;
};

} // namespace testsupport
