/*
 * Turns the bytes of a separated text file into a table that can be shown, sorted and averaged.
 * readFile() and readBytes() turn away what cannot be a table, then parse() finds the separators,
 * packs the cells into one buffer with row offsets and works out the averages. Cells and offsets
 * stay in file order; a sort yields only a list of file rows, which field() and rowFields() look
 * through. Cells remain text until a NumberFormat reads them, so each reader decides what an
 * unreadable number counts as.
 */
#include "inspect/core/Ardilon2Table.h"

#include "calls/MacRoman.h"
#include "inspect/core/SeparatedText.h"
#include "sound/OutsideFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>

QStringView Ardilon2Table::field(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0)
        return {};
    // With an order of {2, 0, 1}, shown row 0 is file row 2.
    const uint32_t fileRow = order.empty() ? uint32_t(row) : order[size_t(row)];
    const uint32_t first = (*rowStarts)[fileRow];
    const uint32_t end = (*rowStarts)[fileRow + 1];
    // The row's own length is the limit: with offsets 10 and 14, column 4 gives an empty view, not
    // the first cell of the next row.
    return uint32_t(column) < end - first ? cells->at(first + uint32_t(column)) : QStringView();
}

QString Ardilon2Table::header(int column) const
{
    return ardilon2table::shownText(headers.at(column));
}

QStringList Ardilon2Table::headerNames() const
{
    QStringList names;
    for (qsizetype c = 0; c < headers.size(); ++c)
        names << headers.at(c).toString();
    return names;
}

QStringList Ardilon2Table::rowFields(int row) const
{
    QStringList fields;
    if (row < 0 || row >= rowCount())
        return fields;
    const uint32_t fileRow = order.empty() ? uint32_t(row) : order[size_t(row)];
    // Only the cells the line had, so the list can be shorter than the headers.
    for (uint32_t i = (*rowStarts)[fileRow]; i < (*rowStarts)[fileRow + 1]; ++i)
        fields << cells->at(i).toString();
    return fields;
}

