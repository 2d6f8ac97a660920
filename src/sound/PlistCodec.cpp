#include "sound/PlistCodec.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <utility>
#include <vector>

namespace plistcodec {
namespace {

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr qint64 kPlistEpochOffset = 978307200;

plist_t toNode(const QVariant& v, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("Property list nests too deeply");
        return nullptr;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Float:
        return plist_new_real(double(v.toFloat()));
    case QMetaType::Double:
        return plist_new_real(v.toDouble());
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 msecs = v.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        return plist_new_date(int32_t(msecs / 1000), int32_t((msecs % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t node = toNode(item, depth + 1, error);
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = toNode(it.value(), depth + 1, error);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        if (error)
            *error = QStringLiteral("A property list cannot hold a value of type %1")
                         .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"));
        return nullptr;
    }
}

// The number of a <real>: decimal text, or the spellings of the non-finite values that property-list
// writers use ("+infinity", "-infinity", "infinity", "nan", "inf"), in any case.
double realValue(const QString& text, bool* ok)
{
    QStringView body(text);
    const bool negative = body.startsWith(u'-');
    if (negative || body.startsWith(u'+'))
        body = body.mid(1);
    if (body.compare(u"infinity", Qt::CaseInsensitive) == 0 || body.compare(u"inf", Qt::CaseInsensitive) == 0) {
        *ok = true;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (body.compare(u"nan", Qt::CaseInsensitive) == 0) {
        *ok = true;
        return std::numeric_limits<double>::quiet_NaN();
    }
    return text.toDouble(ok);
}

// Reads one value element whose start tag is current; leaves the reader on its end tag.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("Property list nests too deeply");
        return std::nullopt;
    }
    const QStringView tag = xml.name();
    if (tag == u"true" || tag == u"false") {
        const bool value = tag == u"true";
        xml.skipCurrentElement();
        return QVariant(value);
    }
    if (tag == u"string") {
        return QVariant(xml.readElementText());
    }
    if (tag == u"integer") {
        const QString text = xml.readElementText().trimmed();
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return QVariant(v);
        // Unsigned values above the signed range come back in two's complement, as written.
        const qulonglong u = text.toULongLong(&ok);
        if (ok)
            return QVariant(qlonglong(u));
        if (error)
            *error = QStringLiteral("Malformed integer in property list");
        return std::nullopt;
    }
    if (tag == u"real") {
        bool ok = false;
        const double v = realValue(xml.readElementText().trimmed(), &ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("Malformed real in property list");
            return std::nullopt;
        }
        return QVariant(v);
    }
    if (tag == u"data")
        return QVariant(QByteArray::fromBase64(xml.readElementText().toLatin1()));
    if (tag == u"date") {
        QDateTime date = QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate);
        if (!date.isValid()) {
            if (error)
                *error = QStringLiteral("Malformed date in property list");
            return std::nullopt;
        }
        return QVariant(date.toUTC());
    }
    if (tag == u"array") {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto item = readValue(xml, depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        if (xml.hasError())
            return std::nullopt;
        return QVariant(list);
    }
    if (tag == u"dict") {
        QVariantMap map;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"key") {
                if (error)
                    *error = QStringLiteral("A dictionary entry has no key");
                return std::nullopt;
            }
            const QString key = xml.readElementText();
            if (!xml.readNextStartElement()) {
                if (error)
                    *error = QStringLiteral("A dictionary key has no value");
                return std::nullopt;
            }
            auto item = readValue(xml, depth + 1, error);
            if (!item)
                return std::nullopt;
            map.insert(key, *item);
        }
        if (xml.hasError())
            return std::nullopt;
        return QVariant(map);
    }
    if (error)
        *error = QStringLiteral("Unsupported property-list element");
    return std::nullopt;
}

// Our own reader of XML property lists: libplist's asserts on strings with NULs and parses reals
// with the process locale. Numbers here are always read with a decimal point.
std::optional<QVariant> decodeXml(const QByteArray& bytes, QString* error)
{
    QXmlStreamReader xml(bytes);
    std::optional<QVariant> root;
    if (xml.readNextStartElement() && xml.name() == u"plist" && xml.readNextStartElement())
        root = readValue(xml, 0, error);
    if (root) {
        // Nothing but the end of <plist> may follow the root value.
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            if (xml.isStartElement()) {
                root.reset();
                break;
            }
        }
    }
    if (!root || xml.hasError()) {
        if (error && xml.hasError())
            *error = QStringLiteral("The file is not a property list (line %1: %2)")
                         .arg(xml.lineNumber())
                         .arg(xml.errorString());
        else if (error && error->isEmpty())
            *error = QStringLiteral("The file is not a property list");
        return std::nullopt;
    }
    return root;
}

