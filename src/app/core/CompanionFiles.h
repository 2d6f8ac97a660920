#pragma once
// CompanionFiles: the files beside a sound file that belong to its document: the calls file (read,
// written and watched for changes by other programs) and the measurement tables. Holds their
// presenters and the bytes of the calls file as the document last read or wrote them, so that its
// own saves are not taken for another program's change. Owned by its SoundDocument; main thread.
//
// The calls in memory are named by their generation (SoundCallsModel::callsGeneration): the file
// remembers which generation its bytes belong to, so that unchanged calls are never encoded again
// to learn that they match; changed calls are compared on the thread pool.

#include "calls/CallMeasurements.h"
#include "calls/CompanionFilePresenter.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CompanionFiles : public QObject {
    Q_OBJECT
public:
    explicit CompanionFiles(QObject* parent = nullptr);
    ~CompanionFiles() override;

    // The sound file the companions sit beside; empty for a document without a file. A new path
    // (the sound was saved elsewhere) drops what was known of the old calls file and the
    // presenters.
    void setSoundPath(const QString& path);

    QZFilePresenter* qzCallsPresenter() const { return m_qzCallsPresenter; }
    // The presenter of the calls file (watching it); a new one with `replace`.
    QZFilePresenter* ensureCallsPresenter(bool replace);
    // Whether a calls file lies beside the sound.
    bool callsFileExists() const;
    // The calls of the calls file with their parameters computed; none when there is no readable
    // file. A file that is there but cannot be read gives none and `error` (naming the file and
    // why), and is remembered as unreadable until it is read or written.
    // Entries of a file that was read but are no calls are left out; `warning` then gets the
    // message for the user (how many, the file's name) and `warningDetail` why. With
    // `soundSamples`, the sound's sample count, calls starting at or past its end are left out so.
    std::optional<std::vector<CallMeasurements>> readCalls(QString* error = nullptr,
        QString* warning = nullptr, QString* warningDetail = nullptr,
        std::optional<int64_t> soundSamples = std::nullopt);
    // --- The same read in the background, for a large calls file: read and decoded on the calls
    // file's thread, taken in on this one.
    // What a read of the calls file found: the calls (none: unreadable, `reason` says why) and
    // what is remembered of the file once they are taken in.
    struct CallsRead;
    // Whether the calls file beside the sound is large enough to be read in the background.
    bool callsFileIsLarge() const;
    int64_t backgroundReadMinimumBytes() const { return m_backgroundReadMinimumBytes; }
    void setBackgroundReadMinimumBytes(int64_t bytes) { m_backgroundReadMinimumBytes = bytes; }
    // Reads the calls file on the calls file's thread (after a write started before) and hands
    // the result to `finished` on this object's thread; none when another read, a write or a new
    // sound path came meanwhile (nothing when this object went). `alsoThere` runs on that thread
    // after a read that found calls (work for the caller that follows from them). Gives the read's
    // generation.
    using CallsReadFinished = std::function<void(std::optional<CallsRead> read)>;
    uint64_t startReadingCalls(CallsReadFinished finished,
        std::function<void(const CallsRead& read)> alsoThere = {},
        std::optional<int64_t> soundSamples = std::nullopt);
    // Takes in what a read found, as readCalls does, and gives its calls (their parameters
    // computed); none, with `error`, for an unreadable file.
    std::optional<std::vector<CallMeasurements>> takeReadCalls(CallsRead read,
        QString* error = nullptr, QString* warning = nullptr, QString* warningDetail = nullptr);
    // Reads and decodes the calls file at `path` (see readCalls for `soundSamples`); any thread.
    static CallsRead readCallsAt(
        const QString& path, std::optional<int64_t> soundSamples = std::nullopt);

    // The calls readCalls gave were installed unchanged as calls of `generation`.
    void noteReadCallsInstalled(uint64_t generation);
    // Why the calls file beside the sound could not be read at the last try; none when it was read
    // or written since (or never tried). Such a file is not replaced without asking the user.
    const std::optional<QString>& unreadableCallsFile() const { return m_unreadableCallsFile; }
    // The calls file as last read held entries that were left out (see readCalls): how many and
    // why; none when it was read in full or written since. Such a file is not replaced without
    // asking the user either.
    struct LeftOutCalls {
        int count = 0;
        QString detail;
    };
    const std::optional<LeftOutCalls>& leftOutCalls() const { return m_leftOutCalls; }
    // A measurement table ("ardilon2") beside the calls file is written again with the calls every
    // time the calls file is (see callsfile::keepTableBesideInStep), with the decimal separator of
    // the settings. A table that could not be written no longer matches the calls file: the user
    // is told which it is and why (staleTableText).
    //
    // Writes the calls file (an empty list writes an empty array); false when nothing was written,
    // with the message for the user (the file's name and the reason) in `error`. An old file stays
    // as it was then. Waits for a write started by startWritingCalls first. `generation` is that
    // of `calls`, which the file matches once written. True with the message in `staleTable`
    // when the calls file was written but the table beside it could not be.
    bool writeCalls(const std::vector<CallMeasurements>& calls, uint64_t generation,
        QString* error = nullptr, QString* staleTable = nullptr);
    // Writes the calls file as writeCalls does, on the thread pool from `calls` as they are now;
    // `finished` gets the outcome (true, or false and the message; true with the stale table's
    // message when only the table beside it could not be written) on this object's thread, and
    // what the file is known to hold follows only then. False (with `error`) when it cannot start.
    using CallsWritten = std::function<void(bool written, const QString& message)>;
    bool startWritingCalls(std::vector<CallMeasurements> calls, uint64_t generation,
        CallsWritten finished, QString* error = nullptr);
    bool isWritingCalls() const { return m_pendingWrite.isValid(); }
    // Blocks until a started write has ended and hands its outcome over; nothing without one.
    void finishWritingCalls();
    // Whether `calls` (of `generation`) differ from the calls file as last read or written (no
    // calls and no file read: no difference). Calls that would not read back from a file always
    // differ. A running write is waited for, and calls not compared yet are compared here.
    bool callsDifferFromFile(
        const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation);
    // The same answer when it is known without work on this thread; none while a write runs or
    // while calls of `generation` have not been compared with what the file holds now.
    std::optional<bool> knownCallsDifference(
        const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation) const;
    // Compares `calls` of `generation` with the file on the thread pool unless the answer is known
    // or on its way (nothing while a write runs: callsDifferenceAnswered follows its end).
    void compareCallsInBackground(
        const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation);
    bool isComparingCalls() const { return m_pendingComparison.isValid(); }
    // The one thread the calls file is written and compared on: a comparison queues behind a
    // write, and encoding tens of MB never holds up the shared pool that windows draw with.
    QThreadPool& callsFilePool() { return m_pool; }
    // Writes the measurement table ("ardilon2" or "csv" by `ardilon2`) with `separator`; false
    // with the message for the user in `error` when it was not written.
    bool writeMeasurementTable(const std::vector<CallMeasurements>& calls, bool ardilon2,
        const QString& separator, QString* error = nullptr);
    // Stops watching and drops every presenter.
    void closeAll();
    // What the user reads when the table beside the calls file at `callsPath` could not be written
    // with it: `tableError` (the table's name and the reason), and that the table still holds the
    // values of the calls before.
    static QString staleTableText(const QString& callsPath, const QString& tableError);

    struct CallsRead {
        QString path;
        std::optional<std::vector<CallMeasurements>> calls;
        QString reason;
        QByteArray fileDigest; // of the bytes as they lie in the file (owncallsfilewrites::digest)
        qint64 fileSize = 0;
        std::optional<QByteArray> encodedDigest; // of the calls' own encoding
        std::optional<LeftOutCalls> leftOut;
        QString leftOutText;
    };

