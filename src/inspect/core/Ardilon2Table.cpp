#include "inspect/core/Ardilon2Table.h"

#include "calls/MacRoman.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>

QString Ardilon2Table::field(int row, int column) const
{
    if (row < 0 || size_t(row) >= rows.size())
        return {};
    const QStringList& r = rows[size_t(row)];
    return column >= 0 && column < r.size() ? r[column] : QString();
}

namespace ardilon2table {

std::optional<double> NumberFormat::read(const QString& raw) const
{
    // Read in place into a small ASCII buffer: the graph reads every cell of a column at once.
    const QStringView cell = QStringView(raw).trimmed();
    char buffer[128];
    if (cell.isEmpty() || cell.size() >= qsizetype(sizeof buffer))
        return std::nullopt;
    qsizetype i = 0, n = 0;
    if (cell[0] == u'-')
        buffer[n++] = '-';
    if (cell[0] == u'-' || cell[0] == u'+')
        ++i;
    bool digits = false, point = false;
    for (; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            buffer[n++] = char(c.unicode());
        } else if (!point && !m_separator.isEmpty() && cell.mid(i).startsWith(m_separator)) {
            point = true;
            buffer[n++] = '.';
            i += m_separator.size() - 1;
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(buffer, buffer + n, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString NumberFormat::write(double value) const
{
    if (!std::isfinite(value))
        return {};
    QString text = QString::number(value, 'f', 3);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    text.replace(u'.', m_separator);
    return text;
}

QString decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // The identification software's tables are Mac OS Roman, where every byte is a character.
    return macroman::decode(bytes).value_or(QString::fromLatin1(bytes));
}

QString detectColumnSeparator(const QString& text)
{
    const qsizetype semicolons = text.count(u';');
    const qsizetype tabs = text.count(u'\t');
    const qsizetype commas = text.count(u',');
    if (tabs >= semicolons && tabs >= commas)
        return QStringLiteral("\t");
    if (semicolons >= commas)
        return QStringLiteral(";");
    return QStringLiteral(",");
}

std::optional<QString> detectDecimalSeparator(const QString& text)
{
    const qsizetype points = text.count(u'.');
    const qsizetype commas = text.count(u',');
    if (points == 0 && commas == 0)
        return std::nullopt;
    return points >= commas ? QStringLiteral(".") : QStringLiteral(",");
}

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

Ardilon2Table parse(const QString& text, const QString& localeDecimalSeparator)
{
    Ardilon2Table table;
    table.columnSeparator = detectColumnSeparator(text);
    if (table.columnSeparator == QLatin1String(","))
        table.decimalSeparator = QStringLiteral(".");  // the commas are the columns
    else
        table.decimalSeparator = detectDecimalSeparator(text).value_or(localeDecimalSeparator);
    if (text.isEmpty())
        return table;

    int unnamed = 0;
    bool first = true;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QString line = text.mid(start, i - start);
        start = i + 1;
        QStringList fields = line.split(table.columnSeparator);
        if (first) {
            first = false;
            for (QString& h : fields)
                if (h.isEmpty())
                    h = QStringLiteral("Unnamed-") + QString::number(++unnamed);
            table.headers = fields;
            continue;
        }
        // One field is an empty line (or no table line) unless the table has a single column.
        if (fields.size() == 1 && table.headers.size() != 1)
            continue;
        if (fields.size() > table.headers.size())
            fields.erase(fields.begin() + table.headers.size(), fields.end());
        table.rows.push_back(std::move(fields));
    }
    return table;
}

std::optional<Ardilon2Table> readBytes(const QByteArray& bytes, const QString& localeDecimalSeparator,
    QString* error)
{
    if (bytes.size() > kMaxFileBytes) {
        if (error)
            *error = QCoreApplication::translate("ardilon2Document", "The table is too large to open (over 64 MB).");
        return std::nullopt;
    }
    if (bytes.contains('\0')) {
        if (error)
            *error = QCoreApplication::translate("ardilon2Document", "The file is not a text table.");
        return std::nullopt;
    }
    return parse(decodeText(bytes), localeDecimalSeparator);
}

std::optional<Ardilon2Table> readFile(const QString& path, const QString& localeDecimalSeparator,
    QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QCoreApplication::translate("ardilon2Document", "The file could not be read: %1")
                         .arg(file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        if (error)
            *error = QCoreApplication::translate("ardilon2Document", "The table is too large to open (over 64 MB).");
        return std::nullopt;
    }
    return readBytes(file.read(kMaxFileBytes + 1), localeDecimalSeparator, error);
}

QString cellText(const Ardilon2Table& table, const NumberFormat& format, int row, int column)
{
    const QString cell = table.field(row, column);
    if (column < 3)
        return cell;
    const QString text = format.write(format.read(cell).value_or(-1.0));
    return text.isEmpty() ? QStringLiteral("---") : text;
}

QString averageText(const Ardilon2Table& table, const NumberFormat& format, int column,
    const QString& averageTitle)
{
    if (column == 0)
        return averageTitle;
    if (column < 3)
        return {};
    if (table.rows.empty())
        return QStringLiteral("---");
    float sum = 0;
    for (size_t r = 0; r < table.rows.size(); ++r)
        sum += float(format.read(table.field(int(r), column)).value_or(0.0));
    const QString text = format.write(double(sum / float(table.rows.size())));
    return text.isEmpty() ? QStringLiteral("---") : text;
}

int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    const qsizetype na = a.size(), nb = b.size();
    while (i < na && j < nb) {
        const QChar ca = a[i], cb = b[j];
        if (ca.isDigit() && cb.isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < na && a[ei].isDigit())
                ++ei;
            while (ej < nb && b[ej].isDigit())
                ++ej;
            // Compare the runs by value: skip leading zeros, then length, then digit by digit.
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar fa = ca.toCaseFolded(), fb = cb.toCaseFolded();
        if (fa != fb)
            return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

std::vector<QStringList> sortedRows(std::vector<QStringList> rows, int column, bool ascending)
{
    const auto cell = [column](const QStringList& r) { return column < r.size() ? r[column] : QString(); };
    std::stable_sort(rows.begin(), rows.end(), [&](const QStringList& x, const QStringList& y) {
        const int c = naturalCompare(cell(x), cell(y));
        return ascending ? c < 0 : c > 0;
    });
    return rows;
}

} // namespace ardilon2table
