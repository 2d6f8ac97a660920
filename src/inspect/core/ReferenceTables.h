#pragma once
// The reference library's companion tables and its age. A reference's calls file may have a table
// of the same name with the extension "csv" beside it (Mac OS Roman text, one call per line, the
// column names in the first line); the inspector's graphs then read the reference's values from
// it. The library is judged out of date when its "Myotis" folder was made before the references
// this version expects. Pure functions; any thread.

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace referencetables {

using Rows = std::vector<QMap<QString, double>>;

// The field separator judged from a table's first line: a tab if it holds one, else ";" if it holds
// one, else ",".
QChar detectSeparator(const QString& line);

// The rows of a table's text: none when the header does not begin "Datei", "Art", "Ruf" or
// "Datei", "Gruppe", "Art", "Ruf" (each followed by the separator). Fields are numbers with the
// decimal separator "," in tab and ";" tables and "." in "," tables (a decimal point is accepted in
// every table); anything else counts 0. Empty lines are skipped; fields past the header's names
// are dropped.
std::optional<Rows> parseReferenceCSV(const QString& text);
// The same for a file; none when it cannot be read or decoded.
std::optional<Rows> readReferenceCSV(const QString& path);
// The companion table's path of a reference calls file (the extension replaced by "csv").
QString companionTablePath(const QString& callsFilePath);

// The moment the library's references must be newer than: 1 March 2024, 00:00 local time.
QDateTime referenceMoment();
enum class Freshness { Outdated = 0, Current = 1, Unknown = 2 };
// Current when `referenceMoment` lies strictly before `created`, else Outdated; Unknown without a
// creation time.
Freshness freshness(const std::optional<QDateTime>& created, const QDateTime& moment = referenceMoment());
// The freshness of the library in `libraryFolder` by the creation time of its "Myotis" folder (its
// birth time, else its modification time); Unknown when the folder is missing.
Freshness referencesAreCurrent(const std::optional<QString>& libraryFolder);

} // namespace referencetables
