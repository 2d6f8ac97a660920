#pragma once
// Downloads the reference library archive and expands it into the library. The archive goes into a
// temporary file (with a cap on its size) while a window-modal progress sheet shows; the expansion
// runs on the thread pool. Every outcome ends the sheet and reports one `finished`: a transport
// error, an HTTP status other than 200, a short body, a refused or damaged archive all leave the
// library as it was and give a message. Every redirect is checked before it is followed, and a
// download that does not finish within its deadline or falls below a minimum rate is stopped.
// Owned by the window that offers the download; main thread.

#include "calls/ReferenceArchive.h"
#include "calls/ReferenceLibrary.h"
#include "framework/core/DocumentJobs.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class CappedDownload;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTemporaryFile;
class QTimer;
class QWidget;

class ReferenceDownloader : public QObject {
    Q_OBJECT
public:
    explicit ReferenceDownloader(ReferenceLibrary library, QObject* parent = nullptr);
    ~ReferenceDownloader() override;

    // The address used when the setting holds none.
    static QString defaultAddress();
    // The archive's address when `address` may be fetched: https, or plain http to a loopback host
    // only. Otherwise no value and `error` says why.
    static std::optional<QUrl> checkedUrl(const QString& address, QString* error = nullptr);
    // Whether a redirect from `from` to `to` may be followed: `to` passes checkedUrl, and plain http
    // only to the same loopback host (a redirect never leaves https, nor moves plain http to
    // another host).
    static bool redirectAllowed(const QUrl& from, const QUrl& to);

    // How long a download may take: it stops when the whole download has not finished within
    // `deadlineMs`, or when fewer than `minBytesPerWindow` arrived in any `rateWindowMs`.
    struct Timing {
        int deadlineMs = 30 * 60 * 1000;
        int rateWindowMs = 60 * 1000;
        qint64 minBytesPerWindow = 64 * 1024;
    };

    void setLibrary(ReferenceLibrary library) { m_library = std::move(library); }
    const ReferenceLibrary& library() const { return m_library; }
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    void setArchiveLimits(const referencearchive::Limits& limits) { m_limits = limits; }
    void setTiming(const Timing& timing) { m_timing = timing; }
    // Whether failures are shown in a message box on the sheet's window (on by default).
    void setPresentsMessages(bool presents) { m_presentsMessages = presents; }

    bool isRunning() const { return m_running; }
    // Starts the download from `address`, with the progress sheet on `window` (may be null). A
    // download already running is left alone; a bad address finishes at once with a message.
    void start(const QString& address, QWidget* window);
    // Stops the download; the library stays as it was.
    void cancel();

signals:
    void finished(bool ok, const QString& message);

private:
    void readAvailable();
    QString tooLargeMessage() const;
    void replyFinished();
    void expansionDone(const referencearchive::Result& result);
    void finish(bool ok, const QString& message);
    void abortWith(const QString& message);
    void checkRate();
    void stopWatching();

    ReferenceLibrary m_library;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<QTemporaryFile> m_file;
    QPointer<QProgressDialog> m_sheet;
    QPointer<QWidget> m_window;
    DocumentJobs m_jobs;
    // The expansion of a downloaded archive; dropping or cancelling it stops at the next entry.
    DocumentJobs::Slot m_expansion {m_jobs};
    QString m_abortMessage;
    std::unique_ptr<CappedDownload> m_download; // the archive's bytes as they arrive
    qint64 m_maxDownloadBytes = qint64(512) << 20;
    referencearchive::Limits m_limits;
    Timing m_timing;
    QTimer* m_deadline = nullptr;
    QTimer* m_rateCheck = nullptr;
    qint64 m_receivedAtWindowStart = 0;
    bool m_running = false;
    bool m_presentsMessages = true;
};
