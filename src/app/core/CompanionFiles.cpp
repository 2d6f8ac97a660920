#include "app/core/CompanionFiles.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "calls/OwnCallsFileWrites.h"
#include "framework/core/DocumentJobs.h"
#include "sound/AtomicFile.h"
#include "sound/DefaultsKey.h"
#include "sound/OutsideFile.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent>

#include <utility>

namespace {

// Compared as the calls' own encoding: another program's spelling of the same calls is no
// difference, and calls that would not read back (no bytes) always differ.
bool encodedCallsDiffer(
    const std::optional<std::vector<CallMeasurements>>& calls, const QByteArray& savedDigest)
{
    static const std::vector<CallMeasurements> none;
    const QByteArray current = callsfile::encode(calls ? *calls : none);
    return current.isEmpty() || owncallsfilewrites::digest(current) != savedDigest;
}

} // namespace

CompanionFiles::CompanionFiles(QObject* parent)
    : QObject(parent)
    , m_guard(std::make_unique<CallsFileGuard>())
{
    connect(m_guard.get(), &CallsFileGuard::changedElsewhere, this,
        [this](bool changedHere, const CallsFileGuard::Version& found) {
            m_changedVersion = found;
            emit callsFileChangedElsewhere(changedHere);
        });
    // A look before a question about an older version stops: the newer one is told anew.
    connect(m_guard.get(), &CallsFileGuard::lookingAgain, &m_settling, &SettlingFile::dropLook);
}

CompanionFiles::~CompanionFiles()
{
    // A read still to start is not begun, and a read's result reaches nobody.
    m_readCancelled->store(true);
    // A save the user asked for is completed (the guard waits for it as it goes), but nobody is
    // left to hear how it went.
    delete m_qzCallsPresenter.data();
    delete m_qzCSVPresenter.data();
    delete m_ardilon2Presenter.data();
    m_guard.reset();
}

void CompanionFiles::setSoundPath(const QString& path)
{
    if (path == m_soundPath)
        return;
    const bool hadPath = !m_soundPath.isEmpty();
    const bool watched = m_qzCallsPresenter != nullptr;
    m_soundPath = path;
    ++m_callsReadGeneration;
    if (hadPath) {
        closeAll();
        setSavedCalls(std::nullopt, std::nullopt);
        m_unreadableCallsFile.reset();
        m_leftOutCalls.reset();
    }
    // What was known of the old calls file goes with it.
    m_guard->setPath(callsFilePath());
    m_settling.cancel();
    // Saved elsewhere, the sound's calls file of the new name is watched as the old one was.
    if (watched && !m_soundPath.isEmpty())
        ensureCallsPresenter(true);
}

void CompanionFiles::lookAgainWhenStill()
{
    // Looked at as a change the watch saw: a file read or written here since is no change.
    m_settling.waitUntilStill(callsFilePath(), [this] { m_guard->changeSeen(); });
}

void CompanionFiles::lookBeforeAsking(std::function<void()> ask)
{
    m_settling.lookBeforeTelling(
        callsFilePath(),
        [this, ask = std::move(ask), told = m_changedVersion]() {
            // Changed again while it was looked at (by a save here, perhaps): that version is
            // the one to look at.
            if (!CallsFileGuard::statOf(callsFilePath()).sameStat(told))
                m_guard->changeSeen();
            else
                ask();
        },
        [this] { m_guard->changeSeen(); });
}

QZFilePresenter* CompanionFiles::ensureCallsPresenter(bool replace)
{
    if (m_qzCallsPresenter && !replace)
        return m_qzCallsPresenter;
    delete m_qzCallsPresenter.data();
    auto* presenter = new QZFilePresenter(this);
    presenter->setPFileURL(m_soundPath);
    presenter->setWatching(true);
    connect(presenter, &CompanionFilePresenter::presentedItemChanged, m_guard.get(),
        &CallsFileGuard::changeSeen);
    m_qzCallsPresenter = presenter;
    return presenter;
}

QString CompanionFiles::callsFilePath() const
{
    return CompanionFilePresenter::companionPath(m_soundPath, QLatin1String(callsfile::kExtension));
}

bool CompanionFiles::callsFileExists() const
{
    return !m_soundPath.isEmpty() && QFileInfo::exists(callsFilePath());
}

bool CompanionFiles::callsFileWillBeThere() const
{
    return callsFileExists() || (!m_soundPath.isEmpty() && m_guard->isWritingTo(callsFilePath()));
}

