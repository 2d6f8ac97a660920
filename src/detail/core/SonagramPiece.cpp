#include "detail/core/SonagramPiece.h"

#include <charconv>
#include <cmath>

namespace sonagrampiece {

QString shortestText(double v)
{
    char buffer[64];
    if (!std::isfinite(v)) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return QString::fromLatin1(buffer, int(end - buffer));
    }
    const double a = std::fabs(v);
    if (v != 0 && (a < 1e-4 || a >= 1e16)) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific).ptr;
        return QString::fromLatin1(buffer, int(end - buffer));
    }
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr;
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString resolutionText(double msPerColumn, double kHzPerRow)
{
    return QStringLiteral("res: ") + shortestText(msPerColumn) + QLatin1Char(' ') + shortestText(kHzPerRow);
}

std::optional<QImage> cut(const QImage& coloured, const QRectF& selection)
{
    if (coloured.isNull() || !std::isfinite(selection.x()) || !std::isfinite(selection.width()))
        return std::nullopt;
    const double w = std::trunc(selection.width());
    const double x = std::trunc(selection.x());
    if (!(w >= 1) || x >= coloured.width() || x + w <= 0)
        return std::nullopt;
    const QImage piece = coloured.copy(QRect(int(x), 0, int(w), coloured.height()));
    if (piece.isNull())
        return std::nullopt;
    return piece.mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<float> originOf(const QString& text)
{
    if (!text.startsWith(QLatin1String("origin")))
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    const float y = parts[1].toFloat(&ok);
    return ok && std::isfinite(y) ? std::optional<float>(y) : std::nullopt;
}

} // namespace sonagrampiece
