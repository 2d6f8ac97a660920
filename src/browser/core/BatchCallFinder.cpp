#include "browser/core/BatchCallFinder.h"

#include "browser/core/BatchTrash.h"
#include "calls/CallCSVExporter.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/MacRoman.h"
#include "calls/MeasurementTable.h"
#include "calls/OwnCallsFileWrites.h"
#include "calls/QZCallFinder.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "sound/SoundFilterSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <variant>

namespace batchcallfinder {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BrowseFolder", text);
}

// The threshold popup's titles, in menu order; their values are the first-launch table's.
const char* const kThresholdTitles[] = {"-18 dB", "-24 dB", "-27 dB", "-30 dB", "-34 dB (BMU)",
    "-36 dB", "-42 dB", "-48 dB", "-54 dB", "-60 dB", "-66 dB"};

// The finder searches the sound this recording's task loaded.
class LoadedSound : public CallFinderDelegate {
public:
    explicit LoadedSound(const SoundContainer& sound)
        : m_sound(sound)
    {
    }
    std::optional<SoundContainer> mySoundContainer() const override { return m_sound; }

private:
    const SoundContainer& m_sound;
};

QString companion(const QString& path, const char* extension)
{
    return CompanionFilePresenter::companionPath(path, QLatin1String(extension));
}

// An old companion file goes to the trash, and the user hears where; one the trash cannot take
// stays, and the user hears why.
void trashIfPresent(const QString& path, const batchtrash::Places& places, RecordingOutcome& outcome)
{
    if (!QFileInfo(path).isFile())
        return;
    QString kept;
    QString folder;
    if (batchtrash::moveToTrash(path, &kept, places, &folder))
        outcome.trashed.push_back({QFileInfo(path).fileName(), folder});
    else
        outcome.notes << kept;
}

// Writes the calls file and its table together: an old file that differs goes to the trash first,
// since it may hold calls edited by hand, and an old table goes with its old calls file, so that
// neither is ever left beside the other's successor. `callsFileFailed`: the calls file itself could
// not be written or put away.
bool writeCallsAndTable(const QString& callsPath, const QString& tablePath,
    const QString& sourcePath, const std::vector<CallMeasurements>& calls,
    const Parameters& parameters, RecordingOutcome& outcome, QString* problem,
    bool* callsFileFailed)
{
    QString reason;
    const QByteArray callsBytes = callsfile::encode(calls, &reason);
    if (callsBytes.isEmpty()) {
        *callsFileFailed = true;
        *problem = tr("%1 could not be written (%2).").arg(QFileInfo(callsPath).fileName(), reason);
        return false;
    }
    const std::optional<QByteArray> tableBytes
        = macroman::encode(measurementtable::measurementTableText(
                               calls, parameters.ardilon2, sourcePath, parameters.decimalSeparator),
            &reason);
    if (!tableBytes) {
        *problem = tr("%1 could not be written (%2).").arg(QFileInfo(tablePath).fileName(), reason);
        return false;
    }
    std::vector<batchtrash::Kept> kept;
    int failed = -1;
    // An open window of this recording then tells the user that this program changed its calls.
    owncallsfilewrites::note(callsPath, callsBytes);
    if (!batchtrash::replaceTogetherKeepingOld({{callsPath, callsBytes}, {tablePath, *tableBytes}},
            problem, parameters.trash, &kept, &failed)) {
        *callsFileFailed = failed == 0;
        return false;
    }
    for (const batchtrash::Kept& file : kept)
        outcome.trashed.push_back({file.fileName, file.trashFolder});
    return true;
}

void raiseFilterAlert(const std::optional<SoundContainer::FilterAlert>& refused,
    const BatchRunner::AlertOnce& alert)
{
    if (refused)
        alert(QStringLiteral("filter"), refused->messageText, refused->informativeText);
}

} // namespace

double thresholdFromTitle(const QString& title)
{
    return CallFinderParameters::thresholdForTitle(title);
}

