#pragma once
// The detail sonagram as a picture file: PNG or JPEG at 72 or 300 dots per inch with the FFT
// settings and the sound's name in EXIF, or a one-page PDF, each with the coloured sonagram (all of
// it or the visible part), frequency and time axes, a frame, the information line and the overlays
// the settings ask for. Drawn through the window's layers; main thread.

#include <QRectF>
#include <QString>

class QPainter;
class QZSonagramWindow;

namespace detailexport {

enum class Format { PNG, JPG, PDF };

struct Options {
    Format format = Format::PNG;
    bool visibleOnly = false;
    // 300 dots per inch for bitmaps; a PDF stays at scale 1.
    bool hiRes = false;
};

// The exported part in view points: (x, 0, w, h).
QRectF exportRect(const QZSonagramWindow& window, bool visibleOnly);
double scaleFactor(const Options& options);
// "<window function> <FFT size>@<overlap>%".
QString settingsText(const QZSonagramWindow& window);
// The information line: the file's name ("Not saved" without one), " FFT ", the settings text.
QString informationLine(const QZSonagramWindow& window);
// Draws the picture of `rect` at scale `s` onto a canvas of (w + 20) × (h + 20) points.
void drawExportImage(
    QPainter& painter, const QZSonagramWindow& window, const QRectF& rect, double s);
// Writes the file (through a temporary file; an old file stays on failure). A bitmap above 2^28
// pixels is refused. False and `error` on failure.
bool writeImageFile(
    const QZSonagramWindow& window, const QString& path, const Options& options, QString* error);

} // namespace detailexport
