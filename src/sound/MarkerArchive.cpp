/*
 * Turns marker lists into binary property-list bytes and back, and moves those bytes to and from
 * files. The public functions only fix the marker type; the templates do the work. writeAll goes
 * through encodeAll and readAll through decodeAll, so a file obeys the same rules as bytes in
 * memory. Failure shows as empty bytes, false or no value.
 */
#include "sound/MarkerArchive.h"

#include "sound/AtomicFile.h"
#include "sound/OutsideFile.h"
#include "sound/PlistCodec.h"

#include <QFile>
#include <QVariantList>

namespace markerarchive {
namespace {

template <typename Marker> QByteArray encodeAll(const std::vector<Marker>& markers, QString* error)
{
    QVariantList list;
    list.reserve(qsizetype(markers.size()));
    for (const Marker& m : markers)
        list << m.encode();
    // Read back before anything is written: a marker file that would not open again is refused.
    return plistcodec::encodeVerified(list, plistcodec::Format::Binary, error);
}

template <typename Marker>
std::optional<std::vector<Marker>> decodeAll(const QByteArray& bytes, QString* error)
{
    const auto root = plistcodec::decode(bytes, error);
    if (!root)
        return std::nullopt;
    // Any property-list value may be a root, a dictionary or a lone number included, so the type
    // is checked before the elements are read.
    if (root->typeId() != QMetaType::QVariantList) {
        if (error)
            *error = QStringLiteral("The marker file does not hold a list of markers.");
        return std::nullopt;
    }
    std::vector<Marker> markers;
    for (const QVariant& item : root->toList()) {
        // The marker type reports its own reason through `error`; the markers decoded so far are
        // dropped with the local vector.
        auto m = Marker::decode(item, error);
        if (!m)
            return std::nullopt;
        markers.push_back(std::move(*m));
    }
    return markers;
}

template <typename Marker>
bool writeAll(const QString& path, const std::vector<Marker>& markers, QString* error)
{
    const QByteArray bytes = encodeAll(markers, error);
    // Empty bytes mean that encoding failed, and stopping here leaves the file at `path`
    // untouched. An empty marker list is no failure: it still encodes to an array without
    // elements, and is written.
    return !bytes.isEmpty() && atomicfile::write(path, bytes, error);
}

template <typename Marker>
std::optional<std::vector<Marker>> readAll(const QString& path, QString* error)
{
    QFile file(path);
    // A folder, a named pipe or a device named like a marker list is refused as it stands, and so
    // is a file past what the reader takes.
    if (!outsidefile::openForReading(file, error, plistcodec::kMaxInputBytes))
        return std::nullopt;
    return decodeAll<Marker>(file.readAll(), error);
}

} // namespace

QByteArray encode(const std::vector<SonagramMarker>& markers, QString* error)
{
    return encodeAll(markers, error);
}

QByteArray encode(const std::vector<SpectrumMarker>& markers, QString* error)
{
    return encodeAll(markers, error);
}

// The marker type has to be named here and in the read functions: it appears only in the result,
// so the compiler cannot deduce it from the arguments.
std::optional<std::vector<SonagramMarker>> decodeSonagramMarkers(
    const QByteArray& bytes, QString* error)
{
    return decodeAll<SonagramMarker>(bytes, error);
}

std::optional<std::vector<SpectrumMarker>> decodeSpectrumMarkers(
    const QByteArray& bytes, QString* error)
{
    return decodeAll<SpectrumMarker>(bytes, error);
}

bool write(const QString& path, const std::vector<SonagramMarker>& markers, QString* error)
{
    return writeAll(path, markers, error);
}

bool write(const QString& path, const std::vector<SpectrumMarker>& markers, QString* error)
{
    return writeAll(path, markers, error);
}

std::optional<std::vector<SonagramMarker>> readSonagramMarkers(const QString& path, QString* error)
{
    return readAll<SonagramMarker>(path, error);
}

std::optional<std::vector<SpectrumMarker>> readSpectrumMarkers(const QString& path, QString* error)
{
    return readAll<SpectrumMarker>(path, error);
}

} // namespace markerarchive
