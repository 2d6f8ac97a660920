/*
 * Splits text into records and fields in one forward pass, without copying except where quotes
 * force it. Each call to next() starts at the stored position, collects fields until a line break
 * or the end of the text, and leaves the position just behind that break. The separator given at
 * construction fixes whether quotes have a meaning.
 */
#include "inspect/core/SeparatedText.h"

namespace separatedtext {

bool isLineBreak(QChar c)
{
    // CR and LF each end a line, so a CR LF pair yields an extra empty record, which callers have
    // to skip.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool quotesFields(QChar separator)
{
    return separator == u',' || separator == u';';
}

RecordReader::RecordReader(QStringView text, QChar separator)
    : m_text(text)
    , m_separator(separator)
    , m_quotes(quotesFields(separator))
{
}

qsizetype RecordReader::fieldEnd(qsizetype from) const
{
    qsizetype end = from;
    while (end < m_text.size() && m_text[end] != m_separator && !isLineBreak(m_text[end]))
        ++end;
    return end;
}

bool RecordReader::next(std::vector<QStringView>& fields)
{
    fields.clear();
    m_unquoted.clear();
    const qsizetype n = m_text.size();
    // The position may equal n once, which gives the empty record after a final line break; after
    // that it is n + 1 and reading stops.
    if (m_at > n)
        return false;
    const qsizetype recordStart = m_at;
    qsizetype at = m_at;
    for (;;) {
        // Stays -1 unless a closed quoted field is found, so an unclosed quote falls through to
        // the plain reading below.
        qsizetype end = -1;
        if (m_quotes && at < n && m_text[at] == u'"') {
            // The closing quote is the first one not doubled.
            qsizetype close = at + 1;
            bool doubled = false;
            while (close < n) {
                if (m_text[close] == u'"') {
                    if (close + 1 < n && m_text[close + 1] == u'"') {
                        doubled = true;
                        close += 2;
                        continue;
                    }
                    break;
                }
                ++close;
            }
            if (close < n) {
                // Text between the closing quote and the separator is kept as it stands.
                end = fieldEnd(close + 1);
                const QStringView inner = m_text.sliced(at + 1, close - at - 1);
                if (!doubled && end == close + 1) {
                    fields.push_back(inner);
                } else {
                    QString field = inner.toString();
                    if (doubled)
                        field.replace(QStringLiteral("\"\""), QStringLiteral("\""));
                    field += m_text.sliced(close + 1, end - close - 1);
                    // Growing the vector moves the QStrings but not their character data, so views
                    // pushed earlier in this record stay valid.
                    m_unquoted.push_back(std::move(field));
                    fields.push_back(m_unquoted.back());
                }
            }
        }
        if (end < 0) {
            end = fieldEnd(at);
            fields.push_back(m_text.sliced(at, end - at));
        }
        if (end < n && m_text[end] == m_separator) {
            at = end + 1;
            continue;
        }
        m_empty = end == recordStart;
        // Past a line break, or past the end of the text.
        m_at = end + 1;
        return true;
    }
}

} // namespace separatedtext
