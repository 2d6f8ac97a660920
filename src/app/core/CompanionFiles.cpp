#include "app/core/CompanionFiles.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"
#include "sound/DefaultsKey.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <utility>

namespace {

// Compared as the calls' own encoding: another program's spelling of the same calls is no
// difference, and calls that would not read back (no bytes) always differ.
bool encodedCallsDiffer(
    const std::optional<std::vector<CallMeasurements>>& calls, const QByteArray& savedDigest)
{
    const QByteArray current = callsfile::encode(calls.value_or(std::vector<CallMeasurements>()));
    return current.isEmpty() || owncallsfilewrites::digest(current) != savedDigest;
}

} // namespace

CompanionFiles::CompanionFiles(QObject* parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_checkPool.setMaxThreadCount(1);
}

CompanionFiles::~CompanionFiles()
{
    // A read still to start is not begun, and a read's result reaches nobody.
    m_readCancelled->store(true);
    // A save the user asked for is completed, but nobody is left to hear how it went.
    m_pendingFinished = nullptr;
    closeAll();
}

void CompanionFiles::setSoundPath(const QString& path)
{
    if (path == m_soundPath)
        return;
    const bool hadPath = !m_soundPath.isEmpty();
    m_soundPath = path;
    ++m_callsReadGeneration;
    if (!hadPath)
        return;
    closeAll();
    m_knownCallsFileSize = -1;
    m_knownCallsFile.clear();
    setSavedCalls(std::nullopt, std::nullopt);
    m_unreadableCallsFile.reset();
    m_leftOutCalls.reset();
}

QZFilePresenter* CompanionFiles::ensureCallsPresenter(bool replace)
{
    if (m_qzCallsPresenter && !replace)
        return m_qzCallsPresenter;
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
    // Our own write may be what changed it: its bytes are known once it has ended.
    finishWritingCalls();
    const QString path = *m_qzCallsPresenter->tFileURL();
    // The file is digested on the pool, a block at a time: a long night's calls file takes
    // seconds to hash. Only the check of the last change counts.
    const uint64_t check = ++m_fileCheckGeneration;
    using Found = std::optional<std::pair<qint64, QByteArray>>;
    QFuture<Found> future = QtConcurrent::run(&m_checkPool, [path]() -> Found {
        QFile file(path);
        QString reason;
        if (!callsfile::openForReading(file, &reason)) {
            const QFileInfo info(path);
            if (!info.exists() || (info.isFile() && info.size() <= callsfile::kMostFileBytes))
                return std::nullopt; // removed: the calls in memory stay
            // Something no calls file can be is never digested: it is a change, and its read
            // says why it is refused.
            return std::make_pair(
                info.size(), QByteArrayLiteral("no calls file: ") + reason.toUtf8());
        }
        const qint64 size = file.size();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return std::nullopt;
        return std::make_pair(size, hash.result());
    });
    auto* watcher = new QFutureWatcher<Found>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, check]() {
        watcher->deleteLater();
        const Found found = watcher->result();
        if (check != m_fileCheckGeneration || !found)
            return;
        // The document's own save changes the file too; only a change made elsewhere is read.
        if (found->first == m_knownCallsFileSize && found->second == m_knownCallsFile)
            return;
        emit callsFileChangedElsewhere(
            owncallsfilewrites::wroteLast(path, found->first, found->second));
    });
    watcher->setFuture(future);
}

QString CompanionFiles::callsFilePath() const
{
    return CompanionFilePresenter::companionPath(
        m_soundPath, QLatin1String(callsfile::kExtension));
}

bool CompanionFiles::callsFileExists() const
{
    return !m_soundPath.isEmpty() && QFileInfo::exists(callsFilePath());
}

std::optional<std::vector<CallMeasurements>> CompanionFiles::readCalls(
    QString* error, QString* warning, QString* warningDetail, std::optional<int64_t> soundSamples)
{
    finishWritingCalls();
    ++m_callsReadGeneration;
    if (!callsFileExists())
        return std::nullopt;
    return takeReadCalls(readCallsAt(callsFilePath(), soundSamples), error, warning, warningDetail);
}

