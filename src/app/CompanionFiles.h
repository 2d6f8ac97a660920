#pragma once
// CompanionFiles: the files beside a sound file that belong to its document: the calls file (read,
// written and watched for changes by other programs) and the measurement tables. Holds their
// presenters and the bytes of the calls file as the document last read or wrote them, so that its
// own saves are not taken for another program's change. Owned by its SoundDocument; main thread.

#include "calls/CallMeasurements.h"
#include "calls/CompanionFilePresenter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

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
    // file.
    std::optional<std::vector<CallMeasurements>> readCalls();
    // Writes the calls file (an empty list writes an empty array); false when nothing was written,
    // with the message for the user in `error`. An old file stays as it was then.
    bool writeCalls(const std::vector<CallMeasurements>& calls, QString* error = nullptr);
    // Whether `calls` differ from the calls file as last read or written (no calls and no file
    // read: no difference). Calls that would not read back from a file always differ.
    bool callsDifferFromFile(const std::optional<std::vector<CallMeasurements>>& calls) const;
    // Writes the measurement table ("ardilon2" or "csv" by `ardilon2`) with `separator`.
    bool writeMeasurementTable(
        const std::vector<CallMeasurements>& calls, bool ardilon2, const QString& separator);
    // Stops watching and drops every presenter.
    void closeAll();

signals:
    // Another program changed the calls file (the document's own writes are not reported).
    void callsFileChangedElsewhere();

private:
    void presentedCallsFileChanged();

    QString m_soundPath;
    QPointer<QZFilePresenter> m_qzCallsPresenter;
    QPointer<QZCSVPresenter> m_qzCSVPresenter;
    QPointer<Ardilon2Presenter> m_ardilon2Presenter;
    QByteArray m_knownCallsFile;
    // The encoding of the calls in memory right after the calls file was read or written: what
    // callsDifferFromFile compares with. None until a file was read or written.
    std::optional<QByteArray> m_savedCalls;
};
