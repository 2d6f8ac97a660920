// The calls document's file on disk: writing it, and hearing when another window of this program
// or another program changed it. Without changes here the file is read again; with them the user
// is asked first, and a save asks before it replaces a file newer than what this document read.
// While a read runs whose calls are installed when it ends, saves and edits are refused with a
// word, and Close waits for it.

#include "calls/CallsFile.h"
#include "calls/OwnCallsFileWrites.h"
#include "calls/ui/QZCallsDocument.h"
#include "calls/ui/ReplaceCallsFilePrompt.h"
#include "sound/AtomicFile.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

QByteArray QZCallsDocument::fileDigest(const QString& path, qint64* size)
{
    QFile file(path);
    QString reason;
    if (!callsfile::openForReading(file, &reason)) {
        // Something no calls file can be (a folder, a named pipe, a file past the bound) is never
        // digested: it differs from every version read. An unreadable file counts as gone.
        const QFileInfo info(path);
        if (!info.exists() || (info.isFile() && info.size() <= callsfile::kMostFileBytes))
            return {};
        if (size)
            *size = info.size();
        return QByteArrayLiteral("no calls file: ") + reason.toUtf8();
    }
    if (size)
        *size = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

bool QZCallsDocument::writeToFile(const QString& path, const QString&, QString* error)
{
    // The read under way installs the file's calls when it ends: what is here now is not what
    // the document will hold.
    if (isReadingCalls()) {
        if (error)
            *error = tr("The calls of “%1” were not saved: they are being read from its file.")
                         .arg(displayName());
        return false;
    }
    if (QFileInfo(path) == QFileInfo(filePath()) && !mayReplaceOwnFile()) {
        if (error)
            error->clear(); // the user's own choice needs no message
        return false;
    }
    // The bytes are noted as this program's before they are written, so that a window that
    // hears of the change finds them noted.
    QString detail;
    const QByteArray bytes = callsfile::encode(callMeasures(), &detail);
    if (!bytes.isEmpty())
        owncallsfilewrites::note(path, bytes);
    if (bytes.isEmpty() || !atomicfile::write(path, bytes, &detail)) {
        qWarning().noquote() << "Calls file:" << path << detail;
        if (error)
            *error = callsfile::writeErrorText()
                + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail);
        return false;
    }
    // The change the watch tells of next is this write.
    m_fileDigest = owncallsfilewrites::digest(bytes);
    m_digestNotRead.clear();
    m_leftOutCalls = 0;
    m_leftOutDetail.clear();
    m_savedCalls = callMeasures();
    // A measurement table beside the file follows the calls' new order and number.
    QString tableError;
    if (!callsfile::keepTableBesideInStep(
            path, path, m_savedCalls, tableDecimalSeparator(), &tableError))
        presentError(tableError);
    return true;
}

bool QZCallsDocument::mayReplaceOwnFile()
{
    const QString path = filePath();
    qint64 size = 0;
    const QByteArray digest = fileDigest(path, &size);
    if (digest.isEmpty())
        return true; // gone: nothing there to lose
    const QString name = QFileInfo(path).fileName();
    if (digest == m_fileDigest) {
        // Entries of the file that could not be read would be lost with it.
        return m_leftOutCalls <= 0
            || replacecallsfile::askOverLeftOutCalls(
                window(), name, m_leftOutCalls, m_leftOutDetail);
    }
    const bool changedHere = owncallsfilewrites::wroteLast(path, size, digest);
    const QString question = changedHere
        ? tr("The calls file “%1” was changed in another window since this window read it. Do "
             "you want to replace it with the calls of this document?")
        : tr("The calls file “%1” was changed by another program since this window read it. Do "
             "you want to replace it with the calls of this document?");
    return replacecallsfile::ask(
        window(), question.arg(name), tr("The file holds calls that this window does not show."));
}

void QZCallsDocument::fileChangedOnDisk()
{
    if (isClosing() || filePath().isEmpty())
        return;
    // A read, a save or a question under way: the file is looked at again once it has ended.
    if (isWorking()) {
        m_lookAgainAtFile = true;
        return;
    }
    qint64 size = 0;
    const QByteArray digest = fileDigest(filePath(), &size);
    // Removed: the calls here stay, and a save writes them again. Written by this document, or a
    // version the user was asked about: nothing to do.
    if (digest.isEmpty() || digest == m_fileDigest || digest == m_digestNotRead)
        return;
    if (!isEdited()) {
        revertToSaved();
        return;
    }
    // Calls changed here and not saved are not replaced without asking.
    const bool changedHere = owncallsfilewrites::wroteLast(filePath(), size, digest);
    m_askingAboutChangedFile = true;
    noteWorking();
    QPointer<QZCallsDocument> self(this);
    const bool read = replacecallsfile::askToReadChangedFile(window(), displayName(), changedHere);
    if (!self)
        return;
    m_askingAboutChangedFile = false;
    if (read && !isClosing())
        revertToSaved();
    else
        m_digestNotRead = digest; // a save over it asks first
    noteWorking();
}

bool QZCallsDocument::isReadingCalls() const
{
    return m_revertJob->isRunning();
}

bool QZCallsDocument::isWorking() const
{
    return DocumentBase::isWorking() || isReadingCalls() || m_askingAboutChangedFile;
}

bool QZCallsDocument::refuseWhileReading(const QString& notDone)
{
    if (!isReadingCalls())
        return false;
    QApplication::beep();
    showNotice(true, tr("Sonvexa"), notDone,
        tr("The calls of “%1” are being read from its file. Try again once the read has ended.")
            .arg(displayName()));
    return true;
}

bool QZCallsDocument::shouldClose()
{
    // The question is about the calls as the read or the answer leaves them.
    if (isReadingCalls() || m_askingAboutChangedFile) {
        m_closeWaits = true;
        return false;
    }
    return DocumentBase::shouldClose();
}

void QZCallsDocument::workingChanged(bool working)
{
    if (working)
        return;
    if (std::exchange(m_lookAgainAtFile, false))
        QTimer::singleShot(0, this, &QZCallsDocument::fileChangedOnDisk);
    if (std::exchange(m_closeWaits, false))
        QTimer::singleShot(0, this, [this] {
            if (!isClosing() && shouldClose())
                close();
        });
}
