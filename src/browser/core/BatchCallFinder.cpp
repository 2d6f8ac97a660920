#include "browser/core/BatchCallFinder.h"

#include "app/core/FirstLaunchSettings.h"
#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/MeasurementTable.h"
#include "calls/QZCallFinder.h"
#include "sound/SettingsStore.h"
#include "sound/SoundFilterSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <utility>
#include <variant>

namespace batchcallfinder {

namespace {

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

void removeIfPresent(const QString& path)
{
    if (QFile::exists(path))
        QFile::remove(path); // a failure leaves the old file; the run goes on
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
    return firstlaunch::thresholdForTitle(title);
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
    p.ardilon2 = store.defaultsBool(DefaultsKey::Saveardilon2Measurements).value_or(false);
    p.decimalSeparator = measurementtable::decimalSeparatorForSetting(int(
        store.intValue(QLatin1String(SettingsKey::DecimalSeparatorForExport)).value_or(0)));
    return p;
}

RecordingOutcome findCallsInRecording(const QString& path, const Parameters& parameters,
    const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert)
{
    RecordingOutcome outcome;
    auto loaded = SoundContainer::load(path);
    if (!std::holds_alternative<SoundContainer>(loaded))
        return outcome; // skipped without a message; its companion files stay
    SoundContainer& sound = std::get<SoundContainer>(loaded);
    outcome.loaded = true;

    if (parameters.filters.lowpassBeforeCallFinding)
        raiseFilterAlert(sound.applyDefaultFilters(parameters.filters), alert);
    else if (parameters.filters.hipassBeforeCallFinding)
        raiseFilterAlert(sound.applyDefaultHighPass(parameters.filters), alert);

    const LoadedSound delegate(sound);
    QZCallFinder finder(parameters.finder);
    // Every recording is searched on its stored time scale.
    finder.setDelayFactor(1);
    finder.setDelegate(const_cast<LoadedSound*>(&delegate));
    finder.setSamplerate(sound.header().samplerate);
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

    const QString callsPath = companion(path, callsfile::kExtension);
    const QString csvPath = companion(path, measurementtable::kCsvExtension);
    const QString ardilon2Path = companion(path, measurementtable::kArdilon2Extension);
    if (calls.empty()) {
        removeIfPresent(callsPath);
        removeIfPresent(csvPath);
        removeIfPresent(ardilon2Path);
        return outcome;
    }

    outcome.calls = int64_t(calls.size());
    CallCSVExporter().computeParameters(calls, false);
    if (!callsfile::write(callsPath, calls)) {
        qWarning("Default error");
        outcome.beep = true;
    }
    const QString tablePath = parameters.ardilon2 ? ardilon2Path : csvPath;
    measurementtable::writeMeasurementTable(
        calls, parameters.ardilon2, tablePath, path, parameters.decimalSeparator);
    removeIfPresent(parameters.ardilon2 ? csvPath : ardilon2Path);
    return outcome;
}

QString resultMessage()
{
    return QCoreApplication::translate("BrowseFolder", "Call finder finished");
}

QString resultText(int64_t totalCalls, int64_t filesWithCalls, int selected)
{
    return QCoreApplication::translate("BrowseFolder", "Overall %1 calls were found in %2 of %3 files.")
        .arg(totalCalls)
        .arg(filesWithCalls)
        .arg(selected);
}

} // namespace batchcallfinder