signals:
    // Another program, or another window of this one (`changedHere`), changed the calls file (the
    // document's own writes are not reported).
    void callsFileChangedElsewhere(bool changedHere);
    // A comparison or a write ended: knownCallsDifference may answer now.
    void callsDifferenceAnswered();

private:
    void presentedCallsFileChanged();
    QString callsFilePath() const;
    static QString tableDecimalSeparator();
    // Hands over the outcome of a started write once it has ended.
    void takeWrittenCalls();
    // Takes the answer of the comparison that has ended.
    void takeComparison();
    // Our own bytes (the encoding of calls of `generation`) are in the file now.
    void noteWrittenCalls(const QByteArray& bytes, uint64_t generation);
    // What the file is compared with: `bytes` (none: no file read or written), and the
    // generation of the calls in memory that they encode, when known.
    void setSavedCalls(std::optional<QByteArray> digest, std::optional<uint64_t> generation);

    struct WrittenCalls {
        bool written = false;
        QByteArray bytes;
        QString reason;
        QString tableError; // the table beside the calls file could not be kept in step
    };

    QString m_soundPath;
    QPointer<QZFilePresenter> m_qzCallsPresenter;
    QPointer<QZCSVPresenter> m_qzCSVPresenter;
    QPointer<Ardilon2Presenter> m_ardilon2Presenter;
    // The size and digest of the bytes the calls file held when it was last read or written here:
    // a change that leaves them so is our own. Digests, as a file may be hundreds of megabytes.
    qint64 m_knownCallsFileSize = -1;
    QByteArray m_knownCallsFile;
    // The digest of the encoding of the calls in memory right after the calls file was read or
    // written: what callsDifferFromFile compares with. None until a file was read or written.
    std::optional<QByteArray> m_savedCalls;
    // Changes with every change of m_savedCalls: a comparison with older bytes is dropped.
    uint64_t m_savedVersion = 0;
    std::optional<uint64_t> m_savedGeneration;
    struct Comparison {
        uint64_t generation = 0;
        uint64_t savedVersion = 0;
        bool differs = false;
    };
    // The last comparison's answer, and the running one.
    std::optional<Comparison> m_compared;
    Comparison m_comparing;
    QFuture<Comparison> m_pendingComparison;
    QObject* m_comparisonWatcher = nullptr; // the running comparison's; compared, never used
    std::optional<QString> m_unreadableCallsFile;
    std::optional<LeftOutCalls> m_leftOutCalls;
    QFuture<WrittenCalls> m_pendingWrite;
    QString m_pendingPath;
    CallsWritten m_pendingFinished;
    uint64_t m_pendingGeneration = 0;
    // Counts the checks of a change of the calls file on disk: only the last one's answer counts.
    uint64_t m_fileCheckGeneration = 0;
    // Counts the reads of the calls file and what makes a running one stale.
    uint64_t m_callsReadGeneration = 0;
    int64_t m_backgroundReadMinimumBytes = int64_t(4) << 20;
    std::shared_ptr<std::atomic<bool>> m_readCancelled = std::make_shared<std::atomic<bool>>(false);
    // Declared last: destroyed first, it waits for its work while the fields above are there.
    QThreadPool m_pool;
    // The digest of the file after a change on disk: beside the reads and writes, never behind
    // them.
    QThreadPool m_checkPool;
};
