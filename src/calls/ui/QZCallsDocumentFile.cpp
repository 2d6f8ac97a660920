// The calls document's file on disk: writing it, and hearing when another window of this program
// or another program changed it. Without changes here the file is read again; with them the user
// is asked first, and a save asks before it replaces a file newer than what this document read.
// While a read runs whose calls are installed when it ends, saves and edits are refused with a
// word, and Close waits for it.

#include "calls/CallsDisposal.h"
#include "calls/CallsFile.h"
#include "calls/ui/QZCallsDocument.h"
#include "calls/ui/ReplaceCallsFilePrompt.h"
#include "sound/AtomicFile.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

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
    const bool ownFile = QFileInfo(path) == QFileInfo(filePath());
    const QString name = QFileInfo(path).fileName();
    // Entries of the file that could not be read would be lost with it.
    if (ownFile && m_leftOutCalls > 0
        && !replacecallsfile::askOverLeftOutCalls(
            window(), name, m_leftOutCalls, m_leftOutDetail)) {
        if (error)
            error->clear(); // the user's own choice needs no message
        return false;
    }
    // Copied, encoded, compared with the file on disk right before it is replaced, written and
    // digested in the guard's job while the window keeps drawing; the table beside it follows
    // there. The calls are not changed meanwhile: edits wait for the save (refuseWhileReading).
    auto calls = std::make_shared<std::shared_ptr<const std::vector<CallMeasurements>>>();
    const std::vector<CallMeasurements>* live = &callMeasures();
    const auto encode = [calls, live](QString* reason) {
        if (!*calls)
            *calls = std::make_shared<const std::vector<CallMeasurements>>(*live);
        return callsfile::encode(**calls, reason);
    };
    const auto table = [calls, path, separator = tableDecimalSeparator()]() {
        QString tableError;
        callsfile::keepTableBesideInStep(path, path, **calls, separator, &tableError);
        return tableError;
    };
    m_writingFile = true;
    const auto writingEnds = qScopeGuard([this] { m_writingFile = false; });
    // Another file chosen in Save As was agreed to be replaced in the dialog.
    const auto compare = ownFile ? CallsFileGuard::Compare::WithKnown : CallsFileGuard::Compare::No;
    std::optional<CallsFileGuard::Version> replacing;
    QPointer<QZCallsDocument> self(this);
    for (;;) {
        const CallsFileGuard::Written written
            = m_guard->write(path, encode, table, compare, replacing);
        if (!self)
            return false;
        using Outcome = CallsFileGuard::Written::Outcome;
        if (written.outcome == Outcome::Written) {
            // The change the watch tells of next is this write.
            if (path != m_guard->path()) {
                m_guard->setPath(path);
                m_guard->noteTaken(written.version);
            }
            m_leftOutCalls = 0;
            m_leftOutDetail.clear();
            // The calls replaced are freed on the pool: tens of thousands take a while.
            CallsDisposal::shared().dispose(std::exchange(m_savedCalls, *calls));
            // A measurement table beside the file follows the calls' new order and number.
            presentError(written.afterError);
            return true;
        }
        if (written.outcome == Outcome::Failed) {
            qWarning().noquote() << "Calls file:" << path << written.reason;
            if (error)
                *error = callsfile::writeErrorText()
                    + (written.reason.isEmpty() ? QString()
                                                : QStringLiteral("\n") + written.reason);
            return false;
        }
        // The file on disk is not what this window read or wrote last.
        if (!replacecallsfile::askToReplaceChangedFile(window(), name, written.changedHere)
            || !self) {
            if (error)
                error->clear();
            return false;
        }
        replacing = written.version;
    }
}

void QZCallsDocument::fileChangedOnDisk(bool changedHere, const CallsFileGuard::Version& found)
{
    if (isClosing() || filePath().isEmpty())
        return;
    // A read, a save or a question under way: the file is looked at again once it has ended.
    if (isWorking() || m_askingToClose) {
        m_lookAgainAtFile = true;
        return;
    }
    if (!isEdited()) {
        readAgain(true);
        return;
    }
    // Asked about once the file reads: a file another program still writes in pieces is looked
    // at again once it has stood still. A newer change stops the look; it is told anew.
    connect(m_guard.get(), &CallsFileGuard::lookingAgain, m_settling.get(), &SettlingFile::dropLook,
        Qt::UniqueConnection);
    QPointer<QZCallsDocument> self(this);
    m_settling->lookBeforeTelling(
        filePath(),
        [self, changedHere, found] {
            if (self)
                self->askAboutChangedFile(changedHere, found);
        },
        [self] {
            if (self)
                self->m_guard->changeSeen();
        });
}

void QZCallsDocument::askAboutChangedFile(bool changedHere, const CallsFileGuard::Version& found)
{
    if (isClosing() || filePath().isEmpty())
        return;
    if (isWorking() || m_askingToClose) {
        m_lookAgainAtFile = true;
        return;
    }
    // Changed again while it was looked at (by a save here, perhaps): that version is the one to
    // look at.
    if (!CallsFileGuard::statOf(filePath()).sameStat(found)) {
        m_guard->changeSeen();
        return;
    }
    if (!isEdited()) {
        readAgain(true);
        return;
    }
    // Calls changed here and not saved are not replaced without asking; a change seen meanwhile
    // is looked at once the question has ended.
    m_askingAboutChangedFile = true;
    m_guard->setAsking(true);
    noteWorking();
    QPointer<QZCallsDocument> self(this);
    const bool read = replacecallsfile::askToReadChangedFile(window(), displayName(), changedHere);
    if (!self)
        return;
    m_askingAboutChangedFile = false;
    if (read && !isClosing())
        readAgain(true);
    else
        m_guard->decline(found); // a save over it asks first
    m_guard->setAsking(false);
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
    if (!isReadingCalls() && !m_writingFile)
        return false;
    QApplication::beep();
    showNotice(true, tr("Sonvexa"), notDone,
        m_writingFile
            ? tr("The calls of “%1” are being saved to its file. Try again once the save has "
                 "ended.")
                  .arg(displayName())
            : tr("The calls of “%1” are being read from its file. Try again once the read has "
                 "ended.")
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
    // One question at a time: a change of the file seen while the user answers this one is
    // looked at once it has ended (and the document is still open).
    m_askingToClose = true;
    m_guard->setAsking(true);
    QPointer<QZCallsDocument> self(this);
    const bool mayClose = DocumentBase::shouldClose();
    if (!self)
        return mayClose;
    m_askingToClose = false;
    m_guard->setAsking(false);
    if (std::exchange(m_lookAgainAtFile, false) && !mayClose)
        m_guard->changeSeen();
    return mayClose;
}

void QZCallsDocument::workingChanged(bool working)
{
    if (working)
        return;
    if (std::exchange(m_lookAgainAtFile, false))
        QTimer::singleShot(0, this, [this] { m_guard->changeSeen(); });
    if (std::exchange(m_closeWaits, false))
        QTimer::singleShot(0, this, [this] {
            if (!isClosing() && shouldClose())
                close();
        });
}
