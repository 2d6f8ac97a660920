#pragma once
// Records and fields of a character-separated table. Comma- and semicolon-separated tables follow
// the common quoting convention of spreadsheets: a field that begins with a double quote runs to
// the next lone double quote and may hold the separator and line breaks, and "" inside it is one
// quote. Tab-separated tables (the measurement tables this program and the identification software
// write) take every character as it is. Plain functions and values; any thread.

#include <QString>
#include <QStringView>

#include <vector>

namespace separatedtext {

// The characters that end a line: line feed, vertical tab, form feed, carriage return, next line,
// line and paragraph separator.
bool isLineBreak(QChar c);

// Whether fields of a table separated by `separator` may be quoted: for "," and ";".
bool quotesFields(QChar separator);

// Reads a text record by record. A record ends at a line break outside quotes; a text that ends
// with a line break ends with an empty record. A quote that opens a field but is never closed is
// an ordinary character: the field and its record end where they would without it, so one stray
// quote does not swallow the rest of the table.
class RecordReader {
public:
    RecordReader(QStringView text, QChar separator);

    // The next record's fields, as views into the text or into storage this reader keeps until the
    // next call; false when the text has no more records.
    bool next(std::vector<QStringView>& fields);
    // Whether the record last read was an empty line.
    bool recordWasEmpty() const { return m_empty; }

private:
    // The end of the unquoted field that starts at `from`.
    qsizetype fieldEnd(qsizetype from) const;

    QStringView m_text;
    QChar m_separator;
    bool m_quotes;
    qsizetype m_at = 0;
    bool m_empty = false;
    std::vector<QString> m_unquoted;
};

} // namespace separatedtext