std::optional<std::vector<CallMeasurements>> CompanionFiles::readCalls(QString* error,
    QString* warning, QString* warningDetail, std::optional<int64_t> soundSamples,
    const std::optional<EarlierSound>& earlier, bool* ofEarlierSound)
{
    if (ofEarlierSound)
        *ofEarlierSound = false;
    if (!turnUntilWritesEnd())
        return std::nullopt;
    ++m_callsReadGeneration;
    if (!callsFileExists())
        return std::nullopt;
    CallsRead read = readCallsAt(callsFilePath(), soundSamples, earlier);
    if (ofEarlierSound)
        *ofEarlierSound = read.ofEarlierSound;
    return takeReadCalls(std::move(read), error, warning, warningDetail);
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

void CompanionFiles::noteWrittenCalls(const QByteArray& digest, uint64_t generation, uint64_t write)
{
    // A read of the file begun before this write would install what it replaced; one begun
    // after it waited for it and read what it wrote.
    if (write > m_readAfterWrites)
        ++m_callsReadGeneration;
    // The calls now match the file (the guard knows the file's new version).
    setSavedCalls(digest, generation);
    m_unreadableCallsFile.reset();
    m_leftOutCalls.reset();
}

CompanionFiles::CallsWriteEnd CompanionFiles::writeCalls(SharedCalls calls, uint64_t generation,
    std::optional<CallsFileGuard::Version> replacing, const QString& path)
{
    std::optional<CallsWriteEnd> ended;
    QString error;
    // Its caller waits for it: the outcome is handed over as soon as the write ends, never held
    // for a question asked lower on the stack, which could not end before this wait does.
    if (!beginWritingCalls(
            std::move(calls), generation, [&ended](const CallsWriteEnd& e) { ended = e; }, &error,
            replacing, true, path)) {
        CallsWriteEnd end;
        end.message = error;
        return end;
    }
    return ended.value_or(CallsWriteEnd {});
}

bool CompanionFiles::startWritingCalls(SharedCalls calls, uint64_t generation,
    CallsWritten finished, QString* error, std::optional<CallsFileGuard::Version> replacing,
    const QString& path)
{
    return beginWritingCalls(
        std::move(calls), generation, std::move(finished), error, replacing, false, path);
}

bool CompanionFiles::beginWritingCalls(SharedCalls calls, uint64_t generation,
    CallsWritten finished, QString* error, std::optional<CallsFileGuard::Version> replacing,
    bool wait, const QString& at)
{
    const auto fail = [this, error](const QString& detail) {
        qWarning().noquote() << "Calls file not written:" << detail;
        if (error)
            *error = callsfile::writeFailureText(callsFilePath(), detail);
        return false;
    };
    if (m_soundPath.isEmpty())
        return fail(tr("The sound has no file."));
    QZFilePresenter* presenter = ensureCallsPresenter(false);
    if (at.isEmpty() && !presenter->tFileURL())
        return fail(tr("There is no place for it beside the sound."));
    const QString path = at.isEmpty() ? *presenter->tFileURL() : at;
    // Whether this document had read or written a version of the file when the save was asked.
    const std::optional<CallsFileGuard::Version> knownAtStart = m_guard->known();
    const bool neverReadAtStart = !knownAtStart || !knownAtStart->exists;
    const uint64_t write = ++m_writesBegun;
    m_writesPending.insert(write);
    // Encoded, compared with the file on disk and written in the guard's job, from the calls as
    // they are now (the version is shared, not copied); the table beside follows them there.
    SharedCalls shared = calls ? std::move(calls) : sharedcalls::make(std::nullopt);
    auto digest = std::make_shared<QByteArray>();
    QPointer<CompanionFiles> self(this);
    CallsFileGuard::Encode encode = [shared, digest](QString* reason) {
        QByteArray bytes = callsfile::encode(sharedcalls::list(shared), reason);
        if (!bytes.isEmpty())
            *digest = owncallsfilewrites::digest(bytes);
        return bytes;
    };
    CallsFileGuard::After after
        = [shared, path, soundPath = m_soundPath, separator = tableDecimalSeparator()]() {
              QString tableError;
              callsfile::keepTableBesideInStep(
                  path, soundPath, sharedcalls::list(shared), separator, &tableError);
              return tableError;
          };
    // Which file the end is about, and whether this document had read a version of it.
    finished = [self, path, neverReadAtStart, replaced = replacing.has_value(),
                   finished = std::move(finished)](const CallsWriteEnd& ended) mutable {
        CallsWriteEnd end = ended;
        end.path = path;
        if (end.changedOnDisk && !replaced) {
            const std::optional<CallsFileGuard::Version> known = self->m_guard->known();
            const bool readNotTaken = !end.changedOnDisk->digest.isEmpty()
                && end.changedOnDisk->digest == self->m_readNotTaken;
            end.neverRead = path == self->callsFilePath()
                ? (!known || !known->exists) && !readNotTaken
                : neverReadAtStart;
        }
        if (finished)
            finished(end);
    };
    auto done = [self, path, generation, digest, write, finished = std::move(finished)](
                    const CallsFileGuard::Written& written) {
        if (!self)
            return;
        self->m_writesPending.erase(write);
        CallsWriteEnd end;
        using Outcome = CallsFileGuard::Written::Outcome;
        switch (written.outcome) {
        case Outcome::Written:
            end.written = true;
            // Written beside a sound that has another path now: what its own calls file holds
            // is unchanged.
            if (path == self->callsFilePath())
                self->noteWrittenCalls(*digest, generation, write);
            if (!written.afterError.isEmpty()) {
                qWarning().noquote() << written.afterError;
                end.message = staleTableText(path, written.afterError);
            }
            break;
        case Outcome::Failed:
            qWarning().noquote() << "Calls file not written:" << path << written.reason;
            end.message = callsfile::writeFailureText(path, written.reason);
            break;
        case Outcome::ChangedOnDisk:
            qInfo().noquote() << "Calls file not written: it changed on disk:" << path;
            end.changedOnDisk = written.version;
            end.changedHere = written.changedHere;
            break;
        }
        if (finished)
            finished(end);
        emit self->callsDifferenceAnswered();
    };
    if (!wait) {
        m_guard->startWrite(path, std::move(encode), std::move(after),
            CallsFileGuard::Compare::WithKnown, replacing, std::move(done));
        return true;
    }
    // Told as the write ends, not once this wait returns: a close that waits for the calls'
    // comparison in a turn of this wait's loop hears of it, and this wait's loop can end only
    // after that close's.
    auto told = std::make_shared<bool>(false);
    const CallsFileGuard::Written written = m_guard->write(path, std::move(encode),
        std::move(after), CallsFileGuard::Compare::WithKnown, replacing,
        [told, done](const CallsFileGuard::Written& w) {
            *told = true;
            done(w);
        });
    if (!*told)
        done(written);
    return true;
}

void CompanionFiles::finishWritingCalls()
{
    m_guard->finishWrites();
}

bool CompanionFiles::turnUntilWritesEnd()
{
    if (!isWritingCalls())
        return true;
    QPointer<CompanionFiles> self(this);
    QPointer<CallsFileGuard> guard(m_guard.get());
    QEventLoop loop;
    bool ended = false;
    connect(guard, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The outcomes waited for are not held for a question asked below this wait.
    guard->beginWaitForWrites();
    const auto waitEnds = qScopeGuard([guard] {
        if (guard)
            guard->endWaitForWrites();
    });
    // Bound to the loop: when it ends another way (the program quits), nothing calls back here.
    guard->whenWritesEnd(&loop, [&ended, &loop] {
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
    return self && ended;
}

bool CompanionFiles::callsDifferFromFile(
    const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation)
{
    if (!turnUntilWritesEnd())
        return true;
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

void CompanionFiles::compareCallsInBackground(SharedCalls calls, uint64_t generation, bool beside)
{
    if (!calls)
        calls = sharedcalls::make(std::nullopt);
    if (isWritingCalls() || knownCallsDifference(*calls, generation))
        return;
    // The same comparison on its way answers, unless it waits behind the reads of the calls
    // file's thread and the answer is asked for beside them.
    if (isComparingCalls() && m_comparing.generation == generation
        && m_comparing.savedVersion == m_savedVersion && (m_comparingBeside || !beside))
        return;
    m_comparing = Comparison {generation, m_savedVersion, false};
    m_comparingBeside = beside;
    // The calls' version is shared, not copied; the job reads them as they are now. An older
    // comparison still running is left to end; its answer is dropped.
    // Beside the reads: on the documents' pool, never Qt's, which windows wait for as it scales
    // their images.
    m_pendingComparison = QtConcurrent::run(beside ? &DocumentJobs::sharedPool() : &m_guard->pool(),
        [calls = std::move(calls), saved = *m_savedCalls, asked = m_comparing]() mutable {
            Comparison answer = asked;
            answer.differs = encodedCallsDiffer(*calls, saved);
            // The last holder of a replaced version frees it here, off the window's thread.
            calls.reset();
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
    m_settling.cancel();
    delete m_qzCallsPresenter.data();
    delete m_qzCSVPresenter.data();
    delete m_ardilon2Presenter.data();
}

// --- Reading the calls file in the background ---------------------------------------------------

CompanionFiles::CallsRead CompanionFiles::readCallsAt(const QString& path,
    std::optional<int64_t> soundSamples, const std::optional<EarlierSound>& earlier)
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
        // Only the digest of the bytes is kept: the file may be hundreds of megabytes. Its size
        // and time are taken first: a change meanwhile is then seen as one.
        read.version = CallsFileGuard::statOf(file);
        if (earlier && earlier->version.exists && read.version.sameStat(earlier->version)) {
            read.ofEarlierSound = true;
            soundSamples = earlier->samples;
        }
        // In pieces: the system copies a read call's bytes without a break for the window's
        // thread, which may share the core.
        const QByteArray bytes = outsidefile::readToEnd(file);
        read.version.digest = owncallsfilewrites::digest(bytes);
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
        // Another program may be writing it in pieces: told of only when it fails once it has
        // stood still.
        if (read.version.exists && read.path == callsFilePath()
            && m_settling.isChanging(read.path, read.version)) {
            qInfo().noquote() << "Calls file not read while it changes:" << read.path
                              << read.reason;
            lookAgainWhenStill();
            return std::nullopt;
        }
        qWarning().noquote() << "Calls file not read:" << read.path << read.reason;
        m_unreadableCallsFile = read.reason;
        // Seen: a save asks about it as an unreadable file, and it is not told of again.
        if (read.version.exists && !read.version.digest.isEmpty())
            m_guard->noteTaken(read.version);
        if (error)
            *error = callsfile::readFailureText(read.path, read.reason);
        return std::nullopt;
    }
    m_settling.cancel();
    m_unreadableCallsFile.reset();
    m_leftOutCalls = read.leftOut;
    if (m_leftOutCalls) {
        if (warning)
            *warning = read.leftOutText;
        if (warningDetail)
            *warningDetail = m_leftOutCalls->detail;
    }
    m_guard->noteTaken(read.version);
    // Their generation is known once the document has installed them.
    setSavedCalls(std::move(read.encodedDigest), std::nullopt);
    return std::move(read.calls);
}

void CompanionFiles::declineRead(const CallsRead& read)
{
    if (read.path == m_guard->path()) {
        m_guard->decline(read.version);
        m_readNotTaken = read.version.digest;
    }
}

bool CompanionFiles::callsFileIsLarge() const
{
    // A file refused as it stands is refused at once, without a sheet.
    return callsFileExists() && QFileInfo(callsFilePath()).size() >= m_backgroundReadMinimumBytes
        && callsfile::refusalBeforeReading(callsFilePath()).isEmpty();
}

uint64_t CompanionFiles::startReadingCalls(CallsReadFinished finished,
    std::function<void(CallsRead& read)> alsoThere, std::optional<int64_t> soundSamples,
    std::optional<EarlierSound> earlier)
{
    const uint64_t generation = ++m_callsReadGeneration;
    const uint64_t afterWrites = m_writesBegun;
    m_readAfterWrites = afterWrites;
    // On the calls file's own thread, behind every write asked for before it (one that waits
    // for a look at a file still settling too): the read finds what they left.
    const QString path = callsFilePath();
    auto cancelled = m_readCancelled;
    QPointer<CompanionFiles> self(this);
    auto task = [self, path, soundSamples, earlier = std::move(earlier), generation, afterWrites,
                    cancelled, finished = std::move(finished),
                    alsoThere = std::move(alsoThere)]() mutable {
        if (cancelled->load())
            return;
        auto read = std::make_shared<CallsRead>(readCallsAt(path, soundSamples, earlier));
        if (alsoThere && read->calls && !cancelled->load())
            alsoThere(*read);
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, afterWrites, read, finished = std::move(finished)]() {
                if (!self) {
                    sharedcalls::release(sharedcalls::make(std::move(read->calls)));
                    return;
                }
                self->handOverRead(generation, afterWrites, read, finished);
            },
            Qt::QueuedConnection);
    };
    m_guard->startBehindWrites(std::move(task));
    return generation;
}

void CompanionFiles::handOverRead(uint64_t generation, uint64_t afterWrites,
    const std::shared_ptr<CallsRead>& read, const CallsReadFinished& finished)
{
    // Another read, a write or another sound path came since: this one is stale. Its calls are
    // freed off this thread: tens of thousands take a while.
    if (m_callsReadGeneration != generation) {
        sharedcalls::release(sharedcalls::make(std::move(read->calls)));
        finished(std::nullopt);
        return;
    }
    // A write asked for after the read may have replaced the file already, its outcome not yet
    // handed over: the read follows that outcome (and is stale once the write took place), or it
    // would make the version it read the one known, over this window's own write.
    if (m_writesPending.upper_bound(afterWrites) != m_writesPending.end()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_guard.get(), &CallsFileGuard::writeEnded, this,
            [this, connection, generation, afterWrites, read, finished]() {
                disconnect(*connection);
                handOverRead(generation, afterWrites, read, finished);
            });
        return;
    }
    finished(std::move(*read));
}
