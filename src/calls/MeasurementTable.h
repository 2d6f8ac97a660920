#pragma once
// The measurement table: tab-separated text in Mac OS Roman, one header line of parameter names and
// one row of derived parameters per call, for the separate identification software ("ardilon2",
// with the extended columns) and for spreadsheets ("csv", without them). Writer and reader of the
// format. Plain functions; any thread. Settings (the decimal separator, the table kind) are read by
// the caller and passed in.

#include "calls/CallMeasurements.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace measurementtable {

inline constexpr const char* kArdilon2Extension = "ardilon2";
inline constexpr const char* kCsvExtension = "csv";

// The 109 column names, or 129 with the extended columns, in file order.
QStringList columnNames(bool extended);
// The header line: the column names joined by tabs.
QString headerLine(bool extended);

// The decimal separator for the integer setting "DecimalSeparatorForExport": 1 a comma, 2 a point,
// anything else (or absent, passed as 0) the current locale's.
QString decimalSeparatorForSetting(int settingValue);

// A 32-bit float as the table writes it: no grouping, 1 to 7 fraction digits, at least one integer
// digit, rounded half to even (45 → "45.0", 0.123456789 → "0.1234568"), with `decimalSeparator`.
QString formatNumber(float value, const QString& decimalSeparator);

// A table cell as a number: either decimal separator is accepted, then the current locale's form.
// No value for text that is no number.
std::optional<float> parseNumber(const QString& cell);

// The text of the table: the header, then a line feed and a row for every call that has identData
// (in list order); no line break at the end. `sourcePath` names the recording in the "Datei"
// column (characters Mac OS Roman lacks become "_"); "Ruf" is the call's position in the list,
// from 1.
QString measurementTableText(const std::vector<CallMeasurements>& calls, bool extended,
    const QString& sourcePath, const QString& decimalSeparator);

// Writes the table in Mac OS Roman, atomically (temporary file in the same folder, then rename).
// A failure (unwritable place, a character that Mac OS Roman cannot hold) logs "Error occured "
// with the reason, returns false with the reason in `error` and leaves an existing table as it was.
bool writeMeasurementTable(const std::vector<CallMeasurements>& calls, bool extended,
    const QString& targetPath, const QString& sourcePath, const QString& decimalSeparator,
    QString* error = nullptr);

// What the user reads when the table at `path` could not be written: its name and the reason.
QString writeFailureText(const QString& path, const QString& reason);

// Reads the table at `path` into the identData of `callMeasures`, replacing what was there. Every
// column becomes an entry (text cells such as "Datei" and "Art" as 0; a cell that is no number as
// 0). Empty lines are skipped, so CR LF line ends work. Each row names its call in "Ruf": the call
// at list position "Ruf" − 1 when every row has a distinct whole "Ruf" within the calls. (A table
// whose "Ruf" values reach beyond the last call but are all numbers the calls carry goes by those
// numbers: older writers stored them.) A table whose rows cannot all be matched so (no "Ruf", one
// twice, a number no call has) is not used at all: `unmatched` then gets the message for the user,
// naming the file. An unreadable table, or one without rows, changes nothing. Returns the number
// of calls that got values.
int readMeasurementTable(const QString& path, std::vector<CallMeasurements>& callMeasures,
    QString* unmatched = nullptr);
// The same for the bytes of a table; `unmatched` tells whether its rows could not all be matched.
int readMeasurementTableBytes(const QByteArray& bytes, std::vector<CallMeasurements>& callMeasures,
    bool* unmatched = nullptr);
// What the user reads when the rows of the table at `path` do not all name calls.
QString unmatchedTableText(const QString& path);

} // namespace measurementtable