bool isIntegral(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isUnsigned(int typeId)
{
    return typeId == QMetaType::UInt || typeId == QMetaType::ULongLong || typeId == QMetaType::UShort
        || typeId == QMetaType::ULong;
}

// Whether `read` is what decode gives for a value written from `written`; describes the first
// difference in `where`.
bool readsBackAs(const QVariant& written, const QVariant& read, QString* where)
{
    const int type = written.typeId();
    const auto differ = [&](const QString& what) {
        if (where && where->isEmpty())
            *where = what;
        return false;
    };
    if (type == QMetaType::Bool)
        return (read.typeId() == QMetaType::Bool && read.toBool() == written.toBool())
            || differ(QStringLiteral("a Boolean"));
    if (isIntegral(type)) {
        // Integers are stored as 64-bit patterns and read back signed.
        const uint64_t bits = isUnsigned(type) ? written.toULongLong() : uint64_t(written.toLongLong());
        return (isIntegral(read.typeId()) && uint64_t(read.toLongLong()) == bits)
            || differ(QStringLiteral("the integer %1").arg(written.toLongLong()));
    }
    if (type == QMetaType::Float || type == QMetaType::Double) {
        const double a = type == QMetaType::Float ? double(written.toFloat()) : written.toDouble();
        const double b = read.toDouble();
        const bool same = read.typeId() == QMetaType::Double && (a == b || (std::isnan(a) && std::isnan(b)));
        return same || differ(QStringLiteral("the number %1").arg(a));
    }
    if (type == QMetaType::QString)
        return (read.typeId() == QMetaType::QString && read.toString() == written.toString())
            || differ(QStringLiteral("the text “%1”").arg(written.toString()));
    if (type == QMetaType::QByteArray)
        return (read.typeId() == QMetaType::QByteArray && read.toByteArray() == written.toByteArray())
            || differ(QStringLiteral("a data value"));
    if (type == QMetaType::QDateTime)
        return (read.typeId() == QMetaType::QDateTime
                   && std::abs(read.toDateTime().toSecsSinceEpoch() - written.toDateTime().toSecsSinceEpoch()) <= 1)
            || differ(QStringLiteral("a date"));
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const QVariantList a = written.toList();
        const QVariantList b = read.toList();
        if (read.typeId() != QMetaType::QVariantList || a.size() != b.size())
            return differ(QStringLiteral("an array"));
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!readsBackAs(a[i], b[i], where))
                return false;
        return true;
    }
    if (type == QMetaType::QVariantMap) {
        const QVariantMap a = written.toMap();
        const QVariantMap b = read.toMap();
        if (read.typeId() != QMetaType::QVariantMap || a.keys() != b.keys())
            return differ(QStringLiteral("the keys of a dictionary"));
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            if (!readsBackAs(it.value(), b.value(it.key()), where))
                return false;
        return true;
    }
    return differ(QStringLiteral("a value"));
}

