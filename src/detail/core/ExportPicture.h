#pragma once
// The arithmetic and the file bytes of an exported detail sonagram picture: where the axis ticks
// go, and the EXIF block (user comment and related sound file) that PNG and JPEG files carry.
// Pure functions; any thread.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace exportpicture {

struct Tick {
    double position; // view points (x for time, y for frequency)
    int label;
};

// Frequency labels every `spacing` kHz up to the top `topKHz` of a picture `viewHeight` points
// high; a label closer than 50 points to the top of the exported height `height` is left out.
std::vector<Tick> frequencyTicks(double topKHz, int spacing, double viewHeight, double height);
// Time ticks of a picture showing `durationMs` over `viewWidth` points, across an export `width`
// points wide: every C ms (C = 5 · floor(ceil(100 q) / 5), 1 when that is 0, q ms per point), at
// j · C / q from the export's left edge. None without a duration or a width.
std::vector<Tick> timeTicks(double durationMs, double viewWidth, double width);

// The EXIF block (TIFF byte order, without the "Exif" prefix): user comment and related sound
// file. Empty when it cannot be made.
QByteArray exifBlock(const QString& userComment, const QString& relatedSoundFile);
// The files with the block inserted: a JPEG APP1 segment after the start (and a leading APP0), a
// PNG eXIf chunk after IHDR. None for bytes that are not such a file or a block too large for a
// segment.
std::optional<QByteArray> withExifInJpeg(const QByteArray& jpeg, const QByteArray& exif);
std::optional<QByteArray> withExifInPng(const QByteArray& png, const QByteArray& exif);

} // namespace exportpicture
