#include "calls/CallsFileXml.h"

#include "sound/PlistCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace callsfilexml {
namespace {

// One entry of a call's stored dictionary: a number, or (with `text`) the species.
struct Entry {
    const QString* key = nullptr;
    double number = 0;
    const QString* text = nullptr;
};

const QString kCall = QStringLiteral("Call");
const QString kCallClass = QStringLiteral("callClass");
const QString kDiscrSpecies = QStringLiteral("DiscrSpecies");
const QString kDiscrProb = QStringLiteral("DiscrProb");

// Puts `entry` at its place in key order; an entry of the same key is replaced, as a map insert
// replaces it.
void place(std::vector<Entry>& entries, Entry entry)
{
    const auto at = std::lower_bound(entries.begin(), entries.end(), *entry.key,
        [](const Entry& e, const QString& key) { return *e.key < key; });
    if (at != entries.end() && *at->key == *entry.key)
        *at = entry;
    else
        entries.insert(at, entry);
}

// Appends the entries of callsfile::fileDictionary(call) in the order of its map: the
// measurements, the number, the class and the species result, every number widened to double.
// They point into `call`, which outlives them.
void appendStoredEntries(const CallMeasurements& call, std::vector<Entry>& entries)
{
    std::vector<Entry> own;
    own.reserve(size_t(call.callData.size()) + 4);
    for (auto it = call.callData.cbegin(); it != call.callData.cend(); ++it)
        own.push_back({&it.key(), double(it.value()), nullptr});
    place(own, {&kCall, double(float(call.callNumber)), nullptr});
    place(own, {&kCallClass, 0.0, nullptr});
    if (!call.species.isEmpty())
        place(own, {&kDiscrSpecies, 0.0, &call.species});
    if (!call.species.isEmpty() || call.speciesProb != 0.0f)
        place(own, {&kDiscrProb, double(call.speciesProb), nullptr});
    entries.insert(entries.end(), own.begin(), own.end());
}

// The stored entries of every call, one after the other; `ends` gets where each call's end.
std::vector<Entry> storedEntries(
    const std::vector<CallMeasurements>& calls, std::vector<size_t>& ends)
{
    std::vector<Entry> entries;
    ends.clear();
    for (const CallMeasurements& call : calls) {
        appendStoredEntries(call, entries);
        ends.push_back(entries.size());
    }
    return entries;
}

bool isPlainName(const QString& key)
{
    return !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    });
}

// Text the writer copies as it stands: printable ASCII that needs no escape in XML.
bool isPlainText(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x7F && u != u'&' && u != u'<' && u != u'>';
    });
}

void appendAscii(std::string& out, const QString& text)
{
    for (const QChar c : text)
        out.push_back(char(c.unicode()));
}

// A cursor over the writer's XML: whitespace between tags is skipped, everything else must match.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes)
        : m_at(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    // Consumes `text` when it follows at once.
    bool rest(const char* text)
    {
        const size_t n = std::strlen(text);
        if (size_t(m_end - m_at) < n || std::memcmp(m_at, text, n) != 0)
            return false;
        m_at += n;
        return true;
    }
    // Skips whitespace, then consumes `text` when it follows.
    bool take(const char* text)
    {
        skipSpace();
        return rest(text);
    }
    // `open`, exactly `text` (ASCII), `close`.
    bool takeElement(const char* open, const QString& text, const char* close)
    {
        if (!take(open) || m_end - m_at < text.size())
            return false;
        for (const QChar c : text) {
            if (char16_t(static_cast<unsigned char>(*m_at)) != c.unicode())
                return false;
            ++m_at;
        }
        return rest(close);
    }
    // "<real>" number "</real>", the number reading as `value`.
    bool takeReal(double value)
    {
        if (!take("<real>"))
            return false;
        double read = 0;
        if (rest("nan")) {
            read = std::numeric_limits<double>::quiet_NaN();
        } else if (rest("+infinity")) {
            read = std::numeric_limits<double>::infinity();
        } else if (rest("-infinity")) {
            read = -std::numeric_limits<double>::infinity();
        } else {
            const auto [next, ec] = std::from_chars(m_at, m_end, read);
            if (ec != std::errc())
                return false;
            m_at = next;
        }
        return (read == value || (std::isnan(read) && std::isnan(value))) && rest("</real>");
    }
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    const char* m_at;
    const char* m_end;
};

// Whether `xml` holds exactly these entries, call by call.
bool holds(
    const QByteArray& xml, const std::vector<Entry>& entries, const std::vector<size_t>& ends)
{
    Cursor c(xml);
    if (plistcodec::xmlPrologue().isEmpty() || !c.rest(plistcodec::xmlPrologue().constData()))
        return false;
    if (ends.empty())
        return c.take("<array/>") && c.take("</plist>") && c.atEnd();
    if (!c.take("<array>"))
        return false;
    size_t begin = 0;
    for (const size_t end : ends) {
        if (!c.take("<dict>"))
            return false;
        for (size_t k = begin; k < end; ++k) {
            const Entry& entry = entries[k];
            if (!c.takeElement("<key>", *entry.key, "</key>"))
                return false;
            if (entry.text ? !c.takeElement("<string>", *entry.text, "</string>")
                           : !c.takeReal(entry.number))
                return false;
        }
        if (!c.take("</dict>"))
            return false;
        begin = end;
    }
    return c.take("</array>") && c.take("</plist>") && c.atEnd();
}

} // namespace

std::optional<QByteArray> encode(const std::vector<CallMeasurements>& calls)
{
    std::vector<size_t> ends;
    const std::vector<Entry> entries = storedEntries(calls, ends);
    const QByteArray& prologue = plistcodec::xmlPrologue();
    std::string out(prologue.constData(), size_t(prologue.size()));
    out.reserve(out.size() + entries.size() * 48 + ends.size() * 24 + 64);
    if (calls.empty()) {
        out += "<array/>\n";
    } else {
        out += "<array>\n";
        char number[plistcodec::kRealTextCapacity];
        size_t begin = 0;
        for (const size_t end : ends) {
            // A stored dictionary always holds the number and the class, so it is never empty.
            out += "\t<dict>\n";
            for (size_t k = begin; k < end; ++k) {
                const Entry& entry = entries[k];
                if (!isPlainName(*entry.key) || (entry.text && !isPlainText(*entry.text)))
                    return std::nullopt;
                out += "\t\t<key>";
                appendAscii(out, *entry.key);
                out += "</key>\n";
                if (entry.text) {
                    out += "\t\t<string>";
                    appendAscii(out, *entry.text);
                    out += "</string>\n";
                } else {
                    out += "\t\t<real>";
                    out.append(number, plistcodec::realText(entry.number, number));
                    out += "</real>\n";
                }
            }
            out += "\t</dict>\n";
            begin = end;
        }
        out += "</array>\n";
    }
    out.append(plistcodec::xmlEpilogue().constData(), size_t(plistcodec::xmlEpilogue().size()));
    QByteArray bytes(out.data(), qsizetype(out.size()));
    if (!holds(bytes, entries, ends))
        return std::nullopt;
    return bytes;
}

bool readsBackAs(const QByteArray& xml, const std::vector<CallMeasurements>& calls)
{
    std::vector<size_t> ends;
    const std::vector<Entry> entries = storedEntries(calls, ends);
    return holds(xml, entries, ends);
}

} // namespace callsfilexml
