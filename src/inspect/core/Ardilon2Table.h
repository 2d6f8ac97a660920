#pragma once
// A measurement table opened for viewing: character-separated text with a header line of column
// names and one row per call; columns 0 to 2 hold texts, the rest numbers. The separators are found
// from the text itself; cells of comma- and semicolon-separated tables may be quoted. Reading never
// writes the file. Plain functions and values; any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QStringView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Texts kept one after another in one buffer, each found by where it ends: a table of millions
// of cells holds its characters and one offset per cell, not a string object per cell.
class PackedTexts {
public:
    // Room for `chars` characters in all, so that a large table is not copied as it grows.
    void reserve(qsizetype chars) { m_chars.reserve(chars); }
    void append(QStringView text)
    {
        m_chars.append(text);
        m_ends.push_back(uint32_t(m_chars.size()));
    }
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QStringView at(qsizetype i) const
    {
        const uint32_t start = i == 0 ? 0 : m_ends[size_t(i - 1)];
        return QStringView(m_chars).mid(start, m_ends[size_t(i)] - start);
    }
    void squeeze()
    {
        m_chars.squeeze();
        m_ends.shrink_to_fit();
    }

private:
    QString m_chars;
    std::vector<uint32_t> m_ends;
};

struct Ardilon2Table {
    QString columnSeparator = QStringLiteral("\t");
    QString decimalSeparator = QStringLiteral(".");
    PackedTexts headers;
    // The data lines' cells, row after row; a row holds at most as many fields as there are
    // headers, fewer when its line had fewer. Shared by the sorted copies of a table.
    std::shared_ptr<const PackedTexts> cells = std::make_shared<const PackedTexts>();
    // Where each row's cells begin in `cells`, plus the end of the last row.
    std::shared_ptr<const std::vector<uint32_t>> rowStarts
        = std::make_shared<const std::vector<uint32_t>>(1, 0);
    // The rows in the order shown: file rows by index; empty for file order.
    std::vector<uint32_t> order;
    // The mean of each column from 3 on over all rows (unreadable and missing cells count as 0),
    // as 32-bit sums give it; nothing for the text columns and for a table without rows.
    std::vector<float> averages;

    int rowCount() const { return int(rowStarts->size() - 1); }
    int columnCount() const { return int(headers.size()); }
    // The column's name as shown (see ardilon2table::shownText).
    QString header(int column) const;
    // The cell of the row shown at `row`, or an empty text where the row is shorter than the
    // header.
    QStringView field(int row, int column) const;
    // Copies for small tables and tests: the header names, and the fields of a shown row.
    QStringList headerNames() const;
    QStringList rowFields(int row) const;
};

namespace ardilon2table {

// Files above this size are refused before they are read.
inline constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// A cell or a name is shown up to this many characters: a view lays out all of the text it is
// handed to draw or measure it, which for a cell of megabytes takes a minute and gigabytes.
inline constexpr qsizetype kShownCharacters = 1000;
// `text` whole when it has at most kShownCharacters characters, else its start and "…".
QString shownText(QStringView text);

// The numbers of a table: at most 3 fraction digits, no trailing zeros, no grouping.
class NumberFormat {
public:
    explicit NumberFormat(QString decimalSeparator = QStringLiteral("."))
        : m_separator(std::move(decimalSeparator))
    {
    }
    // The cell as a number: an optional sign, digits and at most one decimal separator; no value
    // for anything else (empty, text, the other separator, exponents).
    std::optional<double> read(QStringView cell) const;
    // An empty text for a value that is not finite.
    QString write(double value) const;
    const QString& decimalSeparator() const { return m_separator; }

private:
    QString m_separator;
};

// The text of the file's bytes: UTF-8 when the bytes are valid UTF-8, otherwise Mac OS Roman.
QString decodeText(const QByteArray& bytes);

// "\t" when tabs are the most frequent of tab, ";" and ",", else ";" when semicolons are, else ","
// (ties in that order); "\t" for a text with none of them.
QString detectColumnSeparator(const QString& text);
// "." when points are at least as frequent as commas, "," when commas are more frequent, no value
// when neither occurs.
std::optional<QString> detectDecimalSeparator(const QString& text);

// Splits the text into headers and rows with the detected separators; in a comma- or
// semicolon-separated table a quoted cell may hold the separator, line breaks and doubled quotes
// (separatedtext::RecordReader). A comma-separated table always takes "." as its decimal point; a
// text without either takes `localeDecimalSeparator`.
Ardilon2Table parse(const QString& text, const QString& localeDecimalSeparator);

// Reads a table from bytes or a file. Binary data (NUL bytes) and files over kMaxFileBytes give a
// message in `error` and no table; so do a folder, a named pipe, a device or a socket, refused
// before anything is opened that could wait (see outsidefile::openForReading).
std::optional<Ardilon2Table> readBytes(const QByteArray& bytes, const QString& localeDecimalSeparator,
    QString* error = nullptr);
std::optional<Ardilon2Table> readFile(const QString& path, const QString& localeDecimalSeparator,
    QString* error = nullptr);

// What a cell shows: the text of columns 0 to 2 (as shownText gives it); in the number columns the
// number written back by the table's format, "-1" for a cell that is no number (or missing), "---"
// when nothing is written.
QString cellText(const Ardilon2Table& table, const NumberFormat& format, int row, int column);
// The Average row: "Average" in column 0 (as given), nothing in 1 and 2, the mean of the column from
// 3 on, where unreadable and missing cells count as 0. No rows give "---".
QString averageText(const Ardilon2Table& table, const NumberFormat& format, int column,
    const QString& averageTitle);

// File-browser order: case-insensitive, digit runs compared by their value ("call2" < "call10").
int naturalCompare(QStringView a, QStringView b);
inline int naturalCompare(const QString& a, const QString& b)
{
    return naturalCompare(QStringView(a), QStringView(b));
}
// The shown order of the rows sorted stably by `column` (missing cells as empty texts), starting
// from the table's present order. Checks `cancelled` now and then; what it returns then is of no use.
std::vector<uint32_t> sortedOrder(const Ardilon2Table& table, int column, bool ascending,
    const std::atomic<bool>* cancelled = nullptr);

} // namespace ardilon2table
