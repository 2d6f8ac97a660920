#pragma once
// The body of a download stored in a file as it arrives, with a cap on its size: the bytes are
// counted as they come (a declared length is not needed and not trusted), and the network layer
// keeps at most `kReadBufferBytes` of the body in memory, so that a server that sends faster than
// the window takes the bytes in cannot fill the memory before the cap is seen. Used by the
// reference library's and the tutorial video's downloads; main thread.

#include <QtGlobal>

#include <vector>

class QIODevice;
class QNetworkReply;

class CappedDownload {
public:
    // What Qt may hold of a body before it is read; also the most read at once.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    explicit CappedDownload(qint64 maxBytes)
        : m_maxBytes(maxBytes)
    {
    }

    // Limits what `reply` buffers: call it right after the request was made, before any of the
    // body arrives.
    static void limitBuffer(QNetworkReply& reply);
    // Whether a successful answer's head declares a body past the cap (a redirect's own answer
    // and an error page are not the download).
    bool declaresTooMuch(const QNetworkReply& reply) const;

    enum class Outcome { Stored, TooLarge, NotStored };
    // Moves what has arrived of `reply` into `file` and counts it. TooLarge when the bytes pass
    // the cap (nothing past it is written), NotStored when the file took less than it was given.
    Outcome store(QNetworkReply& reply, QIODevice& file);
    // The count starts again (a redirect that is followed: only its bytes are the download).
    void restart() { m_received = 0; }

    qint64 received() const { return m_received; }
    qint64 maxBytes() const { return m_maxBytes; }

private:
    qint64 m_maxBytes;
    qint64 m_received = 0;
    std::vector<char> m_block; // what one read takes, kept between reads
};
