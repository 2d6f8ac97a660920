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

    // The sound file the companions sit beside; empty for a document without a file.
    void setSoundPath(const QString& path) { m_soundPath = path; }

    QZFilePresenter* qzCallsPresenter() const { return m_qzCallsPresenter; }
    // The presenter of the calls file (watching it); a new one with `replace`.
    QZFilePresenter* ensureCallsPresenter(bool replace);
    // Whether a calls file lies beside the sound.
    bool callsFileExists() const;
    // The calls of the calls file with their parameters computed; none when there is no readable
    // file.
    std::optional<std::vector<CallMeasurements>> readCalls();
    // Writes the calls file; false when nothing was written.
    bool writeCalls(const std::vector<CallMeasurements>& calls);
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
};
