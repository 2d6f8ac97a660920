#pragma once
// CompanionFiles: the files beside a sound file that belong to its document: the calls file (read,
// written and watched for changes by other programs) and the measurement tables. Holds their
// presenters and the calls file's guard (CallsFileGuard), which knows the version the document
// last read or wrote, so that its own saves are not taken for another program's change and no
// save replaces a version it has not seen. Owned by its SoundDocument; main thread.
//
// The calls in memory are named by their generation (SoundCallsModel::callsGeneration): the file
// remembers which generation its bytes belong to, so that unchanged calls are never encoded again
// to learn that they match; changed calls are compared on the thread pool.

#include "app/core/SharedCalls.h"
#include "calls/CallMeasurements.h"
#include "calls/CallsFileGuard.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/SettlingFile.h"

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
#include <set>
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
    // Whether one lies there or a write of it runs or waits: one a save of the sound must keep in
    // step, though the disk does not show it yet.
    bool callsFileWillBeThere() const;
    // The calls of the calls file with their parameters computed; none when there is no readable
    // file. A file that is there but cannot be read gives none and `error` (naming the file and
    // why), and is remembered as unreadable until it is read or written.
    // Entries of a file that was read but are no calls are left out; `warning` then gets the
    // message for the user (how many, the file's name) and `warningDetail` why. With
    // `soundSamples`, the sound's sample count, calls starting at or past its end are left out so.
    // A write under way is waited for while the event loop turns: a window reads with
    // startReadingCalls, which reads after it.
    // A calls file kept over a save that moved the sound's samples (the user did not let the save
    // replace it) still describes the sound before that save: `version` is the file then, and
    // `samples` that sound's sample count. A read that finds that version says so
    // (`ofEarlierSound`) and leaves out calls past that sound's end instead.
    struct EarlierSound {
        CallsFileGuard::Version version;
        int64_t samples = 0;
    };
    std::optional<std::vector<CallMeasurements>> readCalls(QString* error = nullptr,
        QString* warning = nullptr, QString* warningDetail = nullptr,
        std::optional<int64_t> soundSamples = std::nullopt,
        const std::optional<EarlierSound>& earlier = std::nullopt, bool* ofEarlierSound = nullptr);
    // --- The same read in the background, for a large calls file: read and decoded on the calls
    // file's thread, taken in on this one.
    // What a read of the calls file found: the calls (none: unreadable, `reason` says why) and
    // what is remembered of the file once they are taken in.
    struct CallsRead;
    // Whether the calls file beside the sound is large enough to be read in the background.
    bool callsFileIsLarge() const;
    int64_t backgroundReadMinimumBytes() const { return m_backgroundReadMinimumBytes; }
    void setBackgroundReadMinimumBytes(int64_t bytes) { m_backgroundReadMinimumBytes = bytes; }
    // Reads the calls file on the calls file's thread (after every write asked for before, one
    // waiting for a look at a settling file included) and hands the result to `finished` on this
    // object's thread, after the outcomes of the writes asked for after it; none when another
    // read, a write or a new sound path came meanwhile (nothing when this object went). `alsoThere`
    // runs on that thread after a read that found calls (work for the caller that follows from
    // them, which may name the calls). Gives the read's generation.
    using CallsReadFinished = std::function<void(std::optional<CallsRead> read)>;
    uint64_t startReadingCalls(CallsReadFinished finished,
        std::function<void(CallsRead& read)> alsoThere = {},
        std::optional<int64_t> soundSamples = std::nullopt,
        std::optional<EarlierSound> earlier = std::nullopt);
    // Takes in what a read found, as readCalls does, and gives its calls (their parameters
    // computed); none, with `error`, for an unreadable file.
    std::optional<std::vector<CallMeasurements>> takeReadCalls(CallsRead read,
        QString* error = nullptr, QString* warning = nullptr, QString* warningDetail = nullptr);
    // Reads and decodes the calls file at `path` (see readCalls for `soundSamples`); any thread.
    static CallsRead readCallsAt(const QString& path,
        std::optional<int64_t> soundSamples = std::nullopt,
        const std::optional<EarlierSound>& earlier = std::nullopt);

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
    // How a write of the calls file ended: written (with the stale table's message when only the
    // table beside it could not be written), not written (the message names the file and the
    // reason; an old file stays as it was), or not written because the file on disk is not the
    // version this document last read or wrote (`changedOnDisk`, what was found there; by
    // another window of this program: `changedHere`). Such a file is replaced only with the
    // user's word: written again with `replacing` set to what was found.
    struct CallsWriteEnd {
        bool written = false;
        QString message;
        std::optional<CallsFileGuard::Version> changedOnDisk;
        bool changedHere = false;
        // The calls file written: the one beside the sound when the write began (the sound may
        // have been saved elsewhere since).
        QString path;
        // Changed: this document had never read or written a version of that file.
        bool neverRead = false;
    };
    // Writes the calls file (an empty list writes an empty array) in a job, while the event loop
    // turns here, and gives how it ended: at once, even while the window asks its user about the
    // file (the question may lie below this wait). `generation` is that of `calls`, which the
    // file matches once written. `path` as for startWritingCalls.
    CallsWriteEnd writeCalls(SharedCalls calls, uint64_t generation,
        std::optional<CallsFileGuard::Version> replacing = std::nullopt,
        const QString& path = QString());
    // Writes the calls file as writeCalls does, without waiting; `finished` gets how it ended on
    // this object's thread, and what the file is known to hold follows only then (unless the
    // sound has another path by then). `path`: the calls file a write that found it changed was
    // about, written again over `replacing`; empty: the one beside the sound. False (with
    // `error`) when it cannot start.
    using CallsWritten = std::function<void(const CallsWriteEnd& end)>;
    bool startWritingCalls(SharedCalls calls, uint64_t generation, CallsWritten finished,
        QString* error = nullptr, std::optional<CallsFileGuard::Version> replacing = std::nullopt,
        const QString& path = {});
    bool isWritingCalls() const { return m_guard->isWriting(); }
    // Blocks until the started writes have ended and hands their outcomes over (for tools and
    // tests that have no window; the windows go on when the writes end).
    void finishWritingCalls();
    // The guard of the calls file beside the sound: its checks, its writes, the version known.
    CallsFileGuard& callsFileGuard() { return *m_guard; }
    // A calls file that another program may still be writing in pieces: a read of it that fails
    // while it changes is not told of (readCalls, takeReadCalls give no error), and it is looked
    // at again once it has stood still; so is a change before the question about it
    // (lookBeforeAsking).
    SettlingFile& callsFileSettling() { return m_settling; }
    // Runs `ask` once the calls file, changed elsewhere, reads or has stood still, and is still
    // the version told of. The look keeps none of the file's calls and stops once a newer change
    // is seen or the files close; nothing is asked then.
    void lookBeforeAsking(std::function<void()> ask);
    // The user kept the calls here over the version of the file last told of
    // (callsFileChangedElsewhere): not asked about again, and a save over it asks first.
    void declineChangedCallsFile() { m_guard->decline(m_changedVersion); }
    // The calls file read in `read` was not taken in (the calls changed meanwhile): it is not
    // asked about again, and a save over it asks first.
    void declineRead(const CallsRead& read);
    // Whether `calls` (of `generation`) differ from the calls file as last read or written (no
    // calls and no file read: no difference). Calls that would not read back from a file always
    // differ. A running write is waited for while the event loop turns, and calls not compared
    // yet are compared here.
    bool callsDifferFromFile(
        const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation);
    // The same answer when it is known without work on this thread; none while a write runs or
    // while calls of `generation` have not been compared with what the file holds now.
    std::optional<bool> knownCallsDifference(
        const std::optional<std::vector<CallMeasurements>>& calls, uint64_t generation) const;
    // Compares `calls` of `generation` with the file on the thread pool unless the answer is known
    // or on its way (nothing while a write runs: callsDifferenceAnswered follows its end).
    // `beside`: on the documents' pool rather than behind the reads of the calls file's thread (for
    // a question that must not wait for a read).
    void compareCallsInBackground(SharedCalls calls, uint64_t generation, bool beside = false);
    bool isComparingCalls() const { return m_pendingComparison.isValid(); }
    // The one thread the calls file is written and compared on: a comparison queues behind a
    // write, and encoding tens of MB never holds up the shared pool that windows draw with.
    QThreadPool& callsFilePool() { return m_guard->pool(); }
    // Writes the measurement table ("ardilon2" or "csv" by `ardilon2`) with `separator`; false
    // with the message for the user in `error` when it was not written.
    bool writeMeasurementTable(const std::vector<CallMeasurements>& calls, bool ardilon2,
        const QString& separator, QString* error = nullptr);
    // Stops watching and drops every presenter. Writes under way go on; their outcomes are
    // handed over when they end.
    void closeAll();
    // What the user reads when the table beside the calls file at `callsPath` could not be written
    // with it: `tableError` (the table's name and the reason), and that the table still holds the
    // values of the calls before.
    static QString staleTableText(const QString& callsPath, const QString& tableError);

    struct CallsRead {
        QString path;
        std::optional<std::vector<CallMeasurements>> calls;
        QString reason;
        // The file as it was read: its size and time, taken before its bytes, and their digest.
        CallsFileGuard::Version version;
        std::optional<QByteArray> encodedDigest; // of the calls' own encoding
        std::optional<LeftOutCalls> leftOut;
        QString leftOutText;
        bool ofEarlierSound = false; // the version EarlierSound names
    };

