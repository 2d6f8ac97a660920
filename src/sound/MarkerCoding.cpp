/*
 * Reads a marker's values strictly from a dictionary, encodes points and counts characters. Each
 * typed read of Reader looks its key up through find and checks the stored type itself, because
 * QVariant's own conversions would accept too much. A failed read returns no value after fail has
 * put the key into the message. Reader keeps a reference to the dictionary, which must outlive it.
 */
#include "sound/MarkerCoding.h"

#include <QTextBoundaryFinder>
#include <QVariantList>

#include <cmath>

namespace markercoding {
namespace {

std::optional<double> asReal(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

// Reports nothing itself, since only the caller knows the key.
std::optional<QPointF> asPoint(const QVariant& v)
{
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList xy = v.toList();
    if (xy.size() != 2)
        return std::nullopt;
    const auto x = asReal(xy.at(0));
    const auto y = asReal(xy.at(1));
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

} // namespace

int characterCount(const QString& text)
{
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and gives -1 past the end. An "e" followed by a combining accent
    // gives 2, then -1: one character. Empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QVariant encodePoint(const QPointF& p)
{
    // The order and the count of two are what asPoint expects.
    return QVariantList {p.x(), p.y()};
}

void Reader::fail(const char* key, const QString& what)
{
    if (m_error)
        *m_error
            = QStringLiteral("The marker's value “%1” %2.").arg(QString::fromLatin1(key), what);
}

// The pointer leads into the dictionary, so it holds only while that is unchanged. The missing key
// is reported here; callers just return on null.
const QVariant* Reader::find(const char* key)
{
    const auto it = m_dict.constFind(QString::fromLatin1(key));
    if (it == m_dict.cend()) {
        fail(key, QStringLiteral("is missing"));
        return nullptr;
    }
    return &*it;
}

std::optional<QPointF> Reader::point(const char* key)
{
    const QVariant* v = find(key);
    if (!v)
        return std::nullopt;
    auto p = asPoint(*v);
    if (!p)
        fail(key, QStringLiteral("is not a point"));
    return p;
}

// An empty array gives an empty list, which differs from no value.
std::optional<QList<QPointF>> Reader::points(const char* key)
{
    const QVariant* v = find(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() != QMetaType::QVariantList) {
        fail(key, QStringLiteral("is not an array of points"));
        return std::nullopt;
    }
    QList<QPointF> result;
    for (const QVariant& item : v->toList()) {
        const auto p = asPoint(item);
        if (!p) {
            fail(key, QStringLiteral("is not an array of points"));
            return std::nullopt;
        }
        result << *p;
    }
    return result;
}

std::optional<double> Reader::real(const char* key)
{
    const QVariant* v = find(key);
    if (!v)
        return std::nullopt;
    auto r = asReal(*v);
    if (!r)
        fail(key, QStringLiteral("is not a number"));
    return r;
}

std::optional<int64_t> Reader::integer(const char* key)
{
    const QVariant* v = find(key);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v->toLongLong();
    case QMetaType::Double: {
        // A real with an integral value in range reads as that integer, as an exact conversion
        // would.
        const double d = v->toDouble();
        // The bound lies just below 2^63 (about 9.223e18), so the cast cannot overflow. 5.0 reads
        // as 5; 5.5 and NaN fall through to the failure.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return int64_t(d);
        break;
    }
    default:
        break;
    }
    fail(key, QStringLiteral("is not an integer"));
    return std::nullopt;
}

std::optional<bool> Reader::boolean(const char* key)
{
    const QVariant* v = find(key);
    if (!v)
        return std::nullopt;
    // An integer 1 is not taken for true.
    if (v->typeId() != QMetaType::Bool) {
        fail(key, QStringLiteral("is not a Boolean"));
        return std::nullopt;
    }
    return v->toBool();
}

std::optional<QString> Reader::string(const char* key)
{
    const QVariant* v = find(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() != QMetaType::QString) {
        fail(key, QStringLiteral("is not a string"));
        return std::nullopt;
    }
    return v->toString();
}

} // namespace markercoding
