#pragma once
// The calls file (extension "qzCalls") beside a recording: an XML property list whose root is an
// array of one dictionary per call. This is the one place that turns a stored call dictionary into
// a CallMeasurements record (`fromFileDictionary`) and a record into its stored dictionary; the
// sound document, the calls document, its paste and the reference loaders all go through it. Plain
// functions without state; any thread.

#include "calls/CallMeasurements.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace callsfile {

inline constexpr const char* kExtension = "qzCalls";

// Texts of the two failures the user sees.
QString readErrorText(); // "Error reading qzCalls file"
QString writeErrorText(); // "Unkown error saving file"
// What the user reads when a calls file beside a recording cannot be read or written: its name and
// the reason.
QString readFailureText(const QString& path, const QString& reason);
QString writeFailureText(const QString& path, const QString& reason);

// The reading rule: "Startsample", "Start", "SFreq", "EFreq", "Size", "Sizesample" when they hold
// numbers; "Time<n>"/"Freq<n>" for n = 1, 2, … up to the first missing "Time<n>"; "DiscrSpecies"
// and "DiscrProb" when present; the number from "Call". The record has no derived parameters. No
// value for an entry that cannot be a call: not a dictionary, "Call" missing or not an integral
// number, "Startsample" or "Sizesample" present but no number finite as a 32-bit float (NaN, an
// infinity, 1e300, a text, a Boolean, a date, data, a list or a dictionary), a place no recording
// has (see kMostSamples; with `soundSamples`, the sample count of the sound the calls lie on, also
// a call starting at or past its end), or a curve point whose "Time<n>"/"Freq<n>" is missing or not
// a number. `why` gets the reason when there is no value.
std::optional<CallMeasurements> fromFileDictionary(const QVariant& entry, QString* why = nullptr,
    std::optional<int64_t> soundSamples = std::nullopt);

// No recording reaches 2^36 samples (19 hours at 1 MHz, three days at 250 kHz; 256 GiB as
// floats): a "Startsample" beyond it, a "Sizesample" beyond it or not above 0, or a call that ends
// at or before sample 0 is no call of a recording. A start a little below 0 is kept: the call
// finder places a call that begins with the recording half its window before it.
inline constexpr int64_t kMostSamples = int64_t(1) << 36;

// The stored dictionary of a call: CallMeasurements::fileDictionary() with every number as a real,
// plus "DiscrSpecies" and "DiscrProb" when the call carries a species result.
QVariantMap fileDictionary(const CallMeasurements& call);

inline constexpr qsizetype kSkippedReasonsKept = 5;

struct Contents {
    std::vector<CallMeasurements> calls; // in file order, numbers as stored
    int skippedEntries = 0; // entries that were no call (see fromFileDictionary)
    // Why, for the first kSkippedReasonsKept of them: "entry 2: its “Startsample” is …".
    QStringList skippedReasons;
    // The message naming the measurement table beside the file when its rows did not all name
    // calls and its values were left out (readForCallsDocument); empty otherwise.
    QString tableLeftOut;
};

// What the user reads when calls of a file were left out: how many, and the file's name.
QString skippedCallsText(const QString& path, int count);
// The reasons of the left-out entries, one a line ("…" when there were more).
QString skippedCallsDetail(const Contents& contents);
// A calls file opened as a document that cannot be read: "Error reading qzCalls file", then the
// file's name and the reason.
QString openFailureText(const QString& path, const QString& reason);

// Parses the bytes of a calls file. No value (and `error` = readErrorText()) when they are not a
// property list whose root is an array; `detail` then gets the reason. With `soundSamples`, calls
// starting at or past the end of a sound of that many samples are left out too. The entries are
// read one by one, so that no more than one of them is held beside the calls: an XML file (what
// this program writes) may have up to plistcodec::kMaxStreamedBytes, a binary one up to
// plistcodec::kMaxInputBytes. `read` reads the file a block at a time, never holding it whole.
std::optional<Contents> decode(const QByteArray& bytes, QString* error = nullptr,
    QString* detail = nullptr, std::optional<int64_t> soundSamples = std::nullopt);
std::optional<Contents> read(
    const QString& path, QString* error = nullptr, QString* detail = nullptr);
// Whether the file at `path` reads as read() reads it, learnt without keeping its calls: no more
// than one entry is held at a time. None when `cancelled` was set before the answer (looked at
// between entries).
std::optional<bool> reads(const QString& path, const std::atomic<bool>* cancelled = nullptr);

// The most bytes a calls file may have (plistcodec::kMaxStreamedBytes): a larger one is refused
// before it is read.
inline constexpr qint64 kMostFileBytes = qint64(4) * 1024 * 1024 * 1024;

// A calls file is looked at as a file before a byte of it is read: only a plain file of at most
// `mostBytes` can be one. The reason it cannot be read ("The file is too large", a folder, a named
// pipe, a device, the system's reason when it cannot be looked at), or empty when it may be read.
// Only looks (stat), never opens: opening a named pipe waits for a writer. Any thread.
QString refusalBeforeReading(const QString& path, qint64 mostBytes = kMostFileBytes);

// Opens `file` (its name is the path) for reading without ever waiting: a named pipe or a device
// put at the path after it was looked at opens at once and is refused as the opened file is, with
// refusalBeforeReading's reasons. False, with the reason, when it cannot be read. Every reader and
// digest of a calls file opens it through here. Any thread.
bool openForReading(QFile& file, QString* reason = nullptr, qint64 mostBytes = kMostFileBytes);

// The XML property list of `calls`, in list order; an empty list gives an empty array. An "IPI" a
// call holds is written as it is true of that order (see CallIntervals.h). The bytes
// are read back before they are returned (see CallsFileXml.h for the quick check that calls of the
// usual shape get): no bytes (and `error`) when they would not read as these calls (a species name
// with a control character).
QByteArray encode(const std::vector<CallMeasurements>& calls, QString* error = nullptr);

// Writes the file atomically (temporary file in the same folder, then rename). An empty list
// writes an empty array, so that deleted calls stay deleted. On failure returns false with
// `error` = writeErrorText() and leaves any old file untouched; `detail` gets the reason (the
// system's, or what would not read back).
bool write(const QString& path, const std::vector<CallMeasurements>& calls,
    QString* error = nullptr, QString* detail = nullptr);

// The call at list position i gets the number i + 1.
void renumberCalls(std::vector<CallMeasurements>& calls);

// What the calls document does on opening a file: reads it, renumbers the calls and, when the
// measurement table (extension "ardilon2") lies beside it, fills the calls' identData from the
// table, row "Ruf" k to the call at position k (see measurementtable::readMeasurementTable; a table
// that does not fit is left out, with `tableLeftOut` set). The caller computes the derived
// parameters when the first call (if any) still has no identData.
std::optional<Contents> readForCallsDocument(
    const QString& path, QString* error = nullptr, QString* detail = nullptr);

// After the calls file at `callsPath` was written with `calls`: a measurement table ("ardilon2")
// beside it names its calls by their position, so it is written again from the same calls, with
// `decimalSeparator`; otherwise it would hand each call another call's values when the file is read
// again. True when there is no such table or it was written; false with the message for the user
// (the table's name and the reason) in `error`.
// Its "Datei" column names `sourcePath`.
bool keepTableBesideInStep(const QString& callsPath, const QString& sourcePath,
    const std::vector<CallMeasurements>& calls, const QString& decimalSeparator,
    QString* error = nullptr);

} // namespace callsfile
