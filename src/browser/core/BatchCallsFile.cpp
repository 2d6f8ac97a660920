#include "browser/core/BatchCallsFile.h"

#include "calls/CallsFile.h"
#include "sound/PlistCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace batchcallsfile {

namespace {

// A cursor over the writer's XML: whitespace between tags is skipped, everything else must match.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes)
        : m_at(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    // Skips whitespace, then consumes `text` when it follows.
    bool take(const char* text)
    {
        skipSpace();
        return rest(text);
    }
    // Skips everything up to and including `text`.
    bool skipPast(const char* text)
    {
        const size_t n = std::strlen(text);
        for (const char* p = m_at; size_t(m_end - p) >= n; ++p) {
            if (std::memcmp(p, text, n) == 0) {
                m_at = p + n;
                return true;
            }
        }
        return false;
    }
    // "<key>" key "</key>" with exactly `key` as its text.
    bool takeKey(const QByteArray& key)
    {
        if (!take("<key>"))
            return false;
        return rest(key.constData()) && rest("</key>");
    }
    // "<real>" number "</real>", the number reading as `value`.
    bool takeReal(double value)
    {
        if (!take("<real>"))
            return false;
        double read = 0;
        const auto [next, ec] = std::from_chars(m_at, m_end, read);
        if (ec != std::errc() || !(read == value || (std::isnan(read) && std::isnan(value))))
            return false;
        m_at = next;
        return rest("</real>");
    }
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end || (m_at + 1 == m_end && *m_at == '\0');
    }

private:
    // Consumes `text` when it follows at once.
    bool rest(const char* text)
    {
        const size_t n = std::strlen(text);
        if (size_t(m_end - m_at) < n || std::memcmp(m_at, text, n) != 0)
            return false;
        m_at += n;
        return true;
    }
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    const char* m_at;
    const char* m_end;
};

bool isNumber(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

} // namespace

bool readsBackAs(const QByteArray& xml, const QVariantList& entries)
{
    Cursor c(xml);
    if (!c.skipPast("<plist version=\"1.0\">"))
        return false;
    if (entries.isEmpty())
        return c.take("<array/>") && c.take("</plist>") && c.atEnd();
    if (!c.take("<array>"))
        return false;
    for (const QVariant& entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap dict = entry.toMap();
        if (dict.isEmpty()) {
            if (!c.take("<dict/>"))
                return false;
            continue;
        }
        if (!c.take("<dict>"))
            return false;
        for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
            // Keys of our calls are plain ASCII names; anything else takes the general check.
            const QByteArray key = it.key().toLatin1();
            if (!isNumber(*it) || key.contains('<') || key.contains('&') || !c.takeKey(key)
                || !c.takeReal(it->toDouble()))
                return false;
        }
        if (!c.take("</dict>"))
            return false;
    }
    return c.take("</array>") && c.take("</plist>") && c.atEnd();
}

QByteArray encode(const std::vector<CallMeasurements>& calls, QString* error)
{
    QVariantList entries;
    entries.reserve(qsizetype(calls.size()));
    for (const CallMeasurements& call : calls)
        entries.append(callsfile::fileDictionary(call));
    const QByteArray bytes = plistcodec::encode(entries, plistcodec::Format::Xml, error);
    if (!bytes.isEmpty() && readsBackAs(bytes, entries))
        return bytes;
    // Another shape, or a doubt: the general check decides.
    return callsfile::encode(calls, error);
}

} // namespace batchcallsfile
