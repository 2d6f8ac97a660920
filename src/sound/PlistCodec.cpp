#include "sound/PlistCodec.h"

#include <QBuffer>
#include <QDateTime>
#include <QSet>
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

static_assert(kValueCost >= qsizetype(sizeof(QVariant)));
// A map node: the tree's links and colour, the key, the value and the allocator's header.
static_assert(kEntryCost >= qsizetype(4 * sizeof(void*) + sizeof(QString) + sizeof(QVariant) + 16));

// The memory a decode may still spend (see decodedBytesAllowed). Every value is charged before it
// is made; once the bound is passed, decoding stops with the reason.
class Budget {
public:
    explicit Budget(int64_t allowed)
        : m_allowed(allowed)
        , m_left(allowed)
    {
    }
    bool charge(int64_t bytes, QString* error)
    {
        m_left -= bytes;
        if (m_left >= 0)
            return true;
        if (error)
            *error
                = QStringLiteral("The property list would expand to more than %1 bytes in memory")
                      .arg(m_allowed);
        return false;
    }
    // A text of `characters` UTF-16 units, or `bytes` of data, in a heap block of its own.
    bool chargeText(int64_t characters, QString* error)
    {
        return charge(kBlockCost + 2 * (characters + 1), error);
    }
    bool chargeData(int64_t bytes, QString* error) { return charge(kBlockCost + bytes + 1, error); }

private:
    int64_t m_allowed;
    int64_t m_left;
};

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

// Reads an XML list from a device a block at a time (a list given as bytes, through a buffer over
// them: the XML reader given the bytes themselves would first turn all of them into text, twice
// their size). Dictionary keys that recur, as the keys of every call in a calls file do, are one
// shared text, not a copy each.
class XmlReader {
public:
    XmlReader(QIODevice& device, int64_t allowed, QString* error)
        : m_xml(&device)
        , m_budget(allowed)
        , m_error(error)
    {
    }

    std::optional<QVariant> read(const ElementSink* elements)
    {
        std::optional<QVariant> root;
        if (readPrologue() && m_xml.name() == u"plist" && m_xml.readNextStartElement()
            && m_budget.charge(kValueCost, m_error))
            root = elements && m_xml.name() == u"array" ? array(0, elements) : value(0);
        if (root) {
            // Nothing but the end of <plist> may follow the root value.
            while (!m_xml.atEnd() && !m_xml.hasError()) {
                m_xml.readNext();
                if (m_xml.isStartElement()) {
                    root.reset();
                    break;
                }
            }
        }
        if (!root || m_xml.hasError()) {
            if (m_error && m_xml.hasError())
                *m_error = QStringLiteral("The file is not a property list (line %1: %2)")
                               .arg(m_xml.lineNumber())
                               .arg(m_xml.errorString());
            else if (m_error && m_error->isEmpty())
                *m_error = QStringLiteral("The file is not a property list");
            return std::nullopt;
        }
        return root;
    }

private:
    // Keys kept for sharing: a few thousand short ones hold every key real lists repeat, and
    // bound what a list of ever new keys leaves here beyond its budget.
    static constexpr qsizetype kSharedKeys = 4096;
    static constexpr qsizetype kLongestSharedKey = 64;

    std::nullopt_t fail(const QString& why)
    {
        if (m_error)
            *m_error = why;
        return std::nullopt;
    }

    QString sharedKey(QString key)
    {
        const auto known = m_keys.constFind(key);
        if (known != m_keys.cend())
            return *known;
        if (m_keys.size() < kSharedKeys && key.size() <= kLongestSharedKey)
            m_keys.insert(key);
        return key;
    }