signals:
    // Another program, or another window of this one (`changedHere`), changed the calls file (the
    // document's own writes are not reported).
    void callsFileChangedElsewhere(bool changedHere);
    // A comparison or a write ended: knownCallsDifference may answer now.
    void callsDifferenceAnswered();

private:
    QString callsFilePath() const;
    static QString tableDecimalSeparator();
    // Starts a write; `finished` gets how it ended. With `wait`, turns the event loop here until
    // it has ended (`finished` has run by the return).
    bool beginWritingCalls(SharedCalls calls, uint64_t generation, CallsWritten finished,
        QString* error, std::optional<CallsFileGuard::Version> replacing, bool wait,
        const QString& at = {});
    // Turns the event loop until the writes started so far have ended; false when this object
    // went meanwhile.
    bool turnUntilWritesEnd();
    // The watch's look at the calls file, once it has stood still.
    void lookAgainWhenStill();
    // Hands `read`, begun after the first `afterWrites` writes, to `finished`: none when stale,
    // and only once the writes asked for after it have ended.
    void handOverRead(uint64_t generation, uint64_t afterWrites,
        const std::shared_ptr<CallsRead>& read, const CallsReadFinished& finished);
    // Takes the answer of the comparison that has ended.
    void takeComparison();
    // Our own bytes (the encoding of calls of `generation`, of that digest) are in the file now,
    // put there by the write numbered `write` (see m_writesBegun).
    void noteWrittenCalls(const QByteArray& digest, uint64_t generation, uint64_t write);
    // What the file is compared with: `bytes` (none: no file read or written), and the
    // generation of the calls in memory that they encode, when known.
    void setSavedCalls(std::optional<QByteArray> digest, std::optional<uint64_t> generation);

    QString m_soundPath;
    QPointer<QZFilePresenter> m_qzCallsPresenter;
    QPointer<QZCSVPresenter> m_qzCSVPresenter;
    QPointer<Ardilon2Presenter> m_ardilon2Presenter;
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
    bool m_comparingBeside = false; // the running comparison runs on the shared pool
    QFuture<Comparison> m_pendingComparison;
    QObject* m_comparisonWatcher = nullptr; // the running comparison's; compared, never used
    std::optional<QString> m_unreadableCallsFile;
    // The version of the calls file last told of as changed elsewhere.
    CallsFileGuard::Version m_changedVersion;
    std::optional<LeftOutCalls> m_leftOutCalls;
    // The digest of a version read but not taken in (declineRead): read here, though not shown.
    QByteArray m_readNotTaken;
    // Counts the reads of the calls file and what makes a running one stale.
    uint64_t m_callsReadGeneration = 0;
    // Counts the writes of the calls file begun; the latest read began after the first
    // m_readAfterWrites of them, which it reads behind on the file's thread.
    uint64_t m_writesBegun = 0;
    uint64_t m_readAfterWrites = 0;
    // The numbers of the writes begun whose outcome has not been handed over yet.
    std::set<uint64_t> m_writesPending;
    int64_t m_backgroundReadMinimumBytes = int64_t(4) << 20;
    std::shared_ptr<std::atomic<bool>> m_readCancelled = std::make_shared<std::atomic<bool>>(false);
    SettlingFile m_settling;
    // Declared last: destroyed first, it waits for its work while the fields above are there.
    // The reads, writes and comparisons run on its pool, one at a time; the checks of a change
    // on disk beside them.
    std::unique_ptr<CallsFileGuard> m_guard;
};
