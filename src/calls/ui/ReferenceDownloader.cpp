/*
 * Fetches a zip archive over the network into a temporary file and has a job expand it into the
 * library folder. start() checks the address and sends the request, readAvailable() stores the
 * bytes as they arrive, and two timers watch the total time and the rate. replyFinished() judges
 * the ended reply and starts the expansion. A transfer stopped early goes through abortWith(),
 * which leaves its text in m_abortMessage for replyFinished() to report. Success and failure both
 * end in finish(), and m_running keeps a second download from starting before that.
 */
#include "calls/ui/ReferenceDownloader.h"
#include "calls/ui/CappedDownload.h"

#include <QHostAddress>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

ReferenceDownloader::ReferenceDownloader(ReferenceLibrary library, QObject* parent)
    : QObject(parent), m_library(std::move(library)), m_network(new QNetworkAccessManager(this)),
      m_deadline(new QTimer(this)), m_rateCheck(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (!m_reply || !m_reply->isRunning())
            return;
        // Rounded up to whole seconds, and given in whole minutes from 120 seconds on: 90,500 ms
        // reads as 91 seconds, 600,000 ms as 10 minutes.
        const int seconds = (m_timing.deadlineMs + 999) / 1000;
        const QString span = seconds >= 120 ? tr("%1 minutes").arg(seconds / 60) : tr("%1 seconds").arg(seconds);
        abortWith(tr("The reference library could not be downloaded: it did not arrive within %1.").arg(span));
    });
    connect(m_rateCheck, &QTimer::timeout, this, &ReferenceDownloader::checkRate);
}

ReferenceDownloader::~ReferenceDownloader()
{
    if (m_reply)
        m_reply->abort();
    // The expansion reads the temporary file: let it stop at its next entry and end first.
    m_expansion.cancel();
    m_jobs.waitForAll();
    // The sheet's parent is the window given to start(), not this object, so it would not be
    // deleted along with it.
    if (m_sheet)
        delete m_sheet;
}

QString ReferenceDownloader::defaultAddress()
{
    return QStringLiteral("https://sonvexa.org/Sonvexa/CallInspectorRef.zip");
}

// The one rule for addresses, applied to the first address, to each redirect target and to the
// address the reply ended at. It accepts https with a host, and http only to this machine. The
// error text is written only on failure and only if the caller passed a place for it.
std::optional<QUrl> ReferenceDownloader::checkedUrl(const QString& address, QString* error)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool ok = url.isValid() && !url.host().isEmpty();
    if (ok && scheme == QLatin1String("http")) {
        // Plain http only where nothing between us and the server can change the archive.
        const QString host = url.host().toLower();
        // A host name gives a null QHostAddress, so over http every name but localhost is refused
        // without being looked up.
        const QHostAddress ip(host);
        ok = host == QLatin1String("localhost") || (!ip.isNull() && ip.isLoopback());
    } else if (ok) {
        ok = scheme == QLatin1String("https");
    }
    if (!ok) {
        if (error)
            *error = tr("The address of the reference library “%1” is not a secure web address.").arg(address);
        return std::nullopt;
    }
    return url;
}

// An https target is allowed from anywhere. An http target, which checkedUrl() has already limited
// to this machine, is followed only from http on the same host, so a redirect from https down to
// http is refused.
bool ReferenceDownloader::redirectAllowed(const QUrl& from, const QUrl& to)
{
    const auto target = checkedUrl(to.toString());
    if (!target)
        return false;
    if (target->scheme().toLower() != QLatin1String("http"))
        return true;
    return from.scheme().toLower() == QLatin1String("http") && from.host().toLower() == target->host().toLower();
}

