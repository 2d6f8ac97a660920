/*
 * Converts a call design to property-list bytes and back. Writing goes through arrays and then
 * encode; reading goes through decodeArrays, which tests the container and element types, and then
 * check, which tests the numbers and builds the Design. Both directions meet in the plain Arrays
 * form, where meaning depends on position: start first, settings last, end just before them,
 * points between. The first problem found ends the reading with no partial result.
 */
#include "tools/core/CallDesignFile.h"

#include "sound/PlistCodec.h"

#include <QCoreApplication>
#include <QVariant>

#include <cmath>

namespace calldesignfile {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CallDesignFile", text);
}

void fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// Tests the stored type instead of asking for a conversion, because QVariant would also turn a
// boolean or a numeric string into a float.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A pop-up index stored as a real: a whole number inside the pop-up.
std::optional<int> popupIndex(float value, int count)
{
    // The negated test also rejects NaN. With 6 items 0 to 5 pass, while 6 and 2.5 do not, so the
    // cast below gets a whole number in range.
    if (!(value >= 0) || value >= float(count) || value != std::trunc(value))
        return std::nullopt;
    return int(value);
}

// Arrays a control-point code needs: code, x, y and the handles.
std::optional<size_t> neededLength(float code)
{
    // Small whole numbers are exact as floats, so == is reliable here; 2.5 counts as an unknown
    // code.
    if (code == 1.0f)
        return 3;
    if (code == 2.0f)
        return 5;
    if (code == 3.0f)
        return 7;
    return std::nullopt;
}

} // namespace

Arrays arrays(const QPointF& start, const std::vector<callMarker>& points, const QPointF& end,
    const Settings& settings)
{
    Arrays out;
    out.push_back({float(start.x()), float(start.y())});
    for (const callMarker& m : points) {
        const QPointF p = m.pos.value_or(QPointF());
        std::vector<float> entry {float(int(m.type)), float(p.x()), float(p.y())};
        // The type, not the number of stored handles, sets the entry's length, so it matches what
        // neededLength asks for on reading: a cubic point has 3 + 2 × 2 = 7 numbers. Surplus
        // handles are dropped.
        const size_t handles = m.type == MarkerType::quadratic ? 1
            : m.type == MarkerType::cubic                      ? 2
                                                               : 0;
        for (size_t h = 0; h < handles; ++h) {
            // A missing handle is written as the point itself to keep the length right.
            const QPointF c = h < m.controlPoints.size() ? m.controlPoints[h] : p;
            entry.push_back(float(c.x()));
            entry.push_back(float(c.y()));
        }
        out.push_back(std::move(entry));
    }
    out.push_back({float(end.x()), float(end.y())});
    out.push_back({settings.amplitude, float(settings.envelopeIndex), float(settings.timeBase),
        float(settings.timeBaseIndex)});
    return out;
}

QByteArray encode(const Arrays& arrays, QString* error)
{
    QVariantList root;
    for (const auto& entry : arrays) {
        QVariantList list;
        for (float v : entry)
            list.append(QVariant::fromValue(v));
        root.append(QVariant(list));
    }
    return plistcodec::encodeVerified(QVariant(root), plistcodec::Format::Xml, error);
}

std::optional<Arrays> decodeArrays(const QByteArray& bytes, QString* error)
{
    const std::optional<QVariant> root = plistcodec::decode(bytes, error);
    if (!root)
        return std::nullopt;
    if (root->typeId() != QMetaType::QVariantList) {
        fail(error, tr("The file holds no list of arrays."));
        return std::nullopt;
    }
    Arrays out;
    for (const QVariant& entry : root->toList()) {
        if (entry.typeId() != QMetaType::QVariantList) {
            fail(error, tr("An entry of the file is no array."));
            return std::nullopt;
        }
        std::vector<float> numbers;
        for (const QVariant& v : entry.toList()) {
            if (!isNumber(v)) {
                fail(error, tr("An entry of the file holds something other than numbers."));
                return std::nullopt;
            }
            // Infinity or NaN may pass here; check rejects them.
            numbers.push_back(v.toFloat());
        }
        out.push_back(std::move(numbers));
    }
    return out;
}

std::optional<Design> check(
    const Arrays& arrays, int envelopeCount, int timeBaseCount, QString* error)
{
    // The first array is the start and the last the settings: at least two arrays.
    if (arrays.size() < 2) {
        fail(error, tr("The design has too few entries."));
        return std::nullopt;
    }
    // Runs before the comparisons and casts below, and covers skipped points and incomplete
    // designs as well.
    for (const auto& entry : arrays)
        for (float v : entry)
            if (!std::isfinite(v)) {
                fail(error, tr("The design holds a value that is not a finite number."));
                return std::nullopt;
            }
    const auto& first = arrays.front();
    const auto& last = arrays.back();
    if (first.size() < 2 || last.size() < 4) {
        fail(error, tr("The start or the settings entry of the design is too short."));
        return std::nullopt;
    }
    Design d;
    d.start = QPointF(first[0], first[1]);
    d.settings.amplitude = last[0];
    d.settings.timeBase = last[2];
    if (!(d.settings.timeBase > 0)) {
        fail(error, tr("The time base of the design is not above 0."));
        return std::nullopt;
    }
    const auto envelope = popupIndex(last[1], envelopeCount);
    const auto timeBase = popupIndex(last[3], timeBaseCount);
    if (!envelope || !timeBase) {
        fail(error, tr("The design chooses an item that its pop-up does not have."));
        return std::nullopt;
    }
    d.settings.envelopeIndex = *envelope;
    d.settings.timeBaseIndex = *timeBase;
    const size_t n = arrays.size();
    // Two arrays end here with start and settings filled in; the caller must look at complete
    // before using the rest.
    d.complete = n >= 3 && n <= size_t(maximumArrays);
    if (!d.complete)
        return d;
    const auto& end = arrays[n - 2];
    if (end.size() < 2) {
        fail(error, tr("The end entry of the design is too short."));
        return std::nullopt;
    }
    d.end = QPointF(end[0], end[1]);
    // Leaves out the start, the end and the settings: with 5 arrays k is 1 and 2.
    for (size_t k = 1; k + 2 < n; ++k) {
        const auto& entry = arrays[k];
        if (entry.empty()) {
            fail(error, tr("A point of the design has no kind."));
            return std::nullopt;
        }
        const auto needed = neededLength(entry[0]);
        if (!needed)
            continue; // unknown kinds were always skipped
        if (entry.size() < *needed) {
            fail(error, tr("A point of the design is shorter than its kind needs."));
            return std::nullopt;
        }
        callMarker m;
        // neededLength has let just 1, 2 and 3 through, which are the enum's values.
        m.type = MarkerType(int(entry[0]));
        m.pos = QPointF(entry[1], entry[2]);
        // Bounded by the needed length, so extra numbers are ignored: 3 gives no handle, 5 gives
        // one at h = 3, 7 gives two at h = 3 and 5.
        for (size_t h = 3; h + 1 < *needed; h += 2)
            m.controlPoints.emplace_back(entry[h], entry[h + 1]);
        d.points.push_back(std::move(m));
    }
    return d;
}

std::optional<Design> read(
    const QByteArray& bytes, int envelopeCount, int timeBaseCount, QString* error)
{
    const auto a = decodeArrays(bytes, error);
    if (!a)
        return std::nullopt;
    return check(*a, envelopeCount, timeBaseCount, error);
}

} // namespace calldesignfile
