#include "calls/ui/CappedDownload.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>

void CappedDownload::limitBuffer(QNetworkReply& reply)
{
    // Without a limit Qt reads the socket as fast as it delivers and queues every block for the
    // window's thread, which counts them only when it gets to them: gigabytes, at a local server.
    reply.setReadBufferSize(kReadBufferBytes);
}

bool CappedDownload::declaresTooMuch(const QNetworkReply& reply) const
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool known = false;
    const qint64 declared = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return status >= 200 && status < 300 && known && declared > m_maxBytes;
}

CappedDownload::Outcome CappedDownload::store(QNetworkReply& reply, QIODevice& file)
{
    m_block.resize(size_t(kReadBufferBytes));
    // Until a read finds nothing: that empty read is what tells the network layer that its buffer
    // has room again, so that it takes in the next block.
    for (;;) {
        const qint64 n = reply.read(m_block.data(), qint64(m_block.size()));
        if (n <= 0)
            return Outcome::Stored;
        m_received += n;
        if (m_received > m_maxBytes)
            return Outcome::TooLarge;
        if (file.write(m_block.data(), n) != n)
            return Outcome::NotStored;
    }
}
