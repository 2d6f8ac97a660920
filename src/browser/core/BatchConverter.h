#pragma once
// The batch converter's work on one recording and the values of a run: load, low-pass, high-pass,
// new rate (resampled or only relabelled), then write in the chosen format. A wave output keeps the
// metadata chunks of a wave source. A file already at the target goes to the trash and is replaced
// atomically, so the target is never missing and a failed write keeps the old file (a target that
// cannot be trashed fails the recording and stays). A recording that holds fewer samples than its
// header claims is converted with the samples it holds, and the result says so. Plain functions; the per-recording work runs on
// any thread.

#include "browser/core/BatchRunner.h"
#include "browser/core/BatchTrash.h"
#include "sound/SoundTypes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace batchconverter {

struct Format {
    FileTypes type = FileTypes::windows_wave;
    QString extension = QStringLiteral("wav");
};
// "Raw" gives the recorder's raw format (".raw"); any other title, or none, 16-bit wave (".wav").
Format formatForTitle(const QString& title);
// The titles of the format popup.
QStringList formatTitles();

// The integer value of a whole-kHz text field times 1000 ("12.5" → 12000); 0 for no number.
int64_t kHzFieldToHz(const QString& text);

struct Parameters {
    bool overwrite = true;     // write beside the source
    Format format;
    bool changeRate = false;
    bool resample = false;
    int64_t newRate = 0;       // Hz
    bool lowPass = false;
    int64_t lowPassCutoff = 0; // Hz
    int64_t lowPassType = 0;   // 1: Butterworth, otherwise one biquad
    double lowPassQ = 0.707;
    bool hiPass = false;
    int64_t hiPassCutoff = 0;  // Hz
    double hiPassQ = 0.707;
    std::optional<QString> targetFolder; // used when overwrite is off
    batchtrash::Places trash; // where an old target goes (default: the system's trashes)
};

// Why a run cannot start (a text for the sheet), or no value.
std::optional<QString> validate(const Parameters& parameters);

// Where `sourcePath` is written.
QString targetPath(const QString& sourcePath, const Parameters& parameters);

// Converts one recording (see the file comment). `failed` is set for every recording that was
// loaded but not written.
RecordingOutcome convertRecording(const QString& path, const Parameters& parameters,
    const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert);

// The alert at the end of a run: "Converter finished", or "Converter cancelled".
QString resultMessage(bool cancelled = false);
// "The conversion was not possible for %d recordings."
QString resultText(int64_t failures);
// The whole informative text: how many recordings were converted (and, for a cancelled run, how
// far it got), the failures, and for each recording that failed or could not be read, why; the
// recordings that were shorter than their headers claim are named too.
QString resultText(const BatchSummary& summary);

} // namespace batchconverter
