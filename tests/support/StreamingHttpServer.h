#pragma once
// An HTTP server on 127.0.0.1 in a thread of its own, so that it sends as fast as the client's
// process lets the bytes in, however busy the test's event loop is. It answers the first request
// with a 200 head without a length and then `bodyBytes` bytes, and ends the answer by closing the
// connection; it stops when the client closes its end. Its send buffer is small and it sends in
// blocks only as the connection takes them, so that what it has sent is what reached the client
// (or waits in the client's receive buffer): a test bounds what the client took in by it.

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace testsupport {

class StreamingHttpServer {
public:
    explicit StreamingHttpServer(int64_t bodyBytes)
        : m_bodyBytes(bodyBytes)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StreamingHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    StreamingHttpServer(const StreamingHttpServer&) = delete;
    StreamingHttpServer& operator=(const StreamingHttpServer&) = delete;

    bool isListening() const { return m_port != 0; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // The bytes of the body handed to the connection so far.
    int64_t bodyBytesSent() const { return m_sent; }
    // The answer has ended: the client closed its end, or the whole body went out.
    bool answerEnded() const { return m_ended; }

private:
    // Waits for `events` on `fd` in short steps, so that the destructor is never held up long.
    bool wait(int fd, short events)
    {
        pollfd p {fd, events, 0};
        while (!m_stop) {
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return (p.revents & events) != 0;
            if (n < 0)
                return false;
        }
        return false;
    }

    void serve()
    {
        if (!wait(m_listener, POLLIN))
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int sendBuffer = 64 * 1024;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        answer(client);
        m_ended = true;
        ::close(client);
    }

    void answer(int client)
    {
        QByteArray request;
        char in[4096];
        while (!request.contains("\r\n\r\n")) {
            if (!wait(client, POLLIN))
                return;
            const ssize_t n = ::recv(client, in, sizeof in, 0);
            if (n <= 0)
                return;
            request.append(in, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                "Connection: close\r\n\r\n";
        if (!sendAll(client, head.constData(), head.size()))
            return;
        const QByteArray block(64 * 1024, 'v');
        while (m_sent < m_bodyBytes) {
            const int64_t size = std::min<int64_t>(block.size(), m_bodyBytes - m_sent);
            if (!sendAll(client, block.constData(), size))
                return;
            m_sent += size;
        }
    }

    bool sendAll(int client, const char* data, int64_t size)
    {
        while (size > 0) {
            if (!wait(client, POLLOUT))
                return false;
            const ssize_t n = ::send(client, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    const int64_t m_bodyBytes;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int64_t> m_sent {0};
    std::atomic<bool> m_ended {false};
    std::thread m_thread;
};

} // namespace testsupport
