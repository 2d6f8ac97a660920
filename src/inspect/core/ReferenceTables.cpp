/*
 * Reads a reference's table into one name-to-number map per line and judges the library's age from
 * a folder date. For a table, the file is opened under a size limit, decoded and split into
 * records; the first record must pass the header check before any row is read. A file that fails
 * on the way gives no rows object at all, whereas a bad number merely becomes 0. The age check is
 * separate and shares no state with the parsing.
 */
#include "inspect/core/ReferenceTables.h"

#include "calls/MacRoman.h"
#include "inspect/core/SeparatedText.h"
#include "sound/OutsideFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace referencetables {

namespace {

// Companion tables are small; a bigger file is no table of ours.
constexpr qint64 kMaxTableBytes = 64LL << 20;

// `text` as a number with `decimal` as its decimal separator (or a point); none otherwise.
std::optional<double> number(QString text, QChar decimal)
{
    // The point form is tried first, then a single decimal separator is swapped for a point. With
    // ",", "1,5" gives 1.5, while "1.234,5" and "1,234,5" give none, so grouped numbers are not
    // misread.
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    double value = text.toDouble(&ok); // the C form, with a point
    if (!ok && decimal != QLatin1Char('.') && text.count(decimal) == 1 && !text.contains(QLatin1Char('.'))) {
        text.replace(decimal, QLatin1Char('.'));
        value = text.toDouble(&ok);
    }
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The names must be followed by at least one more column.
bool headerAccepted(const std::vector<QStringView>& names)
{
    const auto startsWith = [&](std::initializer_list<QLatin1StringView> expected) {
        return names.size() > expected.size()
            && std::equal(expected.begin(), expected.end(), names.begin(),
                [](QLatin1StringView a, QStringView b) { return a == b; });
    };
    return startsWith(
               {QLatin1StringView("Datei"), QLatin1StringView("Art"), QLatin1StringView("Ruf")})
        || startsWith({QLatin1StringView("Datei"), QLatin1StringView("Gruppe"),
            QLatin1StringView("Art"), QLatin1StringView("Ruf")});
}

} // namespace

// The order decides mixed lines: "a;b,c" is split at the semicolon.
QChar detectSeparator(const QString& line)
{
    if (line.contains(QLatin1Char('\t')))
        return QLatin1Char('\t');
    if (line.contains(QLatin1Char(';')))
        return QLatin1Char(';');
    return QLatin1Char(',');
}

std::optional<Rows> parseReferenceCSV(const QString& text)
{
    qsizetype firstLineEnd = 0;
    while (firstLineEnd < text.size() && !separatedtext::isLineBreak(text[firstLineEnd]))
        ++firstLineEnd;
    // The separator has to be known before the reader is built, because it also decides whether
    // quotes count.
    const QChar separator = detectSeparator(text.first(firstLineEnd));
    const QChar decimal = separator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    separatedtext::RecordReader records(text, separator);
    std::vector<QStringView> fields;
    if (!records.next(fields) || !headerAccepted(fields))
        return std::nullopt;
    // The names are copied because the next call to next() refills `fields` and drops the storage
    // behind unquoted views.
    QStringList columns;
    for (const QStringView name : fields)
        columns << name.toString();
    Rows rows;
    while (records.next(fields)) {
        if (records.recordWasEmpty())
            continue;
        // A row shorter than the header lacks the missing keys; they are not set to 0. When two
        // columns share a name, the later one wins.
        QMap<QString, double> row;
        for (size_t k = 0; k < fields.size() && qsizetype(k) < columns.size(); ++k)
            row.insert(columns[qsizetype(k)], number(fields[k].toString(), decimal).value_or(0.0));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Rows> readReferenceCSV(const QString& path)
{
    QFile file(path);
    // A named pipe or a device put beside the reference is no table: never waited on.
    if (!outsidefile::openForReading(file, nullptr, kMaxTableBytes))
        return std::nullopt;
    const std::optional<QString> text = macroman::decode(file.readAll());
    if (!text)
        return std::nullopt;
    return parseReferenceCSV(*text);
}

QString companionTablePath(const QString& callsFilePath)
{
    // Only the last extension goes: "a.b.xyz" becomes "a.b.csv" in the same folder.
    const QFileInfo info(callsFilePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
}

QDateTime referenceMoment()
{
    return QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::LocalTime);
}

Freshness freshness(const std::optional<QDateTime>& created, const QDateTime& moment)
{
    if (!created || !created->isValid())
        return Freshness::Unknown;
    return moment < *created ? Freshness::Current : Freshness::Outdated;
}

Freshness referencesAreCurrent(const std::optional<QString>& libraryFolder)
{
    if (!libraryFolder)
        return Freshness::Unknown;
    const QFileInfo myotis(QDir(*libraryFolder).filePath(QStringLiteral("Myotis")));
    if (!myotis.isDir())
        return Freshness::Unknown;
    // Some file systems record no birth time, which makes `born` invalid.
    const QDateTime born = myotis.birthTime();
    return freshness(born.isValid() ? born : myotis.lastModified());
}

} // namespace referencetables
