#pragma once
// CompanionFiles: the files beside a sound file that belong to its document: the calls file (read,
// written and watched for changes by other programs) and the measurement tables. Holds their
// presenters and the bytes of the calls file as the document last read or wrote them, so that its
// own saves are not taken for another program's change. Owned by its SoundDocument; main thread.

#include "calls/CallMeasurements.h"
#include "calls/CompanionFilePresenter.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CompanionFiles : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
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
    std::optional<std::vector<CallMeasurements>> readCalls(QString* error = nullptr);
    // Why the calls file beside the sound could not be read at the last try; none when it was read
    // or written since (or never tried). Such a file is not replaced without asking the user.
    const std::optional<QString>& unreadableCallsFile() const { return m_unreadableCallsFile; }
    // Writes the calls file (an empty list writes an empty array); false when nothing was written,
    // with the message for the user (the file's name and the reason) in `error`. An old file stays
    // as it was then. Waits for a write started by startWritingCalls first.
    bool writeCalls(const std::vector<CallMeasurements>& calls, QString* error = nullptr);
    // Writes the calls file as writeCalls does, on the thread pool from `calls` as they are now;
    // `finished` gets the outcome (true, or false and the message) on this object's thread, and
    // what the file is known to hold follows only then. False (with `error`) when it cannot start.
    using CallsWritten = std::function<void(bool written, const QString& message)>;
    bool startWritingCalls(
        std::vector<CallMeasurements> calls, CallsWritten finished, QString* error = nullptr);
    bool isWritingCalls() const { return m_pendingWrite.isValid(); }
    // Blocks until a started write has ended and hands its outcome over; nothing without one.
    void finishWritingCalls();
    // Whether `calls` differ from the calls file as last read or written (no calls and no file
    // read: no difference). Calls that would not read back from a file always differ. A running
    // write is waited for.
    bool callsDifferFromFile(const std::optional<std::vector<CallMeasurements>>& calls);
    // Writes the measurement table ("ardilon2" or "csv" by `ardilon2`) with `separator`; false
    // with the message for the user in `error` when it was not written.
    bool writeMeasurementTable(const std::vector<CallMeasurements>& calls, bool ardilon2,
        const QString& separator, QString* error = nullptr);
    // Stops watching and drops every presenter.
    void closeAll();

signals:
    // Another program changed the calls file (the document's own writes are not reported).
    void callsFileChangedElsewhere();

private:
    void presentedCallsFileChanged();
    QString callsFilePath() const;
    // Hands over the outcome of a started write once it has ended.
    void takeWrittenCalls();
    // Our own bytes are in the file now.
    void noteWrittenCalls(const QByteArray& bytes);

    struct WrittenCalls {
        bool written = false;
        QByteArray bytes;
        QString reason;
    };

    QString m_soundPath;
    QPointer<QZFilePresenter> m_qzCallsPresenter;
    QPointer<QZCSVPresenter> m_qzCSVPresenter;
    QPointer<Ardilon2Presenter> m_ardilon2Presenter;
    QByteArray m_knownCallsFile;
    // The encoding of the calls in memory right after the calls file was read or written: what
    // callsDifferFromFile compares with. None until a file was read or written.
    std::optional<QByteArray> m_savedCalls;
    std::optional<QString> m_unreadableCallsFile;
    QFuture<WrittenCalls> m_pendingWrite;
    QString m_pendingPath;
    CallsWritten m_pendingFinished;
};