// Pins the "C" numeric locale for this thread: libplist reads XML reals with atof.
class CNumericLocale {
public:
    CNumericLocale()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (m_c)
            m_old = uselocale(m_c);
    }
    ~CNumericLocale()
    {
        if (m_c) {
            uselocale(m_old);
            freelocale(m_c);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_c = nullptr;
    locale_t m_old = nullptr;
};

// Walks a binary list's object table from its root, without recursion and without building a
// value, and refuses (with `error`) a list that nests deeper than kMaxDepth, would expand to more
// values than kMaxExpandedValues or its references allow, or to more bytes of text and data than
// its size allows, refers to itself, or whose tables point outside the bytes.
// Each object is looked at once: the height and expanded size of a shared object are remembered.
bool binaryShapeIsSane(const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const auto malformed
        = [&fail] { return fail(QStringLiteral("The file is not a property list")); };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    const auto bigEndian = [data](uint64_t at, unsigned width) {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = v << 8 | data[at + i];
        return v;
    };
    // Header, at least one object and the 32-byte trailer.
    constexpr uint64_t kHeader = 8, kTrailer = 32;
    if (size < kHeader + 1 + kTrailer)
        return malformed();
    const uint64_t trailer = size - kTrailer;
    const unsigned offsetWidth = data[trailer + 6];
    const unsigned refWidth = data[trailer + 7];
    const uint64_t objectCount = bigEndian(trailer + 8, 8);
    const uint64_t root = bigEndian(trailer + 16, 8);
    const uint64_t offsetTable = bigEndian(trailer + 24, 8);
    if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || objectCount == 0
        || root >= objectCount || offsetTable < kHeader || offsetTable > trailer
        || objectCount > (trailer - offsetTable) / offsetWidth)
        return malformed();
    // A list of more objects than it may expand to is refused before anything is allocated by
    // its count.
    if (objectCount > uint64_t(kMaxExpandedValues))
        return fail(
            QStringLiteral("The property list holds more than %1 values").arg(kMaxExpandedValues));

    // Where object `index` starts; 0 for an offset outside the objects.
    const auto objectAt = [&](uint64_t index) -> uint64_t {
        const uint64_t at = bigEndian(offsetTable + index * offsetWidth, offsetWidth);
        return at >= kHeader && at < offsetTable ? at : 0;
    };
    // The child references of a container at `at`: their first byte and number (keys and values
    // of a dictionary both). False for a malformed count; a leaf has none.
    // The count in the marker at `at` and where the contents after it start. False for a
    // malformed count.
    const auto countAt = [&](uint64_t at, uint64_t* n, uint64_t* pos) {
        *n = data[at] & 0x0F;
        *pos = at + 1;
        if (*n != 0x0F)
            return true;
        // The count follows as an integer object of 1, 2, 4 or 8 bytes.
        if (*pos >= offsetTable || (data[*pos] >> 4) != 0x1 || (data[*pos] & 0x0F) > 3)
            return false;
        const unsigned width = 1u << (data[*pos] & 0x0F);
        if (*pos + 1 + width > offsetTable)
            return false;
        *n = bigEndian(*pos + 1, width);
        *pos += 1 + width;
        return true;
    };
    const auto children = [&](uint64_t at, uint64_t* first, uint64_t* count) {
        *count = 0;
        const unsigned type = data[at] >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return true;
        uint64_t n = 0, pos = 0;
        if (!countAt(at, &n, &pos))
            return false;
        const uint64_t refs = type == 0xD ? 2 : 1;
        if (n > (offsetTable - pos) / refWidth / refs)
            return false;
        *first = pos;
        *count = n * refs;
        return true;
    };
    // The bytes of text or data that the leaf at `at` holds (a string, a key or a data value),
    // 0 for any other leaf. False for a malformed count or a payload that passes the objects.
    const auto payload = [&](uint64_t at, uint64_t* bytesHeld) {
        *bytesHeld = 0;
        const unsigned type = data[at] >> 4;
        if (type != 0x4 && type != 0x5 && type != 0x6)
            return true;
        uint64_t n = 0, pos = 0;
        if (!countAt(at, &n, &pos))
            return false;
        // UTF-16 text: two bytes a character.
        const uint64_t unit = type == 0x6 ? 2 : 1;
        if (n > (offsetTable - pos) / unit)
            return false;
        *bytesHeld = n * unit;
        return true;
    };

    // Bytes of text and data are bounded relative to the file: a list that shares nothing holds
    // them all itself, and any sharing a writer does stays far below the factor.
    const uint64_t allowedBytes = uint64_t(std::min(
        kMaxExpandedBytes, std::max(kMinExpandedBytes, kExpandedBytesPerFileByte * int64_t(size))));
    const auto tooManyBytes = [&fail, allowedBytes] {
        return fail(QStringLiteral("The property list would expand to more than %1 bytes of text "
                                   "and data")
                        .arg(allowedBytes));
    };

    enum : uint8_t { Unseen, Open, Done };
    std::vector<uint8_t> state(size_t(objectCount), Unseen);
    std::vector<uint8_t> height(size_t(objectCount), 0);
    std::vector<uint32_t> expanded(size_t(objectCount), 0);
    // Never more than allowedBytes, which fits 32 bits.
    std::vector<uint32_t> expandedBytes(size_t(objectCount), 0);
    struct Frame {
        uint64_t index, first, count, next;
        uint32_t expanded;
        uint8_t height;
        uint64_t bytes;
    };
    std::vector<Frame> stack;
    // References held by the containers reached, each container counted once.
    uint64_t references = 0;
    const auto open = [&](uint64_t index) {
        const uint64_t at = objectAt(index);
        Frame frame {index, 0, 0, 0, 1, 1, 0};
        if (at == 0 || !children(at, &frame.first, &frame.count) || !payload(at, &frame.bytes))
            return malformed();
        if (frame.bytes > allowedBytes)
            return tooManyBytes();
        references += frame.count;
        // The root is at depth 0; a value at depth kMaxDepth is the deepest taken.
        if (stack.size() > size_t(kMaxDepth))
            return fail(QStringLiteral("Property list nests too deeply"));
        state[size_t(index)] = Open;
        stack.push_back(frame);
        return true;
    };
    if (!open(root))
        return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.count) {
            const Frame done = top;
            stack.pop_back();
            state[size_t(done.index)] = Done;
            height[size_t(done.index)] = done.height;
            expanded[size_t(done.index)] = done.expanded;
            expandedBytes[size_t(done.index)] = uint32_t(done.bytes);
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.height = std::max<uint8_t>(parent.height, uint8_t(done.height + 1));
                parent.expanded += done.expanded;
                parent.bytes += done.bytes;
                if (parent.bytes > allowedBytes)
                    return tooManyBytes();
                if (parent.expanded > uint32_t(kMaxExpandedValues))
                    return fail(
                        QStringLiteral("The property list would expand to more than %1 values")
                            .arg(kMaxExpandedValues));
            }
            continue;
        }
        const uint64_t child = bigEndian(top.first + top.next * refWidth, refWidth);
        ++top.next;
        if (child >= objectCount)
            return malformed();
        switch (state[size_t(child)]) {
        case Open:
            return fail(QStringLiteral("The property list contains itself"));
        case Done:
            // Reached again: its whole subtree is expanded again, as deep below this frame.
            if (stack.size() + height[size_t(child)] > size_t(kMaxDepth) + 1)
                return fail(QStringLiteral("Property list nests too deeply"));
            top.height = std::max<uint8_t>(top.height, uint8_t(height[size_t(child)] + 1));
            top.expanded += expanded[size_t(child)];
            top.bytes += expandedBytes[size_t(child)];
            if (top.bytes > allowedBytes)
                return tooManyBytes();
            if (top.expanded > uint32_t(kMaxExpandedValues))
                return fail(QStringLiteral("The property list would expand to more than %1 values")
                                .arg(kMaxExpandedValues));
            break;
        default:
            if (!open(child))
                return false;
            break;
        }
    }
    const int64_t allowed
        = std::max<int64_t>(kMinExpansionAllowance, int64_t(2 * (references + 1)));
    if (int64_t(expanded[size_t(root)]) > allowed)
        return fail(
            QStringLiteral("The property list would expand to more than %1 values").arg(allowed));
    return true;
}

} // namespace

