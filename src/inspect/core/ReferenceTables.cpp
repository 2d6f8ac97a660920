#include "inspect/core/ReferenceTables.h"

#include "calls/MacRoman.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace referencetables {

namespace {

// Companion tables are small; a bigger file is no table of ours.
constexpr qint64 kMaxTableBytes = 64LL << 20;

// `text` as a number with `decimal` as its decimal separator (or a point); none otherwise.
std::optional<double> number(QString text, QChar decimal)
{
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

bool headerAccepted(const QString& line, QChar separator)
{
    const QString s(separator);
    const QString plain = QStringLiteral("Datei") + s + QStringLiteral("Art") + s + QStringLiteral("Ruf") + s;
    const QString grouped = QStringLiteral("Datei") + s + QStringLiteral("Gruppe") + s + QStringLiteral("Art") + s
        + QStringLiteral("Ruf") + s;
    return line.startsWith(plain) || line.startsWith(grouped);
}

} // namespace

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
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{85}\\x0B\\x0C]"));
    const QStringList lines = text.split(newline);
    const QString& first = lines.first();
    const QChar separator = detectSeparator(first);
    const QChar decimal = separator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    if (!headerAccepted(first, separator))
        return std::nullopt;
    const QStringList columns = first.split(separator);
    Rows rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QStringList fields = lines[i].split(separator);
        QMap<QString, double> row;
        for (qsizetype k = 0; k < fields.size() && k < columns.size(); ++k)
            row.insert(columns[k], number(fields[k], decimal).value_or(0.0));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Rows> readReferenceCSV(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTableBytes)
        return std::nullopt;
    const std::optional<QString> text = macroman::decode(file.readAll());
    if (!text)
        return std::nullopt;
    return parseReferenceCSV(*text);
}

QString companionTablePath(const QString& callsFilePath)
{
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
    const QDateTime born = myotis.birthTime();
    return freshness(born.isValid() ? born : myotis.lastModified());
}

} // namespace referencetables