void CompanionFiles::noteReadCallsInstalled(uint64_t generation)
{
    m_savedGeneration = generation;
    emit callsDifferenceAnswered();
}

void CompanionFiles::setSavedCalls(
    std::optional<QByteArray> digest, std::optional<uint64_t> generation)
{
    m_savedCalls = std::move(digest);
    m_savedGeneration = generation;
    ++m_savedVersion;
    m_compared.reset();
}

void CompanionFiles::noteWrittenCalls(const QByteArray& bytes, uint64_t generation)
{
    // A read of the file begun before this write would install what it replaced.
    ++m_callsReadGeneration;
    // Our own write is no change by another program, and the calls now match the file.
    m_knownCallsFileSize = bytes.size();
    m_knownCallsFile = owncallsfilewrites::digest(bytes);
    setSavedCalls(m_knownCallsFile, generation);
    m_unreadableCallsFile.reset();
    m_leftOutCalls.reset();
}

bool CompanionFiles::writeCalls(const std::vector<CallMeasurements>& calls, uint64_t generation,
    QString* error, QString* staleTable)
{
    // A started write ends first, so that the newer calls are the ones left in the file.
    finishWritingCalls();
    auto fail = [this, error](const QString& detail) {
        qWarning().noquote() << "Calls file not written:" << detail;
        if (error)
            *error = callsfile::writeFailureText(callsFilePath(), detail);
        return false;
    };
    if (m_soundPath.isEmpty())
        return fail(tr("The sound has no file."));
    QZFilePresenter* presenter = ensureCallsPresenter(false);
    if (!presenter->tFileURL())
        return fail(tr("There is no place for it beside the sound."));
    // Empty bytes: the calls would not read back; the old file and what we know of it stay.
    QString detail;
    const QByteArray bytes = callsfile::encode(calls, &detail);
    if (!bytes.isEmpty())
        owncallsfilewrites::note(*presenter->tFileURL(), bytes);
    if (bytes.isEmpty() || !atomicfile::write(*presenter->tFileURL(), bytes, &detail))
        return fail(detail);
    noteWrittenCalls(bytes, generation);
    QString tableError;
    if (!callsfile::keepTableBesideInStep(
            *presenter->tFileURL(), m_soundPath, calls, tableDecimalSeparator(), &tableError)) {
        qWarning().noquote() << tableError;
        if (staleTable)
            *staleTable = staleTableText(*presenter->tFileURL(), tableError);
    }
    return true;
}

bool CompanionFiles::startWritingCalls(std::vector<CallMeasurements> calls, uint64_t generation,
    CallsWritten finished, QString* error)
{
    finishWritingCalls();
    if (m_soundPath.isEmpty()) {
        if (error)
            *error = callsfile::writeFailureText(callsFilePath(), tr("The sound has no file."));
        return false;
    }
    QZFilePresenter* presenter = ensureCallsPresenter(false);
    if (!presenter->tFileURL()) {
        if (error)
            *error = callsfile::writeFailureText(
                callsFilePath(), tr("There is no place for it beside the sound."));
        return false;
    }
    m_pendingPath = *presenter->tFileURL();
    m_pendingFinished = std::move(finished);
    m_pendingGeneration = generation;
    m_pendingWrite = QtConcurrent::run(&m_pool,
        [path = m_pendingPath, soundPath = m_soundPath, separator = tableDecimalSeparator(),
            calls = std::move(calls)]() {
            WrittenCalls result;
            result.bytes = callsfile::encode(calls, &result.reason);
            if (!result.bytes.isEmpty())
                owncallsfilewrites::note(path, result.bytes);
            result.written
                = !result.bytes.isEmpty() && atomicfile::write(path, result.bytes, &result.reason);
            if (result.written)
                callsfile::keepTableBesideInStep(
                    path, soundPath, calls, separator, &result.tableError);
            return result;
        });
    // A watcher rather than a continuation: waiting for the future stays safe while one is set.
    auto* watcher = new QFutureWatcher<WrittenCalls>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
        watcher->deleteLater();
        takeWrittenCalls();
    });
    watcher->setFuture(m_pendingWrite);
    return true;
}