namespace ardilon2table {

QString shownText(QStringView text)
{
    if (text.size() <= kShownCharacters)
        return text.toString();
    qsizetype end = kShownCharacters;
    // Not between the halves of a surrogate pair.
    if (text[end - 1].isHighSurrogate())
        --end;
    return text.first(end).toString() + QStringLiteral("…");
}

std::optional<double> NumberFormat::read(QStringView raw) const
{
    // Read in place into a small ASCII buffer: the graph reads every cell of a column at once.
    const QStringView cell = raw.trimmed();
    // Each character of the cell adds at most one byte, so refusing cells of 128 characters or
    // more keeps the writes below inside the buffer.
    char buffer[128];
    if (cell.isEmpty() || cell.size() >= qsizetype(sizeof buffer))
        return std::nullopt;
    qsizetype i = 0, n = 0;
    if (cell[0] == u'-')
        buffer[n++] = '-';
    // A plus is skipped without being copied, because from_chars accepts a leading minus but no
    // plus.
    if (cell[0] == u'-' || cell[0] == u'+')
        ++i;
    bool digits = false, point = false;
    for (; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            buffer[n++] = char(c.unicode());
        } else if (!point && !m_separator.isEmpty() && cell.mid(i).startsWith(m_separator)) {
            // Whatever the table's separator, from_chars needs a point: with "," the cell "-1,5"
            // is handed on as "-1.5", while a cell "1.5" is no number.
            point = true;
            buffer[n++] = '.';
            // The loop's own ++i takes the last step over the separator.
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
    // The zeros go first, then a point left bare: 2.500 becomes 2.5, and 3.000 becomes 3.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A small negative such as -0.0001 rounds to -0.000 and arrives here as "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    // Comes last, since the trimming above looks for a point.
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

Ardilon2Table parse(const QString& text, const QString& localeDecimalSeparator)
{
    Ardilon2Table table;
    table.columnSeparator = detectColumnSeparator(text);
    if (table.columnSeparator == QLatin1String(","))
        table.decimalSeparator = QStringLiteral(".");  // the commas are the columns
    else
        table.decimalSeparator = detectDecimalSeparator(text).value_or(localeDecimalSeparator);
    // The struct's defaults already form a valid empty table: no headers, and the single offset 0
    // that makes rowCount() 0.
    if (text.isEmpty())
        return table;

    auto cells = std::make_shared<PackedTexts>();
    // The cells hold at most the text's characters: room for them at once, not a copy per growth.
    cells->reserve(text.size());
    // The leading 0 is the start of the first row. Each row kept adds its end, so n rows give n +
    // 1 offsets.
    auto rowStarts = std::make_shared<std::vector<uint32_t>>(1, 0);
    separatedtext::RecordReader records(text, table.columnSeparator.front());
    // The fields of the record at hand, reused from record to record.
    std::vector<QStringView> fields;
    int unnamed = 0;
    if (records.next(fields)) {
        for (const QStringView name : fields) {
            // The number counts the empty names, not the columns: "a", "", "b", "" become a,
            // Unnamed-1, b, Unnamed-2.
            if (name.isEmpty())
                table.headers.append(QStringLiteral("Unnamed-") + QString::number(++unnamed));
            else
                table.headers.append(name);
        }
    }
    while (records.next(fields)) {
        // One field is an empty line (or no table line) unless the table has a single column.
        if (fields.size() == 1 && table.headers.size() != 1)
            continue;
        // Fields past the last header have no column and are dropped. With 4 headers, a line of 6
        // fields adds 4 cells and a line of 2 adds 2.
        const size_t kept = std::min(fields.size(), size_t(table.headers.size()));
        for (size_t f = 0; f < kept; ++f)
            cells->append(fields[f]);
        rowStarts->push_back(uint32_t(cells->size()));
    }
    // Spare room is given back here because the table holds both buffers as const after the moves
    // below.
    cells->squeeze();
    rowStarts->shrink_to_fit();
    table.headers.squeeze();
    table.cells = std::move(cells);
    table.rowStarts = std::move(rowStarts);

    // The Average row, summed as 32-bit floats in file order.
    const int rows = table.rowCount();
    // Without rows the averages stay empty, which also avoids dividing by zero.
    if (rows > 0 && table.columnCount() > 3) {
        const NumberFormat format(table.decimalSeparator);
        std::vector<float> sums(size_t(table.columnCount()), 0.0f);
        for (int r = 0; r < rows; ++r) {
            const uint32_t first = (*table.rowStarts)[size_t(r)];
            const uint32_t end = (*table.rowStarts)[size_t(r) + 1];
            for (uint32_t c = 3; c < end - first; ++c)
                sums[c] += float(format.read(table.cells->at(first + c)).value_or(0.0));
        }
        // Entries 0 to 2 stay 0; they are there so that a column's number is its index.
        table.averages.resize(sums.size());
        // Divided by all rows, not by the readable ones: cells 4, x and 5 give 9 / 3 = 3.
        for (size_t c = 0; c < sums.size(); ++c)
            table.averages[c] = sums[c] / float(rows);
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
    // NUL is valid in UTF-8, so decodeText() would let it through. Text in UTF-16 with Latin
    // letters is refused here as well.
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
    QString reason;
    // A named pipe or a device named like a table is refused as it stands: opening one for
    // reading would wait for ever.
    if (!outsidefile::openForReading(file, &reason)) {
        if (error)
            *error = outsidefile::isRefusalOfWhatIsThere(reason)
                ? reason
                : QCoreApplication::translate("ardilon2Document", "The file could not be read: %1")
                      .arg(reason);
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        if (error)
            *error = QCoreApplication::translate("ardilon2Document", "The table is too large to open (over 64 MB).");
        return std::nullopt;
    }
    // One byte past the limit is asked for, so that a file that grew after the size check arrives
    // too large and is refused by readBytes(), not cut short unnoticed.
    return readBytes(file.read(kMaxFileBytes + 1), localeDecimalSeparator, error);
}

QString cellText(const Ardilon2Table& table, const NumberFormat& format, int row, int column)
{
    const QStringView cell = table.field(row, column);
    if (column < 3)
        return shownText(cell);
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
    if (column >= int(table.averages.size()))
        return QStringLiteral("---");
    const QString text = format.write(double(table.averages[size_t(column)]));
    return text.isEmpty() ? QStringLiteral("---") : text;
}

// Walks both texts in step. Where both stand at a digit, the whole runs are compared as one
// number; elsewhere one case-folded character is compared at a time. Runs are never converted to
// an integer, so their length cannot overflow anything.
int naturalCompare(QStringView a, QStringView b)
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
            // Stops before the last digit, so that a run of zeros keeps one: "000" and "0" compare
            // as equal.
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            // Runs of equal value can differ in length, so each index jumps to its own end: for
            // "a007b" and "a7c", i becomes 4 and j 2, and b against c decides.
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
    // One text is used up, so the one with characters left sorts later: "call" comes before
    // "call2".
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    // Texts that differ only in case or leading zeros also end here, so 0 does not mean identical.
    return 0;
}

std::vector<uint32_t> sortedOrder(const Ardilon2Table& table, int column, bool ascending,
    const std::atomic<bool>* cancelled)
{
    // Starting from the present order lets sorts build on each other: by column 1 and then by
    // column 0 leaves rows with equal column 0 in column 1 order.
    std::vector<uint32_t> order = table.order;
    if (order.empty()) {
        order.resize(size_t(table.rowCount()));
        for (size_t r = 0; r < order.size(); ++r)
            order[r] = uint32_t(r);
    }
    Ardilon2Table fileOrder;
    fileOrder.cells = table.cells;
    fileOrder.rowStarts = table.rowStarts;
    size_t comparisons = 0;
    bool stopped = false;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        // A cancelled sort ends quickly: every comparison after the flag says "in order".
        if (!stopped && cancelled && (++comparisons & 0xFFFF) == 0)
            stopped = cancelled->load();
        if (stopped)
            return false;
        const int c = naturalCompare(fileOrder.field(int(x), column), fileOrder.field(int(y), column));
        // Descending turns the test round, not the finished list, so equal rows keep their earlier
        // order in both directions.
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

} // namespace ardilon2table