QStringList thresholdTitles()
{
    QStringList titles;
    for (const char* title : kThresholdTitles)
        titles << QLatin1String(title);
    return titles;
}

Parameters readParameters(SettingsStore& store, double duration, double distance, double threshold)
{
    Parameters p;
    p.duration = duration;
    p.distance = distance;
    p.threshold = threshold;
    p.finder = CallFinderParameters::read(store);
    p.filters = soundfilters::readFilterSettings(store);
    p.ardilon2 = store.boolSetting(DefaultsKey::Saveardilon2Measurements);
    p.decimalSeparator = measurementtable::decimalSeparatorForSetting(int(
        store.intValue(QLatin1String(SettingsKey::DecimalSeparatorForExport)).value_or(0)));
    return p;
}

RecordingOutcome findCallsInRecording(const QString& path, const Parameters& parameters,
    const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert)
{
    RecordingOutcome outcome;
    auto loaded = SoundContainer::load(path);
    if (const auto* error = std::get_if<AudioError>(&loaded)) {
        // Not searched and its companion files stay; the result names it and says why.
        outcome.problem = audioErrorMessage(*error, path);
        return outcome;
    }
    SoundContainer& sound = std::get<SoundContainer>(loaded);
    outcome.loaded = true;

    if (parameters.filters.lowpassBeforeCallFinding)
        raiseFilterAlert(sound.applyDefaultFilters(parameters.filters), alert);
    else if (parameters.filters.hipassBeforeCallFinding)
        raiseFilterAlert(sound.applyDefaultHighPass(parameters.filters), alert);

    const LoadedSound delegate(sound);
    QZCallFinder finder(parameters.finder);
    // Set up like the document's Find Calls: a time-expanded recording is measured in real time.
    finder.setSamplerate(sound.header().samplerate);
    finder.setDelayFactor(sound.header().timeExpansion);
    finder.setDelegate(const_cast<LoadedSound*>(&delegate));
    finder.setMincalllength(parameters.duration);
    finder.setMincallint(parameters.distance);
    finder.setZfthreshold(parameters.threshold);
    finder.setCancelFlag(&cancel);
    finder.takeSnapshot();
    // The first channel only: it starts at sample 0 of the planar array.
    std::vector<CallMeasurements> calls = finder.runCallFinder(0, sound.sampleCount(), false);
    if (cancel.load() || finder.wasCancelled()) {
        outcome.cancelled = true;
        return outcome;
    }
    outcome.thresholdBelowNoiseDb = finder.thresholdBelowNoiseDb();

    const QString callsPath = companion(path, callsfile::kExtension);
    const QString csvPath = companion(path, measurementtable::kCsvExtension);
    const QString ardilon2Path = companion(path, measurementtable::kArdilon2Extension);
    if (calls.empty()) {
        for (const QString& old : {callsPath, csvPath, ardilon2Path})
            trashIfPresent(old, parameters.trash, outcome);
        return outcome;
    }

    // A recording whose name leaves no room for a companion's: the user hears which recording,
    // by its whole name, and why; its old files stay as they were.
    const char* tableExtension = parameters.ardilon2 ? measurementtable::kArdilon2Extension
                                                     : measurementtable::kCsvExtension;
    const std::optional<QString> callsFileTooLong = CompanionFilePresenter::nameTooLong(
        path, QLatin1String(callsfile::kExtension), tr("calls file"));
    const std::optional<QString> tooLong = callsFileTooLong
        ? callsFileTooLong
        : CompanionFilePresenter::nameTooLong(
              path, QLatin1String(tableExtension), tr("measurement table"));
    if (tooLong) {
        if (callsFileTooLong) {
            qWarning("Default error");
            outcome.beep = true;
        }
        outcome.failed = true;
        outcome.problem
            = tr("“%1”: its calls were not written: %2.").arg(QFileInfo(path).fileName(), *tooLong);
        return outcome;
    }

    CallCSVExporter().computeParameters(calls, false);
    const QString tablePath = parameters.ardilon2 ? ardilon2Path : csvPath;
    QString problem;
    bool callsFileFailed = false;
    if (!writeCallsAndTable(
            callsPath, tablePath, path, calls, parameters, outcome, &problem, &callsFileFailed)) {
        // The old calls file and table stay together, and so does the table of the other kind.
        if (callsFileFailed) {
            qWarning("Default error");
            outcome.beep = true;
        }
        outcome.failed = true;
        outcome.problem = problem;
        return outcome;
    }
    trashIfPresent(parameters.ardilon2 ? csvPath : ardilon2Path, parameters.trash, outcome);
    if (!outcome.failed)
        outcome.calls = int64_t(calls.size());
    return outcome;
}

