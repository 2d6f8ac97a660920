#pragma once
// The batch call finder's work on one recording, and the values of a run: the recording is loaded,
// filtered as the settings ask, searched on its first channel, and only then are its companion
// files touched. With calls, the calls file and the measurement table replace the old ones
// together or not at all (old ones that differ go to the trash), and then the other table kind
// goes; without calls all three companions go; a recording that cannot be read (the outcome says
// why), or a search that was cancelled, leaves them as they were.
// Plain functions; the per-recording work runs on any thread.

#include "browser/core/BatchRunner.h"
#include "browser/core/BatchTrash.h"
#include "calls/CallFinderParameters.h"
#include "sound/SoundContainer.h"

#include <QString>

class SettingsStore;

namespace batchcallfinder {

// The linear threshold of a threshold popup title; 0.015625 for a title outside the table.
double thresholdFromTitle(const QString& title);
// The titles of the threshold popup, in menu order.
QStringList thresholdTitles();

struct Parameters {
    double duration = 0;  // minimum call duration, ms
    double distance = 0;  // largest gap between fit points, as typed (the finder's mincallint)
    double threshold = 0.015625; // linear fraction of full scale
    CallFinderParameters finder;
    SoundContainer::FilterSettings filters;
    bool ardilon2 = false; // "Saveardilon2Measurements": extended table ".ardilon2", else ".csv"
    QString decimalSeparator;
    batchtrash::Places trash; // where old companion files go (default: the system's trashes)
};

// The run's values: the sheet's three fields plus what the settings say about the finder, the
// filters and the table.
Parameters readParameters(SettingsStore& store, double duration, double distance, double threshold);

// Processes one recording (see the file comment).
RecordingOutcome findCallsInRecording(const QString& path, const Parameters& parameters,
    const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert);

// What the sheet says about the file filters of the settings ("High-pass before call finding" and
// its low-pass twin) that the run applies before each search, and that the document's Find Calls
// does not apply.
QString filterDescription(const SoundContainer::FilterSettings& filters);

// The alert at the end of a run: "Call finder finished", or "Call finder cancelled".
QString resultMessage(bool cancelled = false);
QString resultText(int64_t totalCalls, int64_t filesWithCalls, int selected);
// The whole informative text: for a cancelled run first how far it got, then the counts, the
// recordings that could not be read (each named, with the reason), those whose files could not be
// written (not counted), the files kept instead of trashed, the recordings whose old companion
// files went to the trash (each with its files and the trash folder that holds them) and the
// recordings whose threshold lay below the noise of the searched sound.
QString resultText(const BatchSummary& summary);

} // namespace batchcallfinder
