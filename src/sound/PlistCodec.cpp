#include "sound/PlistCodec.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>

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

std::optional<QVariant> fromNode(plist_t node, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("Property list nests too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // libplist keeps signed integers in two's complement.
        return QVariant(qlonglong(int64_t(u)));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        // The pointer form: libplist's copying getter asserts on strings with embedded NULs.
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        return QVariant(QString::fromUtf8(s ? s : "", s ? qsizetype(len) : 0));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        return QVariant(QByteArray(d, d ? qsizetype(len) : 0));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 msecs = (qint64(sec) + kPlistEpochOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(qsizetype(n));
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!key || !value) {
                std::free(key);
                break;
            }
            auto item = fromNode(value, depth + 1, error);
            const QString k = QString::fromUtf8(key);
            std::free(key);
            if (!item) {
                std::free(iter);
                return std::nullopt;
            }
            map.insert(k, *item);
        }
        std::free(iter);
        return QVariant(map);
    }
    default:
        if (error)
            *error = QStringLiteral("Unsupported property-list node");
        return std::nullopt;
    }
}

// Counts the nesting of <array>/<dict> in XML before libplist's recursive parser sees it, so a
// deeply nested file is refused instead of overflowing the stack.
bool xmlNestingWithinLimit(const QByteArray& bytes)
{
    int depth = 0;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
        ++p;
        const bool closing = p < end && *p == '/';
        const char* name = closing ? p + 1 : p;
        const auto is = [&](const char* tag, size_t len) {
            return size_t(end - name) > len && std::memcmp(name, tag, len) == 0 &&
                   (name[len] == '>' || name[len] == ' ' || name[len] == '\t' || name[len] == '\n' ||
                    name[len] == '\r');
        };
        if (is("array", 5) || is("dict", 4)) {
            // A self-closing <array/> opens nothing.
            const char* close = static_cast<const char*>(std::memchr(name, '>', size_t(end - name)));
            const bool selfClosing = close && close > name && close[-1] == '/';
            if (closing)
                --depth;
            else if (!selfClosing && ++depth > kMaxDepth)
                return false;
        }
    }
    return true;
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

std::optional<QVariant> decode(const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty() || bytes.size() > kMaxInputBytes) {
        if (error)
            *error = bytes.isEmpty() ? QStringLiteral("The file is empty")
                                     : QStringLiteral("The file is too large");
        return std::nullopt;
    }
    const bool binary = plist_is_binary(bytes.constData(), uint32_t(bytes.size())) != 0;
    if (!binary && !xmlNestingWithinLimit(bytes)) {
        if (error)
            *error = QStringLiteral("Property list nests too deeply");
        return std::nullopt;
    }
    plist_t raw = nullptr;
    {
        CNumericLocale cLocale;
        if (binary)
            plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &raw);
        else
            plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &raw);
    }
    PlistPtr root(raw);
    if (!root) {
        if (error)
            *error = QStringLiteral("The file is not a property list");
        return std::nullopt;
    }
    return fromNode(root.get(), 0, error);
}

} // namespace plistcodec
