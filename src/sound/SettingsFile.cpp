#include "sound/SettingsFile.h"

#include "sound/PlistCodec.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>

namespace settingsfile {

namespace {

QString notADictionary()
{
    return QStringLiteral("its root is no dictionary");
}

// Whether the XML list refers to an entity it does not define, with where. The list reader takes
// such a reference for one of the document type it names without including, and reads it as
// nothing: the value holding it would come back as another. Only an '&' that starts no character
// reference and none of XML's own entities calls for the look.
bool refersToUndefinedEntity(const QByteArray& bytes, QString* where)
{
    static constexpr QByteArrayView kOwnEntities[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    bool suspect = false;
    for (qsizetype at = bytes.indexOf('&'); at >= 0 && !suspect; at = bytes.indexOf('&', at + 1)) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(at + 1);
        suspect = !rest.startsWith('#')
            && std::none_of(std::begin(kOwnEntities), std::end(kOwnEntities),
                [&](QByteArrayView entity) { return rest.startsWith(entity); });
    }
    if (!suspect)
        return false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::EntityReference) {
            *where = QStringLiteral("line %1: the entity “%2” is not defined")
                         .arg(xml.lineNumber())
                         .arg(xml.name());
            return true;
        }
    }
    return false;
}

// The text of an XML list in UTF-8, which the scanner below reads: a list in another encoding
// (UTF-16 or 32, or one its declaration names) is converted; bytes of no known encoding stay.
QByteArray asUtf8(const QByteArray& bytes)
{
    std::optional<QStringConverter::Encoding> encoding
        = QStringConverter::encodingForData(bytes, u'<');
    if (!encoding || *encoding == QStringConverter::Utf8) {
        QXmlStreamReader xml(bytes);
        xml.readNext();
        const QString declared = xml.documentEncoding().toString();
        if (declared.isEmpty() || declared.compare(u"UTF-8", Qt::CaseInsensitive) == 0)
            return bytes;
        encoding = QStringConverter::encodingForName(declared.toLatin1().constData());
        if (!encoding)
            return bytes;
    }
    QStringDecoder decoder(*encoding);
    const QString text = decoder(bytes);
    return text.toUtf8();
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Finds where the elements of an XML list begin and end from their tags alone, without judging
// what lies between them, so that an error inside one value (a raw '&', an undefined or runaway
// entity, a stray or unclosed tag) does not hide where the next key begins. Every byte is looked
// at a bounded number of times, and it keeps at most kNamedDepth names of open elements.
class TagScanner {
public:
    explicit TagScanner(QByteArrayView text)
        : m_text(text)
    {
    }

    struct Tag {
        QByteArrayView name; // empty when the '<' starts no tag
        qsizetype end = 0; // just after the tag
        bool closing = false; // </name>
        bool empty = false; // <name/>, or a tag that holds no content (<!…>, never closed)
    };
    struct Span {
        qsizetype end = 0; // just after the element, or where it was found cut off
        bool closed = false;
    };

    qsizetype size() const { return m_text.size(); }

    // The next '<' from `from` that starts a tag: comments, CDATA sections and processing
    // instructions are passed over. size() when there is none.
    qsizetype nextTag(qsizetype from) const
    {
        for (qsizetype at = m_text.indexOf('<', from); at >= 0; at = m_text.indexOf('<', at)) {
            const qsizetype after = afterMarkup(at);
            if (after == at)
                return at;
            at = after;
        }
        return size();
    }

    // The tag whose '<' is at `at` (none at the end of the text). A '<' inside it means it was
    // never closed: it ends there.
    Tag tagAt(qsizetype at) const
    {
        Tag tag;
        if (at >= size()) {
            tag.end = size();
            return tag;
        }
        qsizetype p = at + 1;
        if (p < size() && m_text[p] == '/') {
            tag.closing = true;
            ++p;
        }
        const qsizetype nameStart = p;
        while (p < size() && !isSpace(m_text[p]) && m_text[p] != '/' && m_text[p] != '>'
            && m_text[p] != '<')
            ++p;
        tag.name = m_text.sliced(nameStart, p - nameStart);
        tag.empty = tag.name.startsWith('!') || tag.name.startsWith('?');
        char quote = 0;
        for (; p < size() && m_text[p] != '<'; ++p) {
            const char c = m_text[p];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                tag.empty = tag.empty || (!tag.closing && m_text[p - 1] == '/');
                tag.end = p + 1;
                return tag;
            }
        }
        tag.empty = true;
        tag.end = p;
        return tag;
    }

    // The element whose start tag is at `at`, with all it holds.
    Span element(qsizetype at) const
    {
        const Tag start = tagAt(at);
        if (start.name.isEmpty() || start.closing)
            return {at + 1, false};
        if (start.empty)
            return {start.end, true};
        if (isText(start.name))
            return text(start.name, start.end);
        std::vector<QByteArrayView> open {start.name};
        int64_t unnamed = 0; // open elements deeper than kNamedDepth
        for (qsizetype p = nextTag(start.end); p < size(); p = nextTag(p)) {
            const Tag tag = tagAt(p);
            if (tag.name.isEmpty()) {
                ++p;
                continue;
            }
            p = tag.end;
            if (tag.closing) {
                if (unnamed > 0) {
                    --unnamed;
                    continue;
                }
                // An end tag closes the innermost of the last few open elements of its name, and
                // those left open inside it; one that matches none of them is stray.
                for (size_t i = open.size(); i-- > 0 && open.size() - i <= kMatchDepth;) {
                    if (open[i] == tag.name) {
                        open.resize(i);
                        break;
                    }
                }
                if (open.empty())
                    return {p, true};
            } else if (isText(tag.name) && !tag.empty) {
                p = text(tag.name, p).end;
            } else if (!tag.empty) {
                if (open.size() < kNamedDepth && unnamed == 0)
                    open.push_back(tag.name);
                else
                    ++unnamed;
            }
        }
        return {size(), false};
    }

    // The rest of a text element named `name` (a key, string, number, date or data) from `from`,
    // just after its start tag; `contentEnd` is where its text ends. Such an element holds no tags:
    // an end tag of another element or a key's start tag in it means it was never closed, and it
    // ends before that tag.
    Span text(QByteArrayView name, qsizetype from, qsizetype* contentEnd = nullptr) const
    {
        qsizetype at = nextTag(from);
        for (; at < size(); at = nextTag(at + 1)) {
            const Tag tag = tagAt(at);
            if (tag.closing || tag.name == "key")
                break;
        }
        if (contentEnd)
            *contentEnd = at;
        if (at >= size())
            return {size(), false};
        const Tag tag = tagAt(at);
        if (tag.closing && tag.name == name)
            return {tag.end, true};
        return {at, false};
    }

    // The line (from 1) of `at`; each call asks for a later place than the one before.
    int lineAt(qsizetype at)
    {
        if (at < m_linePos) {
            m_linePos = 0;
            m_line = 1;
        }
        m_line += int(m_text.sliced(m_linePos, at - m_linePos).count('\n'));
        m_linePos = at;
        return m_line;
    }

    // The position just after the start tag of the root dictionary, or -1 when the text has none;
    // `empty` when the root dictionary is <dict/>.
    qsizetype rootDictionary(bool* empty) const
    {
        qsizetype p = m_text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        // The prolog: the declaration, comments, processing instructions, the document type.
        for (;;) {
            while (p < size() && isSpace(m_text[p]))
                ++p;
            if (p >= size() || m_text[p] != '<')
                return -1;
            const qsizetype after = afterMarkup(p);
            if (after != p)
                p = after;
            else if (m_text.sliced(p).startsWith("<!"))
                p = afterDeclaration(p);
            else
                break;
        }
        const Tag plist = tagAt(p);
        if (plist.closing || plist.empty || plist.name != "plist")
            return -1;
        const Tag dict = tagAt(nextTag(plist.end));
        if (dict.closing || dict.name != "dict")
            return -1;
        *empty = dict.empty;
        return dict.end;
    }

private:
    // Open elements named, to match end tags with, and how far down an end tag looks for its
    // name: deeper values are refused by the list reader anyway, and both bound the work.
    static constexpr size_t kNamedDepth = 256;
    static constexpr size_t kMatchDepth = 16;

    static bool isText(QByteArrayView name)
    {
        return name == "key" || name == "string" || name == "integer" || name == "real"
            || name == "date" || name == "data";
    }

    // Just after the comment, CDATA section or processing instruction at `at`; `at` when none
    // starts there. One never closed runs to the end of the text.
    qsizetype afterMarkup(qsizetype at) const
    {
        const QByteArrayView rest = m_text.sliced(at);
        const auto past = [&](QByteArrayView open, QByteArrayView close) {
            const qsizetype end = m_text.indexOf(close, at + open.size());
            return end < 0 ? size() : end + close.size();
        };
        if (rest.startsWith("<!--"))
            return past("<!--", "-->");
        if (rest.startsWith("<![CDATA["))
            return past("<![CDATA[", "]]>");
        if (rest.startsWith("<?"))
            return past("<?", "?>");
        return at;
    }

    // Just after the declaration (<!DOCTYPE …>, with the declarations in its brackets) at `at`.
    qsizetype afterDeclaration(qsizetype at) const
    {
        char quote = 0;
        int64_t brackets = 0;
        for (qsizetype p = at + 2; p < size(); ++p) {
            const char c = m_text[p];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return p + 1;
            }
        }
        return size();
    }

    QByteArrayView m_text;
    qsizetype m_linePos = 0;
    int m_line = 1;
};