    // The first start tag, after the prologue; false when the prologue declares entities (no
    // writer of property lists does: a reference a few bytes long may stand for a text of
    // megabytes, which the XML reader builds whole before anything can count it).
    bool readPrologue()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::DTD:
                if (!m_xml.entityDeclarations().isEmpty()) {
                    fail(QStringLiteral("The property list declares entities"));
                    return false;
                }
                break;
            case QXmlStreamReader::StartElement:
                return true;
            default:
                break;
            }
        }
        return false;
    }

    // The elements of the array whose start tag is current: into a list, or one by one to
    // `elements` (the list then comes back empty). Leaves the reader on the end tag.
    std::optional<QVariant> array(int depth, const ElementSink* elements)
    {
        QVariantList list;
        bool first = true;
        while (m_xml.readNextStartElement()) {
            // A list that grows by appending holds up to twice the places it uses, and three
            // times while it moves them to a larger block.
            if (!m_budget.charge((first ? kBlockCost : 0) + 3 * kValueCost, m_error))
                return std::nullopt;
            first = false;
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            if (!elements)
                list.append(std::move(*item));
            else if (!(*elements)(std::move(*item), m_error))
                return std::nullopt;
        }
        if (m_xml.hasError())
            return std::nullopt;
        return QVariant(std::move(list));
    }

    std::optional<QVariant> dictionary(int depth)
    {
        QVariantMap map;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"key")
                return fail(QStringLiteral("A dictionary entry has no key"));
            const QString key = sharedKey(m_xml.readElementText());
            if (!m_budget.charge((map.isEmpty() ? 2 * kBlockCost : 0) + kEntryCost, m_error)
                || !m_budget.chargeText(key.size(), m_error))
                return std::nullopt;
            if (!m_xml.readNextStartElement())
                return fail(QStringLiteral("A dictionary key has no value"));
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            map.insert(key, std::move(*item));
        }
        if (m_xml.hasError())
            return std::nullopt;
        return QVariant(std::move(map));
    }

    // Reads one value element whose start tag is current; leaves the reader on its end tag.
    // Charges the budget for what the value holds beyond its own place in its container.
    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("Property list nests too deeply"));
        const QStringView tag = m_xml.name();
        if (tag == u"true" || tag == u"false") {
            const bool value = tag == u"true";
            m_xml.skipCurrentElement();
            return QVariant(value);
        }
        if (tag == u"string") {
            QString text = m_xml.readElementText();
            if (!m_budget.chargeText(text.size(), m_error))
                return std::nullopt;
            return QVariant(std::move(text));
        }
        if (tag == u"integer") {
            const QString text = m_xml.readElementText().trimmed();
            bool ok = false;
            const qlonglong v = text.toLongLong(&ok);
            if (ok)
                return QVariant(v);
            // Unsigned values above the signed range come back in two's complement, as written.
            const qulonglong u = text.toULongLong(&ok);
            if (ok)
                return QVariant(qlonglong(u));
            return fail(QStringLiteral("Malformed integer in property list"));
        }
        if (tag == u"real") {
            bool ok = false;
            const double v = realValue(m_xml.readElementText().trimmed(), &ok);
            if (!ok)
                return fail(QStringLiteral("Malformed real in property list"));
            return QVariant(v);
        }
        if (tag == u"data") {
            const QString text = m_xml.readElementText();
            // The text is held while it is decoded; the data is at most three quarters of it.
            if (!m_budget.chargeText(text.size(), m_error)
                || !m_budget.chargeData(text.size() * 3 / 4, m_error))
                return std::nullopt;
            return QVariant(QByteArray::fromBase64(text.toLatin1()));
        }
        if (tag == u"date") {
            QDateTime date = QDateTime::fromString(m_xml.readElementText().trimmed(), Qt::ISODate);
            if (!date.isValid())
                return fail(QStringLiteral("Malformed date in property list"));
            if (!m_budget.charge(kBlockCost, m_error))
                return std::nullopt;
            return QVariant(date.toUTC());
        }
        if (tag == u"array")
            return array(depth, nullptr);
        if (tag == u"dict")
            return dictionary(depth);
        return fail(QStringLiteral("Unsupported property-list element"));
    }

    QXmlStreamReader m_xml;
    Budget m_budget;
    QString* m_error;
    QSet<QString> m_keys;
};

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