QByteArray encode(const QVariant& value, Format format, QString* error)
{
    PlistPtr root(toNode(value, 0, error));
    if (!root)
        return {};
    CNumericLocale cLocale;
    char* out = nullptr;
    uint32_t len = 0;
    QByteArray result;
    if (format == Format::Xml) {
        plist_to_xml(root.get(), &out, &len);
        result = QByteArray(out, qsizetype(len));
        plist_to_xml_free(out);
    } else {
        plist_to_bin(root.get(), &out, &len);
        result = QByteArray(out, qsizetype(len));
        plist_to_bin_free(out);
    }
    if (result.isEmpty() && error)
        *error = QStringLiteral("The property list could not be written");
    return result;
}

namespace {

// The writer's lines around an empty array, split at it.
std::pair<QByteArray, QByteArray> xmlFrame()
{
    const QByteArray empty = encode(QVariantList(), Format::Xml);
    const QByteArray root("<array/>\n");
    const qsizetype at = empty.indexOf(root);
    if (at < 0)
        return {};
    return {empty.left(at), empty.mid(at + root.size())};
}

} // namespace

const QByteArray& xmlPrologue()
{
    static const QByteArray prologue = xmlFrame().first;
    return prologue;
}

const QByteArray& xmlEpilogue()
{
    static const QByteArray epilogue = xmlFrame().second;
    return epilogue;
}

