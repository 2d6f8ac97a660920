/*
 * Reads, writes and watches the files beside a sound through presenters made on demand from its
 * path. Two snapshots carry the state: m_knownCallsFile, the raw bytes of the calls file, tells
 * the document's own save from another program's change, and m_savedCalls, the encoding of the
 * calls in memory, tells whether they have unsaved changes. A successful readCalls or writeCalls
 * sets both. The sound path has to be set first, because reading and writing fail while it is
 * empty.
 */
#include "app/CompanionFiles.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

CompanionFiles::~CompanionFiles()
{
    closeAll();
}

void CompanionFiles::setSoundPath(const QString& path)
{
    if (path == m_soundPath)
        return;
    // With no earlier path nothing can have been read or written, so there are no snapshots to
    // drop. A change from a path to an empty one does drop them.
    const bool hadPath = !m_soundPath.isEmpty();
    m_soundPath = path;
    if (!hadPath)
        return;
    closeAll();
    m_knownCallsFile.clear();
    m_savedCalls.reset();
}

QZFilePresenter* CompanionFiles::ensureCallsPresenter(bool replace)
{
    if (m_qzCallsPresenter && !replace)
        return m_qzCallsPresenter;
    // Deleting the old presenter also ends its connection, so a change is not reported twice.
    // Pointers to it handed out earlier become invalid.
    delete m_qzCallsPresenter.data();
    auto* presenter = new QZFilePresenter(this);
    presenter->setPFileURL(m_soundPath);
    presenter->setWatching(true);
    connect(presenter, &CompanionFilePresenter::presentedItemChanged, this,
        &CompanionFiles::presentedCallsFileChanged);
    m_qzCallsPresenter = presenter;
    return presenter;
}

void CompanionFiles::presentedCallsFileChanged()
{
    if (!m_qzCallsPresenter || !m_qzCallsPresenter->tFileURL())
        return;
    // The snapshot is not updated here: until readCalls or writeCalls succeeds, each further
    // notice with differing bytes is reported again.
    QFile file(*m_qzCallsPresenter->tFileURL());
    if (!file.open(QIODevice::ReadOnly))
        return; // removed: the calls in memory stay
    // The document's own save changes the file too; only another program's change is read.
    if (file.readAll() == m_knownCallsFile)
        return;
    emit callsFileChangedElsewhere();
}

bool CompanionFiles::callsFileExists() const
{
    return !m_soundPath.isEmpty()
        && QFileInfo::exists(CompanionFilePresenter::companionPath(
            m_soundPath, QLatin1String(callsfile::kExtension)));
}

std::optional<std::vector<CallMeasurements>> CompanionFiles::readCalls()
{
    if (!callsFileExists())
        return std::nullopt;
    QFile file(
        CompanionFilePresenter::companionPath(m_soundPath, QLatin1String(callsfile::kExtension)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::optional<callsfile::Contents> contents = callsfile::decode(bytes);
    if (!contents)
        return std::nullopt;
    // Set only after decoding succeeded; an unreadable file leaves both snapshots as they were.
    m_knownCallsFile = bytes;
    std::vector<CallMeasurements> calls = std::move(contents->calls);
    // Must come before the encoding below, since the snapshot has to describe the calls exactly as
    // the caller receives them.
    CallCSVExporter().computeParameters(calls, false);
    // Compared in memory, as the calls' own encoding: another program's spelling of the same
    // calls is no difference.
    m_savedCalls = callsfile::encode(calls);
    return calls;
}

bool CompanionFiles::writeCalls(const std::vector<CallMeasurements>& calls, QString* error)
{
    // The detail goes to the log only; the caller gets the general message.
    auto fail = [error](const QString& detail) {
        qWarning().noquote() << "Calls file not written:" << detail;
        if (error)
            *error = callsfile::writeErrorText();
        return false;
    };
    if (m_soundPath.isEmpty())
        return fail(QStringLiteral("the sound has no file"));
    // A first save also starts the watch on the calls file; later saves reuse the presenter.
    QZFilePresenter* presenter = ensureCallsPresenter(false);
    if (!presenter->tFileURL())
        return fail(QStringLiteral("no calls file beside ") + m_soundPath);
    // Empty bytes: the calls would not read back; the old file and what we know of it stay.
    QString detail;
    const QByteArray bytes = callsfile::encode(calls, &detail);
    if (bytes.isEmpty() || !atomicfile::write(*presenter->tFileURL(), bytes, &detail))
        return fail(detail);
    // Our own write is no change by another program, and the calls now match the file.
    m_knownCallsFile = bytes;
    m_savedCalls = bytes;
    return true;
}

bool CompanionFiles::callsDifferFromFile(
    const std::optional<std::vector<CallMeasurements>>& calls) const
{
    // No list and an empty list count as the same. If two calls were read and both are deleted,
    // the empty list's encoding is compared with that of the two, so the deletion counts as a
    // change.
    const bool none = !calls || calls->empty();
    if (!m_savedCalls)
        return !none;
    const QByteArray current = callsfile::encode(none ? std::vector<CallMeasurements>() : *calls);
    // A failed encoding counts as a difference even when the snapshot is empty too.
    return current.isEmpty() || current != *m_savedCalls;
}

bool CompanionFiles::writeMeasurementTable(
    const std::vector<CallMeasurements>& calls, bool ardilon2, const QString& separator)
{
    if (m_soundPath.isEmpty())
        return false;
    // Table presenters are made only while a path is set, and setSoundPath drops them when it
    // changes, so a reused one still belongs to the current sound.
    CompanionFilePresenter* presenter = nullptr;
    if (ardilon2) {
        if (!m_ardilon2Presenter) {
            m_ardilon2Presenter = new Ardilon2Presenter(this);
            m_ardilon2Presenter->setPFileURL(m_soundPath);
        }
        presenter = m_ardilon2Presenter;
    } else {
        if (!m_qzCSVPresenter) {
            m_qzCSVPresenter = new QZCSVPresenter(this);
            m_qzCSVPresenter->setPFileURL(m_soundPath);
        }
        presenter = m_qzCSVPresenter;
    }
    if (!presenter->tFileURL())
        return false;
    return measurementtable::writeMeasurementTable(
        calls, ardilon2, *presenter->tFileURL(), m_soundPath, separator);
}

void CompanionFiles::closeAll()
{
    // Each QPointer turns null with its presenter, so repeated calls do no harm and the next use
    // makes a new one.
    delete m_qzCallsPresenter.data();
    delete m_qzCSVPresenter.data();
    delete m_ardilon2Presenter.data();
}
