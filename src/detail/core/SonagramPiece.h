#pragma once
// A piece of the coloured detail sonagram cut out for the named pasteboard: its bitmap (the
// selection's columns over the full height, highest frequency in the top row), its resolution text
// and the reading of the "origin" item when it is pasted. Pure functions; any thread.

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

namespace sonagrampiece {

// The shortest decimal text that reads back as `v`: whole values keep ".0" ("2.0"), very small or
// large ones take an exponent ("1e-05").
QString shortestText(double v);
// "res: <ms per column> <kHz per row>".
QString resolutionText(double msPerColumn, double kHzPerRow);
// The columns [x, x + Int(width)) of `coloured` (row 0 the lowest frequency) over its full height,
// turned upright; none when the selection is narrower than a pixel or lies outside.
std::optional<QImage> cut(const QImage& coloured, const QRectF& selection);
// The number after "origin" in an "origin: <y>" text; none for any other text.
std::optional<float> originOf(const QString& text);

} // namespace sonagrampiece