char* realText(double v, char* buffer)
{
    const auto copy = [buffer](const char* text) {
        const size_t n = std::strlen(text);
        std::memcpy(buffer, text, n);
        return buffer + n;
    };
    if (std::isnan(v))
        return copy("nan");
    if (std::isinf(v))
        return copy(v > 0 ? "+infinity" : "-infinity");
    if (v == 0.0)
        return copy("0.0");
    // As printf's "%.17g" in the C locale, which is what the XML writer uses.
    return std::to_chars(buffer, buffer + kRealTextCapacity, v, std::chars_format::general, 17).ptr;
}

QByteArray encodeVerified(const QVariant& value, Format format, QString* error)
{
    QByteArray bytes = encode(value, format, error);
    if (bytes.isEmpty())
        return {};
    QString reason;
    const auto back = decode(bytes, &reason);
    if (!back || !readsBackAs(value, *back, &reason)) {
        if (error)
            *error = back ? QStringLiteral("The file would not read back: %1 cannot be stored (a text may hold "
                                           "a control character)")
                                .arg(reason)
                          : QStringLiteral("The file would not read back: %1").arg(reason);
        return {};
    }
    return bytes;
}

std::optional<QVariant> decode(const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty() || bytes.size() > kMaxInputBytes) {
        if (error)
            *error = bytes.isEmpty() ? QStringLiteral("The file is empty")
                                     : QStringLiteral("The file is too large");
        return std::nullopt;
    }
    if (plist_is_binary(bytes.constData(), uint32_t(bytes.size())) == 0)
        return decodeXml(bytes, error);

    // Binary lists are parsed by libplist and read back through its XML form, so that every value
    // passes one reader (libplist's own getters assert on keys with NULs). Both recurse and copy a
    // shared value wherever it is referred to: only a list of sane shape reaches them.
    if (!binaryShapeIsSane(bytes, error))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        if (error)
            *error = QStringLiteral("The file is not a property list");
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t len = 0;
    {
        CNumericLocale cLocale;
        plist_to_xml(root.get(), &out, &len);
    }
    // A large list is held once at a time: the tree goes before its text is copied and read.
    root.reset();
    const QByteArray xml(out, qsizetype(len));
    plist_to_xml_free(out);
    return decodeXml(xml, error);
}

} // namespace plistcodec