// A call during a running download is ignored and emits nothing. If the address or the temporary
// file fails, finished is emitted before this method returns.
void ReferenceDownloader::start(const QString& address, QWidget* window)
{
    if (m_running)
        return;
    m_window = window;
    QString error;
    const auto url = checkedUrl(address, &error);
    if (!url) {
        m_running = true;
        finish(false, error);
        return;
    }
    m_file = std::make_shared<QTemporaryFile>();
    if (!m_file->open()) {
        m_running = true;
        finish(false, tr("The reference library could not be downloaded: no temporary file could be made."));
        return;
    }
    m_running = true;
    m_download = std::make_unique<CappedDownload>(m_maxDownloadBytes);
    // Text left from an earlier aborted download would make replyFinished() fail this one.
    m_abortMessage.clear();

    QNetworkRequest request(*url);
    // Each redirect is judged before it is followed: the host it names sees no request otherwise.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Qt aborts the request itself when no bytes move for 60 seconds. That leaves m_abortMessage
    // empty, so replyFinished() reports it from the reply's error and status.
    request.setTransferTimeout(60000);
    m_reply = m_network->get(request);
    CappedDownload::limitBuffer(*m_reply);
    // The reply already names the new address when it asks: remember where each hop starts.
    auto current = std::make_shared<QUrl>(*url);
    connect(m_reply, &QNetworkReply::redirected, this, [this, reply = m_reply, current](const QUrl& to) {
        if (!reply || reply != m_reply)
            return;
        const QUrl next = current->resolved(to);
        if (redirectAllowed(*current, next)) {
            *current = next;
            // Under the user-verified policy the reply waits for this signal before it follows the
            // redirect. The current hop is moved on first, so that the next redirect is judged
            // against this one.
            emit reply->redirectAllowed();
        } else {
            abortWith(tr("The reference library could not be downloaded: the server sent it on to an address "
                         "that is not secure."));
        }
    });
    // A declared length past the cap stops the download before its body arrives.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this, reply = m_reply] {
        if (reply && reply == m_reply && m_abortMessage.isEmpty()
            && m_download->declaresTooMuch(*reply))
            abortWith(tooLargeMessage());
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &ReferenceDownloader::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &ReferenceDownloader::replyFinished);

    m_sheet = new QProgressDialog(tr("Downloading the reference library…"), tr("Cancel"), 0, 0, window);
    m_sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_sheet->setMinimumDuration(0);
    // The sheet has to outlast a full bar, because the expansion follows the download. With Qt's
    // defaults it would reset and hide at its maximum; finish() closes it instead.
    m_sheet->setAutoClose(false);
    m_sheet->setAutoReset(false);
    connect(m_sheet, &QProgressDialog::canceled, this, &ReferenceDownloader::cancel);
    connect(m_reply, &QNetworkReply::downloadProgress, m_sheet, [sheet = m_sheet](qint64 done, qint64 total) {
        if (!sheet)
            return;
        // Until a total is known, the 0 to 0 range shows a busy bar. After that the share is
        // scaled to 1000, since byte counts may not fit the bar's int: 5 MB of 20 MB sets 250.
        if (total > 0) {
            sheet->setMaximum(1000);
            sheet->setValue(int(1000 * double(done) / double(total)));
        }
    });
    m_sheet->open();

    m_receivedAtWindowStart = 0;
    m_deadline->start(std::max(0, m_timing.deadlineMs));
    // At least 1 ms, because a zero interval would fire on each pass of the event loop.
    m_rateCheck->start(std::max(1, m_timing.rateWindowMs));
}

void ReferenceDownloader::checkRate()
{
    if (!m_reply || !m_reply->isRunning())
        return;
    const qint64 received = m_download->received();
    // Compares the bytes of this window alone. With a minimum of 10,000 and 50,000 received at its
    // start, 58,000 now aborts, while 60,000 passes and becomes the next start. Time spent
    // connecting and following redirects counts too.
    if (received - m_receivedAtWindowStart < m_timing.minBytesPerWindow) {
        abortWith(tr("The reference library could not be downloaded: the server sends too slowly."));
        return;
    }
    m_receivedAtWindowStart = received;
}

void ReferenceDownloader::stopWatching()
{
    m_deadline->stop();
    m_rateCheck->stop();
}

// During the transfer, aborting the reply leads to finish() through replyFinished(). During the
// expansion there is no reply left, so finish() is called here.
void ReferenceDownloader::cancel()
{
    if (m_reply && m_reply->isRunning()) {
        abortWith(tr("The download of the reference library was cancelled."));
    } else if (m_expansion.isRunning()) {
        m_expansion.cancel();
        finish(false, tr("The download of the reference library was cancelled."));
    }
}