void CompanionFiles::takeWrittenCalls()
{
    if (!m_pendingWrite.isValid() || !m_pendingWrite.isFinished())
        return;
    const WrittenCalls result = m_pendingWrite.result();
    m_pendingWrite = {};
    CallsWritten finished = std::exchange(m_pendingFinished, nullptr);
    QString message;
    if (result.written) {
        noteWrittenCalls(result.bytes, m_pendingGeneration);
        if (!result.tableError.isEmpty()) {
            qWarning().noquote() << result.tableError;
            message = staleTableText(m_pendingPath, result.tableError);
        }
    } else {
        qWarning().noquote() << "Calls file not written:" << m_pendingPath << result.reason;
        message = callsfile::writeFailureText(m_pendingPath, result.reason);
    }
    if (finished)
        finished(result.written, message);
    emit callsDifferenceAnswered();
}

void CompanionFiles::finishWritingCalls()
{
    if (!m_pendingWrite.isValid())
        return;
    m_pendingWrite.waitForFinished();
    takeWrittenCalls();
}

bool CompanionFiles::callsDifferFromFile(
    const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation)
{
    finishWritingCalls();
    if (const std::optional<bool> known = knownCallsDifference(calls, generation))
        return *known;
    const bool differs = encodedCallsDiffer(calls, *m_savedCalls);
    m_compared = Comparison {generation, m_savedVersion, differs};
    return differs;
}

std::optional<bool> CompanionFiles::knownCallsDifference(
    const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation) const
{
    // The file is about to hold other bytes.
    if (isWritingCalls())
        return std::nullopt;
    if (!m_savedCalls)
        return calls && !calls->empty();
    if (m_savedGeneration == generation)
        return false;
    if (m_compared && m_compared->generation == generation
        && m_compared->savedVersion == m_savedVersion)
        return m_compared->differs;
    return std::nullopt;
}

void CompanionFiles::compareCallsInBackground(
    const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation)
{
    if (isWritingCalls() || knownCallsDifference(calls, generation))
        return;
    if (isComparingCalls() && m_comparing.generation == generation
        && m_comparing.savedVersion == m_savedVersion)
        return;
    m_comparing = Comparison {generation, m_savedVersion, false};
    // The calls' values are shared, not copied; the job reads them as they are now. An older
    // comparison still running is left to end; its answer is dropped.
    m_pendingComparison = QtConcurrent::run(
        &m_pool, [calls, saved = *m_savedCalls, asked = m_comparing]() {
            Comparison answer = asked;
            answer.differs = encodedCallsDiffer(calls, saved);
            return answer;
        });
    auto* watcher = new QFutureWatcher<Comparison>(this);
    m_comparisonWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
        watcher->deleteLater();
        if (watcher == m_comparisonWatcher)
            takeComparison();
    });
    watcher->setFuture(m_pendingComparison);
}

void CompanionFiles::takeComparison()
{
    const Comparison answer = m_pendingComparison.result();
    m_pendingComparison = {};
    // Bytes read or written meanwhile make the answer stale; whoever waits asks again.
    if (answer.savedVersion == m_savedVersion)
        m_compared = answer;
    emit callsDifferenceAnswered();
}

QString CompanionFiles::tableDecimalSeparator()
{
    return measurementtable::decimalSeparatorForSetting(
        int(SettingsStore::standard()
                .intValue(QLatin1String(SettingsKey::DecimalSeparatorForExport))
                .value_or(0)));
}

bool CompanionFiles::writeMeasurementTable(const std::vector<CallMeasurements>& calls,
    bool ardilon2, const QString& separator, QString* error)
{
    if (m_soundPath.isEmpty())
        return false;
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
    QString reason;
    if (measurementtable::writeMeasurementTable(
            calls, ardilon2, *presenter->tFileURL(), m_soundPath, separator, &reason))
        return true;
    if (error)
        *error = measurementtable::writeFailureText(*presenter->tFileURL(), reason);
    return false;
}

QString CompanionFiles::staleTableText(const QString& callsPath, const QString& tableError)
{
    return tableError + QLatin1Char(' ')
        + tr("It still holds the values of the calls before and no longer matches the calls file "
             "“%1”.")
              .arg(QFileInfo(callsPath).fileName());
}