// Reads a binary list straight into values, charging each as it is made; a value that several
// containers refer to is read again at each reference. Refuses (with `error`) a list that nests
// deeper than kMaxDepth, contains itself, passes its bound, or whose tables point outside its
// objects.
class BinaryReader {
public:
    BinaryReader(const QByteArray& bytes, QString* error)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , m_size(uint64_t(bytes.size()))
        , m_budget(decodedBytesAllowed(bytes.size()))
        , m_error(error)
    {
    }

    // The root; with `elements`, the elements of a root array go there one by one and the array
    // comes back empty.
    std::optional<QVariant> read(const ElementSink* elements = nullptr)
    {
        // Header, at least one object and the 32-byte trailer.
        if (m_size < kHeader + 1 + kTrailer)
            return malformed();
        const uint64_t trailer = m_size - kTrailer;
        m_offsetWidth = m_data[trailer + 6];
        m_refWidth = m_data[trailer + 7];
        m_objectCount = bigEndian(trailer + 8, 8);
        const uint64_t root = bigEndian(trailer + 16, 8);
        m_offsetTable = bigEndian(trailer + 24, 8);
        if (m_offsetWidth < 1 || m_offsetWidth > 8 || m_refWidth < 1 || m_refWidth > 8
            || m_objectCount == 0 || root >= m_objectCount || m_offsetTable < kHeader
            || m_offsetTable > trailer || m_objectCount > (trailer - m_offsetTable) / m_offsetWidth)
            return malformed();
        // A bit an object: far less than the file.
        m_onPath.assign(size_t(m_objectCount), false);
        if (!m_budget.charge(kValueCost, m_error))
            return std::nullopt;
        m_elements = elements;
        return value(root, 0);
    }

private:
    static constexpr uint64_t kHeader = 8, kTrailer = 32;

    std::nullopt_t fail(const QString& why)
    {
        if (m_error)
            *m_error = why;
        return std::nullopt;
    }
    std::nullopt_t malformed() { return fail(QStringLiteral("The file is not a property list")); }