// Each entry is read as a list of its own. Its frame names no document type: the reader takes an
// entity that the list does not define for one of that type's, and reads it as nothing.
const QByteArray& entryPrologue()
{
    static const QByteArray prologue("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                     "version=\"1.0\">\n<dict>");
    return prologue;
}

const QByteArray& entryEpilogue()
{
    static const QByteArray epilogue("</dict>\n</plist>\n");
    return epilogue;
}

// The one entry of a dictionary in the file, or no value (and `error`).
std::optional<std::pair<QString, QVariant>> decodeEntry(QByteArrayView entry, QString* error)
{
    QByteArray list;
    list.reserve(entryPrologue().size() + entry.size() + entryEpilogue().size());
    list.append(entryPrologue()).append(entry).append(entryEpilogue());
    const auto value = plistcodec::decode(list, error);
    if (!value || value->typeId() != QMetaType::QVariantMap || value->toMap().size() != 1)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    return std::pair {map.firstKey(), map.first()};
}

// The key that `keyText` (what stands between <key> and </key>) spells, or, when that cannot be
// read, the text itself (its first 200 bytes).
QString keyName(QByteArrayView keyText)
{
    QByteArray entry("<key>");
    entry.append(keyText).append("</key><true/>");
    QString ignored;
    if (const auto decoded = decodeEntry(entry, &ignored))
        return decoded->first;
    return QString::fromUtf8(keyText.first(std::min<qsizetype>(keyText.size(), 200)));
}

