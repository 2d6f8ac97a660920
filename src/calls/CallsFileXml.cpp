#include "calls/CallsFileXml.h"

#include "sound/PlistCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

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

// The entries of callsfile::fileDictionary(call) in the order of its map, in `entries` (emptied
// first): the measurements, the number, the class and the species result, every number widened to
// double. They point into `call`, which outlives them. One call's at a time, so that the entries of
// a list of tens of thousands of calls are never all held.
void storedEntries(const CallMeasurements& call, std::vector<Entry>& entries)
{
    entries.clear();
    for (auto it = call.callData.cbegin(); it != call.callData.cend(); ++it)
        entries.push_back({&it.key(), double(it.value()), nullptr});
    place(entries, {&kCall, double(float(call.callNumber)), nullptr});
    place(entries, {&kCallClass, 0.0, nullptr});
    if (!call.species.isEmpty())
        place(entries, {&kDiscrSpecies, 0.0, &call.species});
    if (!call.species.isEmpty() || call.speciesProb != 0.0f)
        place(entries, {&kDiscrProb, double(call.speciesProb), nullptr});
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

void appendAscii(QByteArray& out, const QString& text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    for (const QChar c : text)
        *to++ = char(c.unicode());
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

// Whether `xml` holds exactly the stored entries of `calls`, call by call.
bool holds(const QByteArray& xml, const std::vector<CallMeasurements>& calls)
{
    Cursor c(xml);
    if (plistcodec::xmlPrologue().isEmpty() || !c.rest(plistcodec::xmlPrologue().constData()))
        return false;
    if (calls.empty())
        return c.take("<array/>") && c.take("</plist>") && c.atEnd();
    if (!c.take("<array>"))
        return false;
    std::vector<Entry> entries;
    for (const CallMeasurements& call : calls) {
        if (!c.take("<dict>"))
            return false;
        storedEntries(call, entries);
        for (const Entry& entry : entries) {
            if (!c.takeElement("<key>", *entry.key, "</key>"))
                return false;
            if (entry.text ? !c.takeElement("<string>", *entry.text, "</string>")
                           : !c.takeReal(entry.number))
                return false;
        }
        if (!c.take("</dict>"))
            return false;
    }
    return c.take("</array>") && c.take("</plist>") && c.atEnd();
}

// The most bytes the writer spends on one entry.
qsizetype entryBytesAtMost(const Entry& entry)
{
    // "\t\t<key>" "</key>\n" and "\t\t<string>" "</string>\n" or "\t\t<real>" "</real>\n".
    return 14 + entry.key->size()
        + (entry.text ? 20 + entry.text->size() : 16 + plistcodec::kRealTextCapacity);
}

} // namespace

std::optional<QByteArray> encode(const std::vector<CallMeasurements>& calls)
{
    const QByteArray& prologue = plistcodec::xmlPrologue();
    const QByteArray& epilogue = plistcodec::xmlEpilogue();
    // Room for the whole file at once: a list of hundreds of megabytes that grew by doubling
    // would hold up to three times its size while it moves.
    std::vector<Entry> entries;
    qsizetype most = prologue.size() + epilogue.size() + 32;
    for (const CallMeasurements& call : calls) {
        storedEntries(call, entries);
        most += 32; // "\t<dict>\n" "\t</dict>\n"
        for (const Entry& entry : entries) {
            if (!isPlainName(*entry.key) || (entry.text && !isPlainText(*entry.text)))
                return std::nullopt;
            most += entryBytesAtMost(entry);
        }
    }
    QByteArray out;
    out.reserve(most);
    out += prologue;
    if (calls.empty()) {
        out += "<array/>\n";
    } else {
        out += "<array>\n";
        char number[plistcodec::kRealTextCapacity];
        for (const CallMeasurements& call : calls) {
            // A stored dictionary always holds the number and the class, so it is never empty.
            out += "\t<dict>\n";
            storedEntries(call, entries);
            for (const Entry& entry : entries) {
                out += "\t\t<key>";
                appendAscii(out, *entry.key);
                out += "</key>\n";
                if (entry.text) {
                    out += "\t\t<string>";
                    appendAscii(out, *entry.text);
                    out += "</string>\n";
                } else {
                    out += "\t\t<real>";
                    out.append(number, plistcodec::realText(entry.number, number) - number);
                    out += "</real>\n";
                }
            }
            out += "\t</dict>\n";
        }
        out += "</array>\n";
    }
    out += epilogue;
    if (!holds(out, calls))
        return std::nullopt;
    return out;
}

bool readsBackAs(const QByteArray& xml, const std::vector<CallMeasurements>& calls)
{
    return holds(xml, calls);
}

namespace {

// The writer's bytes from a device, a block at a time; every key with its value lies whole in the
// window that `window` makes available.
class WriterSpelling {
public:
    explicit WriterSpelling(QIODevice& device)
        : m_device(device)
    {
    }

    Reading read(const std::function<bool(const std::vector<StoredValue>&)>& entry)
    {
        const QByteArray& prologue = plistcodec::xmlPrologue();
        if (prologue.isEmpty() || !window(prologue.size()) || !rest(prologue.constData()))
            return Reading::OtherSpelling;
        window(kWindow);
        if (take("<array/>"))
            return end() ? Reading::Read : Reading::OtherSpelling;
        if (!take("<array>"))
            return Reading::OtherSpelling;
        std::vector<StoredValue> entries;
        for (;;) {
            window(kWindow);
            if (take("</array>"))
                return end() ? Reading::Read : Reading::OtherSpelling;
            if (!take("<dict>") || !dictionary(entries))
                return Reading::OtherSpelling;
            if (!entry(entries))
                return Reading::Stopped;
        }
    }

private:
    // Longer than any key with its value the writer spells for a call: a longer one is read by
    // the general reader.
    static constexpr qsizetype kWindow = 4096;
    static constexpr qsizetype kBlock = 1024 * 1024;

    // At least `bytes` bytes ahead unless the device ends sooner; false when it does.
    bool window(qsizetype bytes)
    {
        if (m_bytes.size() - m_at >= bytes || m_ended)
            return m_bytes.size() - m_at >= bytes;
        m_bytes.remove(0, m_at);
        m_at = 0;
        while (!m_ended && m_bytes.size() < bytes) {
            const qsizetype had = m_bytes.size();
            m_bytes.resize(had + kBlock);
            const qint64 got = m_device.read(m_bytes.data() + had, kBlock);
            m_bytes.resize(had + std::max<qint64>(got, 0));
            m_ended = got <= 0;
        }
        return m_bytes.size() - m_at >= bytes;
    }
    const char* at() const { return m_bytes.constData() + m_at; }
    qsizetype left() const { return m_bytes.size() - m_at; }

    bool rest(const char* text)
    {
        const auto n = qsizetype(std::strlen(text));
        if (left() < n || std::memcmp(at(), text, size_t(n)) != 0)
            return false;
        m_at += n;
        return true;
    }
    void skipSpace()
    {
        const char* bytes = m_bytes.constData();
        while (m_at < m_bytes.size()
            && (bytes[m_at] == ' ' || bytes[m_at] == '\t' || bytes[m_at] == '\n'
                || bytes[m_at] == '\r'))
            ++m_at;
    }
    bool take(const char* text)
    {
        skipSpace();
        return rest(text);
    }
    // Only space after the end of the list, up to the end of the device.
    bool end()
    {
        if (!take("</plist>"))
            return false;
        for (;;) {
            skipSpace();
            if (left() > 0)
                return false;
            if (!window(1))
                return true;
        }
    }

    // The characters up to the next '<' that `allowed` takes, at least one; false for any other.
    template <typename Allowed>
    std::optional<std::pair<const char*, qsizetype>> run(Allowed allowed)
    {
        const char* begin = at();
        qsizetype n = 0;
        while (n < left() && begin[n] != '<') {
            if (!allowed(begin[n]))
                return std::nullopt;
            ++n;
        }
        if (n == 0 || n == left())
            return std::nullopt;
        m_at += n;
        return std::pair {begin, n};
    }

    // The key of `entries[index]`: the one of the dictionary before at that place when it is the
    // same, so that recurring keys are one shared text.
    void setKey(std::vector<StoredValue>& entries, size_t index, const char* name, qsizetype n)
    {
        if (index >= m_keys.size())
            m_keys.resize(index + 1);
        QString& known = m_keys[index];
        // Looked at through at(): the text is shared with the dictionary before, and writing
        // access would copy it for every key read.
        bool same = known.size() == n;
        for (qsizetype i = 0; same && i < n; ++i)
            same = known.at(i).unicode() == char16_t(static_cast<unsigned char>(name[i]));
        if (!same)
            known = QString::fromLatin1(name, n);
        entries[index].key = known;
    }

    bool dictionary(std::vector<StoredValue>& entries)
    {
        size_t count = 0;
        for (;;) {
            window(kWindow);
            if (take("</dict>"))
                break;
            if (!take("<key>"))
                return false;
            const auto name = run([](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            });
            if (!name || !rest("</key>"))
                return false;
            if (entries.size() <= count)
                entries.resize(count + 1);
            setKey(entries, count, name->first, name->second);
            StoredValue& value = entries[count];
            // Keys in increasing order, as the writer writes a map: no key twice.
            if (count > 0 && !(entries[count - 1].key < value.key))
                return false;
            if (take("<real>")) {
                const auto text = run([](char c) {
                    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-'
                        || c == '+' || c == 'n' || c == 'a' || c == 'i' || c == 'f' || c == 't'
                        || c == 'y';
                });
                if (!text || !real(text->first, text->second, &value.number) || !rest("</real>"))
                    return false;
                value.isText = false;
            } else if (take("<string>")) {
                const auto text
                    = run([](char c) { return c >= 0x20 && c < 0x7F && c != '&' && c != '>'; });
                if (!text || !rest("</string>"))
                    return false;
                value.text = QString::fromLatin1(text->first, text->second);
                value.isText = true;
            } else {
                return false;
            }
            ++count;
        }
        entries.resize(count);
        return true;
    }

    // A number as realText spells it.
    static bool real(const char* text, qsizetype n, double* value)
    {
        const std::string_view spelled(text, size_t(n));
        if (spelled == "nan")
            *value = std::numeric_limits<double>::quiet_NaN();
        else if (spelled == "+infinity")
            *value = std::numeric_limits<double>::infinity();
        else if (spelled == "-infinity")
            *value = -std::numeric_limits<double>::infinity();
        else if (spelled.find_first_of("naifty") != std::string_view::npos)
            return false; // another spelling of a non-finite number
        else {
            const auto [next, ec] = std::from_chars(text, text + n, *value);
            return ec == std::errc() && next == text + n;
        }
        return true;
    }

    QIODevice& m_device;
    QByteArray m_bytes;
    qsizetype m_at = 0;
    bool m_ended = false;
    std::vector<QString> m_keys;
};

} // namespace

Reading readEntries(
    QIODevice& device, const std::function<bool(const std::vector<StoredValue>&)>& entry)
{
    return WriterSpelling(device).read(entry);
}

} // namespace callsfilexml