    uint64_t bigEndian(uint64_t at, unsigned width) const
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = v << 8 | m_data[at + i];
        return v;
    }

    // The count in the marker at `at` and where the contents after it start; false for a
    // malformed count.
    bool countAt(uint64_t at, uint64_t* n, uint64_t* pos) const
    {
        *n = m_data[at] & 0x0F;
        *pos = at + 1;
        if (*n != 0x0F)
            return true;
        // The count follows as an integer object of 1, 2, 4 or 8 bytes.
        if (*pos >= m_offsetTable || (m_data[*pos] >> 4) != 0x1 || (m_data[*pos] & 0x0F) > 3)
            return false;
        const unsigned width = 1u << (m_data[*pos] & 0x0F);
        if (*pos + 1 + width > m_offsetTable)
            return false;
        *n = bigEndian(*pos + 1, width);
        *pos += 1 + width;
        return true;
    }

    // The contents of the object at `at`: their count in units of `unit` bytes and where they
    // start. False when the count is malformed or they pass the objects.
    bool contents(uint64_t at, uint64_t unit, uint64_t* n, uint64_t* pos) const
    {
        return countAt(at, n, pos) && *n <= (m_offsetTable - *pos) / unit;
    }

    // The reference at `at` (a container's contents).
    uint64_t reference(uint64_t at) const { return bigEndian(at, m_refWidth); }

    // The text of a string object at `at`, for a value or a dictionary key, charged.
    std::optional<QString> text(uint64_t at)
    {
        const unsigned type = m_data[at] >> 4;
        const uint64_t unit = type == 0x6 ? 2 : 1;
        uint64_t n = 0, pos = 0;
        if ((type != 0x5 && type != 0x6) || !contents(at, unit, &n, &pos))
            return malformed();
        if (!m_budget.chargeText(int64_t(n), m_error))
            return std::nullopt;
        const auto* chars = reinterpret_cast<const char*>(m_data + pos);
        if (type == 0x5)
            return QString::fromUtf8(chars, qsizetype(n));
        QString out(qsizetype(n), Qt::Uninitialized);
        for (uint64_t i = 0; i < n; ++i)
            out[qsizetype(i)] = QChar(char16_t(m_data[pos + 2 * i] << 8 | m_data[pos + 2 * i + 1]));
        return out;
    }

    // Where object `index` starts; 0 for an index or offset outside the objects.
    uint64_t objectAt(uint64_t index) const
    {
        if (index >= m_objectCount)
            return 0;
        const uint64_t at = bigEndian(m_offsetTable + index * m_offsetWidth, m_offsetWidth);
        return at >= kHeader && at < m_offsetTable ? at : 0;
    }

    // Object `index` at `depth` below the root; its own place in its container is charged by the
    // caller.
    std::optional<QVariant> value(uint64_t index, int depth)
    {
        const uint64_t at = objectAt(index);
        if (at == 0)
            return malformed();
        const unsigned marker = m_data[at];
        const unsigned low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            return malformed();
        case 0x1: {
            // 1, 2 and 4 bytes hold unsigned values, 8 a signed one; of 16, the low 8 are kept.
            if (low > 4 || at + 1 + (1u << low) > m_offsetTable)
                return malformed();
            const unsigned width = 1u << low;
            return QVariant(
                qlonglong(bigEndian(at + 1 + (width > 8 ? width - 8 : 0), std::min(width, 8u))));
        }
        case 0x2: {
            if ((low != 2 && low != 3) || at + 1 + (1u << low) > m_offsetTable)
                return malformed();
            if (low == 2) {
                const auto bits = uint32_t(bigEndian(at + 1, 4));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return QVariant(double(f));
            }
            return QVariant(realAt(at + 1));
        }
        case 0x3: {
            if (marker != 0x33 || at + 9 > m_offsetTable)
                return malformed();
            // Whole seconds since 2001, as the XML form keeps them.
            const double seconds = std::trunc(realAt(at + 1));
            if (!(std::abs(seconds) < 1e12))
                return fail(QStringLiteral("Malformed date in property list"));
            if (!m_budget.charge(kBlockCost, m_error))
                return std::nullopt;
            return QVariant(
                QDateTime::fromSecsSinceEpoch(qint64(seconds) + kPlistEpochOffset, Qt::UTC));
        }
        case 0x4: {
            uint64_t n = 0, pos = 0;
            if (!contents(at, 1, &n, &pos))
                return malformed();
            if (!m_budget.chargeData(int64_t(n), m_error))
                return std::nullopt;
            return QVariant(QByteArray(reinterpret_cast<const char*>(m_data + pos), qsizetype(n)));
        }
        case 0x5:
        case 0x6: {
            auto s = text(at);
            if (!s)
                return std::nullopt;
            return QVariant(std::move(*s));
        }
        case 0x8: {
            // A keyed archive's reference, as the XML form spells it.
            if (at + 2 + low > m_offsetTable
                || !m_budget.charge(2 * kBlockCost + kEntryCost, m_error)
                || !m_budget.chargeText(6, m_error))
                return std::nullopt;
            const uint64_t uid = bigEndian(at + 1 + (low > 7 ? low - 7 : 0), std::min(low + 1, 8u));
            return QVariant(QVariantMap {{QStringLiteral("CF$UID"), QVariant(qlonglong(uid))}});
        }
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xD:
            return container(index, at, depth);
        default:
            return malformed();
        }
    }

    double realAt(uint64_t at) const
    {
        const uint64_t bits = bigEndian(at, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // An array (or set) or a dictionary.
    std::optional<QVariant> container(uint64_t index, uint64_t at, int depth)
    {
        const bool dict = (m_data[at] >> 4) == 0xD;
        uint64_t n = 0, pos = 0;
        if (!contents(at, m_refWidth * (dict ? 2 : 1), &n, &pos))
            return malformed();
        if (n == 0)
            return dict ? QVariant(QVariantMap()) : QVariant(QVariantList());
        if (depth + 1 > kMaxDepth)
            return fail(QStringLiteral("Property list nests too deeply"));
        if (m_onPath[size_t(index)])
            return fail(QStringLiteral("The property list contains itself"));
        // Every place is charged before any is made: the count is the file's word.
        if (!m_budget.charge(dict ? 2 * kBlockCost + int64_t(n) * kEntryCost
                                  : kBlockCost + int64_t(n) * kValueCost,
                m_error))
            return std::nullopt;
        m_onPath[size_t(index)] = true;
        // Only the root's elements go to the sink: it is the one container at depth 0.
        const ElementSink* elements = depth == 0 ? m_elements : nullptr;
        std::optional<QVariant> out
            = dict ? dictionary(pos, n, depth) : array(pos, n, depth, elements);
        m_onPath[size_t(index)] = false;
        return out;
    }

    std::optional<QVariant> array(uint64_t pos, uint64_t n, int depth, const ElementSink* elements)
    {
        QVariantList list;
        if (!elements)
            list.reserve(qsizetype(n));
        for (uint64_t i = 0; i < n; ++i) {
            auto item = value(reference(pos + i * m_refWidth), depth + 1);
            if (!item)
                return std::nullopt;
            if (!elements)
                list.append(std::move(*item));
            else if (!(*elements)(std::move(*item), m_error))
                return std::nullopt;
        }
        return QVariant(std::move(list));
    }

    std::optional<QVariant> dictionary(uint64_t pos, uint64_t n, int depth)
    {
        QVariantMap map;
        const uint64_t values = pos + n * m_refWidth;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t keyAt = objectAt(reference(pos + i * m_refWidth));
            if (keyAt == 0)
                return malformed();
            auto key = text(keyAt);
            if (!key)
                return std::nullopt;
            auto item = value(reference(values + i * m_refWidth), depth + 1);
            if (!item)
                return std::nullopt;
            map.insert(*key, std::move(*item));
        }
        return QVariant(std::move(map));
    }

    const unsigned char* m_data;
    uint64_t m_size;
    Budget m_budget;
    QString* m_error;
    const ElementSink* m_elements = nullptr;
    unsigned m_offsetWidth = 0;
    unsigned m_refWidth = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_offsetTable = 0;
    // The containers being read, from the root down to the current one.
    std::vector<bool> m_onPath;
};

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