void CompanionFiles::closeAll()
{
    finishWritingCalls();
    ++m_fileCheckGeneration; // a check of the file left behind answers nothing
    delete m_qzCallsPresenter.data();
    delete m_qzCSVPresenter.data();
    delete m_ardilon2Presenter.data();
}

// --- Reading the calls file in the background ---------------------------------------------------

CompanionFiles::CallsRead CompanionFiles::readCallsAt(
    const QString& path, std::optional<int64_t> soundSamples)
{
    CallsRead read;
    read.path = path;
    // Looked at as a file first: a folder, a named pipe or a file the reader would refuse is
    // refused before a byte of it is read, and never waited for.
    QFile file(path);
    if (!callsfile::openForReading(file, &read.reason))
        return read;
    std::optional<callsfile::Contents> contents;
    {
        // Only the digest of the bytes is kept: the file may be hundreds of megabytes.
        const QByteArray bytes = file.readAll();
        read.fileSize = bytes.size();
        read.fileDigest = owncallsfilewrites::digest(bytes);
        contents = callsfile::decode(bytes, nullptr, &read.reason, soundSamples);
    }
    if (!contents)
        return read;
    if (contents->skippedEntries > 0) {
        read.leftOut
            = LeftOutCalls {contents->skippedEntries, callsfile::skippedCallsDetail(*contents)};
        read.leftOutText = callsfile::skippedCallsText(path, contents->skippedEntries);
    }
    std::vector<CallMeasurements> calls = std::move(contents->calls);
    CallCSVExporter().computeParameters(calls, false);
    // Compared in memory, as the calls' own encoding: another program's spelling of the same
    // calls is no difference.
    read.encodedDigest = owncallsfilewrites::digest(callsfile::encode(calls));
    read.calls = std::move(calls);
    return read;
}

std::optional<std::vector<CallMeasurements>> CompanionFiles::takeReadCalls(
    CallsRead read, QString* error, QString* warning, QString* warningDetail)
{
    if (!read.calls) {
        qWarning().noquote() << "Calls file not read:" << read.path << read.reason;
        m_unreadableCallsFile = read.reason;
        if (error)
            *error = callsfile::readFailureText(read.path, read.reason);
        return std::nullopt;
    }
    m_unreadableCallsFile.reset();
    m_leftOutCalls = read.leftOut;
    if (m_leftOutCalls) {
        if (warning)
            *warning = read.leftOutText;
        if (warningDetail)
            *warningDetail = m_leftOutCalls->detail;
    }
    m_knownCallsFileSize = read.fileSize;
    m_knownCallsFile = std::move(read.fileDigest);
    // Their generation is known once the document has installed them.
    setSavedCalls(std::move(read.encodedDigest), std::nullopt);
    return std::move(read.calls);
}

bool CompanionFiles::callsFileIsLarge() const
{
    // A file refused as it stands is refused at once, without a sheet.
    return callsFileExists() && QFileInfo(callsFilePath()).size() >= m_backgroundReadMinimumBytes
        && callsfile::refusalBeforeReading(callsFilePath()).isEmpty();
}

uint64_t CompanionFiles::startReadingCalls(CallsReadFinished finished,
    std::function<void(const CallsRead& read)> alsoThere, std::optional<int64_t> soundSamples)
{
    const uint64_t generation = ++m_callsReadGeneration;
    // On the calls file's own thread: a write started before it has ended when the read begins.
    const QString path = callsFilePath();
    auto cancelled = m_readCancelled;
    QPointer<CompanionFiles> self(this);
    auto task = [self, path, soundSamples, generation, cancelled, finished = std::move(finished),
                    alsoThere = std::move(alsoThere)]() mutable {
        if (cancelled->load())
            return;
        auto read = std::make_shared<CallsRead>(readCallsAt(path, soundSamples));
        if (alsoThere && read->calls && !cancelled->load())
            alsoThere(*read);
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, read, finished = std::move(finished)]() {
                if (!self)
                    return;
                // Another read, a write or another sound path came since: this one is stale.
                if (self->m_callsReadGeneration != generation)
                    finished(std::nullopt);
                else
                    finished(std::move(*read));
            },
            Qt::QueuedConnection);
    };
    m_pool.start(std::move(task));
    return generation;
}
