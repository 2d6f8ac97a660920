#pragma once
// Marker files of the detail sonagram and the spectrum window: a binary property list whose root is
// an array of one dictionary per marker (the record's coded keys). The windows choose names and
// moments; these functions read and write. Decoding is all or nothing: one bad marker refuses the
// file. Any thread.

#include "sound/SonagramMarker.h"
#include "sound/SpectrumMarker.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace markerarchive {

// The bytes of a marker file, read back before they are returned: no bytes (and `error`) when they
// would not read as these markers (a comment with a NUL, which would cut it short).
QByteArray encode(const std::vector<SonagramMarker>& markers, QString* error = nullptr);
QByteArray encode(const std::vector<SpectrumMarker>& markers, QString* error = nullptr);

// No value, and `error`, when the bytes are not a property list, the root is not an array or any
// element does not decode.
std::optional<std::vector<SonagramMarker>> decodeSonagramMarkers(
    const QByteArray& bytes, QString* error = nullptr);
std::optional<std::vector<SpectrumMarker>> decodeSpectrumMarkers(
    const QByteArray& bytes, QString* error = nullptr);

// Atomic writes (temporary file in the same folder, then rename); an old file survives a failure.
bool write(
    const QString& path, const std::vector<SonagramMarker>& markers, QString* error = nullptr);
bool write(
    const QString& path, const std::vector<SpectrumMarker>& markers, QString* error = nullptr);

std::optional<std::vector<SonagramMarker>> readSonagramMarkers(
    const QString& path, QString* error = nullptr);
std::optional<std::vector<SpectrumMarker>> readSpectrumMarkers(
    const QString& path, QString* error = nullptr);

} // namespace markerarchive