namespace {

bool isBinary(const QByteArray& head)
{
    return plist_is_binary(head.constData(), uint32_t(head.size())) != 0;
}

std::optional<QVariant> decodeXml(
    QIODevice& device, int64_t allowed, const ElementSink* elements, QString* error)
{
    return XmlReader(device, allowed, error).read(elements);
}

std::nullopt_t refuseSize(bool empty, QString* error)
{
    if (error)
        *error
            = empty ? QStringLiteral("The file is empty") : QStringLiteral("The file is too large");
    return std::nullopt;
}

} // namespace

std::optional<QVariant> decode(const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty() || bytes.size() > kMaxInputBytes)
        return refuseSize(bytes.isEmpty(), error);
    if (!isBinary(bytes)) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return decodeXml(buffer, decodedBytesAllowed(bytes.size()), nullptr, error);
    }
    return BinaryReader(bytes, error).read();
}

std::optional<QVariant> decodeElements(
    QIODevice& device, const ElementSink& element, QString* error)
{
    const qint64 size = device.size() - device.pos();
    if (size <= 0 || size > kMaxStreamedBytes)
        return refuseSize(size <= 0, error);
    if (!isBinary(device.peek(8)))
        return decodeXml(device, streamedBytesAllowed(size), &element, error);
    // A binary list's objects lie anywhere in it: it is read whole, as decode reads it.
    if (size > kMaxInputBytes)
        return refuseSize(false, error);
    const QByteArray bytes = device.readAll();
    if (bytes.size() != size) {
        if (error)
            *error = device.errorString();
        return std::nullopt;
    }
    return BinaryReader(bytes, error).read(&element);
}

int64_t decodedBytesAllowed(qsizetype fileBytes)
{
    return std::min(kMaxDecodedBytes, streamedBytesAllowed(fileBytes));
}

int64_t streamedBytesAllowed(qint64 fileBytes)
{
    return std::max(kMinDecodedBytes,
        kDecodedBytesPerFileByte * int64_t(std::clamp<qint64>(fileBytes, 0, kMaxStreamedBytes)));
}

} // namespace plistcodec
