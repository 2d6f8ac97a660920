/*
 * Cuts the pasteboard bitmap out of the coloured picture, writes its resolution line and reads an
 * origin line back. The functions share no state and can be called in any order; input that gives
 * no result comes back as an empty optional.
 */
#include "detail/core/SonagramPiece.h"

#include "detail/core/ShortestText.h"

#include <cmath>

namespace sonagrampiece {

QString shortestText(double v)
{
    return shortesttext::of(v);
}

QString resolutionText(double msPerColumn, double kHzPerRow)
{
    return QStringLiteral("res: ") + shortestText(msPerColumn) + QLatin1Char(' ')
        + shortestText(kHzPerRow);
}

std::optional<QImage> cut(const QImage& coloured, const QRectF& selection)
{
    if (coloured.isNull() || !std::isfinite(selection.x()) || !std::isfinite(selection.width()))
        return std::nullopt;
    // Truncated before the tests, so a selection 0.9 wide counts as 0 columns and gives none.
    const double w = std::trunc(selection.width());
    const double x = std::trunc(selection.x());
    if (!(w >= 1) || x >= coloured.width() || x + w <= 0)
        return std::nullopt;
    // A selection that overlaps an edge keeps its full width, as QImage::copy fills what lies
    // outside with zero pixels: x = -2, w = 5 gives two empty columns, then columns 0 to 2.
    const QImage piece = coloured.copy(QRect(int(x), 0, int(w), coloured.height()));
    if (piece.isNull())
        return std::nullopt;
    return piece.mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<float> originOf(const QString& text)
{
    if (!text.startsWith(QLatin1String("origin")))
        return std::nullopt;
    // "origin: 12.5" splits into "origin:" and "12.5"; without the space there is one part and no
    // result.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    const float y = parts[1].toFloat(&ok);
    return ok && std::isfinite(y) ? std::optional<float>(y) : std::nullopt;
}

} // namespace sonagrampiece