QString filterDescription(const SoundContainer::FilterSettings& f)
{
    QStringList filters;
    if (f.lowpassBeforeCallFinding)
        filters << tr("low-pass at %1 kHz").arg(f.lowpassCutoff);
    if (f.hipassBeforeCallFinding)
        filters << tr("high-pass at %1 kHz").arg(f.hipassCutoff);
    if (filters.isEmpty())
        return tr("No file filter is applied before the search.");
    return tr("Before the search every recording is filtered (Preferences): %1. Find Calls in a "
              "sound window applies no file filter, so its calls can differ.")
        .arg(filters.join(QStringLiteral(", ")));
}

QString resultMessage(bool cancelled)
{
    return cancelled ? tr("Call finder cancelled") : tr("Call finder finished");
}

QString resultText(int64_t totalCalls, int64_t filesWithCalls, int selected)
{
    return tr("Overall %1 calls were found in %2 of %3 files.")
        .arg(totalCalls)
        .arg(filesWithCalls)
        .arg(selected);
}

QString resultText(const BatchSummary& summary)
{
    QStringList parts;
    if (summary.cancelled)
        parts << tr("The run was cancelled after %1 of %2 files.").arg(summary.steps).arg(summary.selected);
    parts << resultText(summary.totalCalls, summary.filesWithCalls, summary.selected);
    QStringList unread;
    QStringList failed;
    QStringList notes;
    QStringList belowNoise;
    QStringList trashed;
    for (const RecordingReport& report : summary.reports) {
        // One line per recording and trash folder: its files, and where to find them.
        QStringList folders;
        for (const TrashedFile& file : report.outcome.trashed)
            if (!folders.contains(file.trashFolder))
                folders << file.trashFolder;
        for (const QString& folder : folders) {
            QStringList names;
            for (const TrashedFile& file : report.outcome.trashed)
                if (file.trashFolder == folder)
                    names << file.fileName;
            trashed << tr("%1: %2, in %3")
                           .arg(report.fileName, names.join(QStringLiteral(", ")), folder);
        }
        if (!report.outcome.loaded && !report.outcome.problem.isEmpty())
            unread << report.outcome.problem;
        if (report.outcome.failed)
            failed << report.outcome.problem;
        notes << report.outcome.notes;
        if (report.outcome.thresholdBelowNoiseDb > 0)
            belowNoise << tr("%1 (%2 dB)").arg(report.fileName).arg(report.outcome.thresholdBelowNoiseDb, 0, 'f', 1);
    }
    if (!unread.isEmpty())
        parts << tr("%1 of the %2 files could not be read and were not searched:")
                     .arg(unread.size())
                     .arg(summary.selected)
              << unread;
    if (!failed.isEmpty())
        parts << tr("The files of %1 recordings could not be written; their calls are not counted:")
                     .arg(failed.size())
              << failed;
    parts << notes;
    if (!trashed.isEmpty())
        parts << tr("Old calls files and tables were moved to the trash:") << trashed;
    if (!belowNoise.isEmpty())
        parts << tr("The threshold lay below the noise of the searched sound in: %1.")
                     .arg(belowNoise.join(QStringLiteral(", ")));
    return parts.join(QLatin1Char('\n'));
}

} // namespace batchcallfinder