// Why an entry could not be read, its line in the list of its own turned into the file's.
QString entryReason(const QString& reason, int keyLine)
{
    static const QRegularExpression withLine(QStringLiteral("\\(line (\\d+): (.*)\\)$"));
    const QRegularExpressionMatch match = withLine.match(reason);
    if (!match.hasMatch())
        return QStringLiteral("line %1: %2").arg(keyLine).arg(reason);
    const int frameLines = int(entryPrologue().count('\n'));
    return QStringLiteral("line %1: %2")
        .arg(match.captured(1).toInt() - frameLines - 1 + keyLine)
        .arg(match.captured(2));
}

// The root dictionary of an XML list read entry by entry: each value is decoded on its own, as a
// list of its own, so that one that cannot be read costs only its key. The entries are found by
// their tags (TagScanner), so that even an XML error inside a value costs no other key.
// `wholeFailure` says why the whole list could not be read, for a file with no entries to read.
ReadResult readXmlEntries(const QByteArray& bytes, const QString& wholeFailure)
{
    ReadResult result;
    const QByteArray text = asUtf8(bytes);
    TagScanner scan(text);
    bool emptyRoot = false;
    qsizetype pos = scan.rootDictionary(&emptyRoot);
    if (pos < 0) {
        result.failure = wholeFailure;
        return result;
    }
    const auto noteFailure = [&](const QString& failure) {
        if (result.failure.isEmpty())
            result.failure = failure;
    };
    while (!emptyRoot) {
        const qsizetype at = scan.nextTag(pos);
        if (at >= scan.size()) {
            noteFailure(QStringLiteral("the file ends within the settings"));
            break;
        }
        const TagScanner::Tag tag = scan.tagAt(at);
        if (tag.name.isEmpty()) {
            pos = at + 1;
            continue;
        }
        if (tag.closing) {
            pos = tag.end;
            // The end of the settings, unless a key follows: then the end tag was a stray one.
            if (tag.name == "plist")
                break;
            if (tag.name == "dict") {
                const qsizetype next = scan.nextTag(pos);
                const TagScanner::Tag after
                    = next < scan.size() ? scan.tagAt(next) : TagScanner::Tag {};
                if (after.closing || after.name != "key")
                    break;
            }
            continue;
        }
        const int line = scan.lineAt(at);
        if (tag.name != "key") {
            noteFailure(QStringLiteral("line %1: a value has no key").arg(line));
            pos = scan.element(at).end;
            continue;
        }
        QByteArrayView keyText;
        qsizetype keyEnd = tag.end;
        if (!tag.empty) {
            qsizetype contentEnd = 0;
            const TagScanner::Span key = scan.text("key", tag.end, &contentEnd);
            keyText = QByteArrayView(text).sliced(tag.end, contentEnd - tag.end);
            keyEnd = key.end;
            if (!key.closed) {
                result.skipped.emplace_back(
                    keyName(keyText), QStringLiteral("line %1: the key is not closed").arg(line));
                pos = keyEnd;
                continue;
            }
        }
        const qsizetype valueAt = scan.nextTag(keyEnd);
        const TagScanner::Tag value
            = valueAt < scan.size() ? scan.tagAt(valueAt) : TagScanner::Tag {};
        if (value.name.isEmpty() || value.closing || value.name == "key") {
            result.skipped.emplace_back(
                keyName(keyText), QStringLiteral("line %1: it has no value").arg(line));
            pos = valueAt;
            continue;
        }
        const qsizetype end = scan.element(valueAt).end;
        QString reason;
        if (auto entry = decodeEntry(QByteArrayView(text).sliced(at, end - at), &reason))
            result.values.insert(entry->first, entry->second);
        else
            result.skipped.emplace_back(keyName(keyText), entryReason(reason, line));
        pos = end;
    }
    return result;
}

} // namespace

ReadResult read(const QByteArray& bytes)
{
    ReadResult result;
    if (bytes.isEmpty())
        return result;
    QString reason;
    auto root = plistcodec::decode(bytes, &reason);
    const bool binary = bytes.startsWith("bplist");
    if (root && !binary && refersToUndefinedEntity(bytes, &reason))
        root.reset();
    if (root && root->typeId() == QMetaType::QVariantMap) {
        result.values = root->toMap();
        return result;
    }
    if (root) {
        result.failure = notADictionary();
        return result;
    }
    // Only an XML list is read entry by entry; a binary one is read whole or not at all.
    if (bytes.size() > plistcodec::kMaxInputBytes || binary) {
        result.failure = reason;
        return result;
    }
    ReadResult entries = readXmlEntries(bytes, reason);
    // Every entry read, yet the whole was no list (something follows it): not read whole either.
    if (entries.whole())
        entries.failure = reason;
    return entries;
}

} // namespace settingsfile