void ReferenceDownloader::abortWith(const QString& message)
{
    // Set before the abort, which runs replyFinished() before it returns. By then m_reply is null,
    // so callers must return without using it.
    m_abortMessage = message;
    m_reply->abort(); // emits finished
}

void ReferenceDownloader::readAvailable()
{
    if (!m_reply || !m_abortMessage.isEmpty())
        return;
    switch (m_download->store(*m_reply, *m_file)) {
    case CappedDownload::Outcome::Stored:
        return;
    // Reached when the body outgrows the cap although its headers did not declare too much.
    case CappedDownload::Outcome::TooLarge:
        abortWith(tooLargeMessage());
        return;
    case CappedDownload::Outcome::NotStored:
        abortWith(tr("The reference library could not be downloaded: the archive could not be stored."));
        return;
    }
}

QString ReferenceDownloader::tooLargeMessage() const
{
    return tr("The reference library could not be downloaded: the archive is larger than %1.")
        .arg(QLocale().formattedDataSize(m_maxDownloadBytes));
}

void ReferenceDownloader::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Deleted later because this runs inside the reply's own signal. Clearing m_reply makes the
    // timers' handlers ignore the ended transfer and lets cancel() reach the expansion.
    reply->deleteLater();
    m_reply = nullptr;
    stopWatching();
    // Comes first because the aborted reply's own error would hide the reason kept here.
    if (!m_abortMessage.isEmpty()) {
        finish(false, m_abortMessage);
        return;
    }
    readAvailable();
    if (!m_abortMessage.isEmpty()) {
        finish(false, m_abortMessage);
        return;
    }
    // A redirect may not lead to a place the address itself could not name.
    if (!checkedUrl(reply->url().toString())) {
        finish(false, tr("The reference library could not be downloaded: the server sent it from an "
                         "address that is not secure."));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came, as when the connection fails, so only the network error
    // can explain it. A 404 also sets an error but is reported below by its status.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        finish(false, tr("The reference library could not be downloaded: %1").arg(reply->errorString()));
        return;
    }
    if (status != 200) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        finish(false, tr("The reference library could not be downloaded: the server answered %1 %2.")
                          .arg(status)
                          .arg(reason)
                          .trimmed());
        return;
    }
    bool hasLength = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    // With status 200, an error means the transfer broke off midway. A declared length of 1000
    // with 900 bytes received fails too; without a declared length the count is not compared.
    if (reply->error() != QNetworkReply::NoError
        || (hasLength && declared != m_download->received())) {
        finish(false, tr("The reference library could not be downloaded: the connection ended before the "
                         "archive was complete."));
        return;
    }
    // The job opens the archive by its name, so bytes still buffered here must reach the file
    // first.
    if (!m_file->flush()) {
        finish(false, tr("The reference library could not be downloaded: the archive could not be stored."));
        return;
    }

    std::shared_ptr<QTemporaryFile> keep = m_file; // the file lives until the job is done
    m_expansion.start<referencearchive::Result>(
        [zipPath = m_file->fileName(), libraryFolder = m_library.libraryFolder(), limits = m_limits, keep](
            const DocumentJobs::CancelFlag& cancel) {
            return referencearchive::expandIntoLibrary(zipPath, libraryFolder, limits, &cancel);
        },
        [this](const referencearchive::Result& result) { expansionDone(result); });
}

void ReferenceDownloader::expansionDone(const referencearchive::Result& result)
{
    if (!result.ok) {
        qWarning().noquote() << "Extraction of ZIP archive failed with error:" + result.error;
        finish(false, result.error);
        return;
    }
    finish(true, {});
}

void ReferenceDownloader::finish(bool ok, const QString& message)
{
    m_running = false;
    stopWatching();
    // Gives up only this object's share. A job still expanding holds its own, and the temporary
    // file is removed with the last one.
    m_file.reset();
    if (m_sheet) {
        // Closing a progress dialog emits canceled, which would call cancel() from within
        // finish().
        m_sheet->disconnect(this);
        m_sheet->close();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (!ok && m_presentsMessages) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Reference library"), message, QMessageBox::Ok,
                                    m_window ? m_window->window() : nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    }
    // Emitted last, with the running state already cleared, so a receiver may call start() again.
    // The message box does not block and may still be open.
    emit finished(ok, message);
}
