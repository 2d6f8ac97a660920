#pragma once
// Shared pieces of the marker records: the label that a marker draws, and the strict reading of
// coded values from a keyed container (a property-list dictionary). Any thread.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The label of a marker as drawn: its text and its frame in view points. Each record owns its own.
struct MarkerTextLayer {
    QString string;
    QRectF frame;
};

namespace markercoding {

// The number of user-perceived characters of `text` (grapheme clusters, not UTF-16 units).
int characterCount(const QString& text);

// A point as a coded value: an array of two reals, x then y.
QVariant encodePoint(const QPointF& p);

// Strict reads: a missing key or a value of another type fails with `error` naming the key.
class Reader {
public:
    Reader(const QVariantMap& dict, QString* error)
        : m_dict(dict)
        , m_error(error)
    {
    }
    std::optional<QPointF> point(const char* key);
    std::optional<QList<QPointF>> points(const char* key);
    std::optional<double> real(const char* key);
    std::optional<int64_t> integer(const char* key);
    std::optional<bool> boolean(const char* key);
    std::optional<QString> string(const char* key);

    // Reports a failure of `key` with `what` ("is missing", "has the wrong type", …).
    void fail(const char* key, const QString& what);

private:
    const QVariant* find(const char* key);

    const QVariantMap& m_dict;
    QString* m_error;
};

} // namespace markercoding
