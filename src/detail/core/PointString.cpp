/*
 * Writes a point as text in braces and reads it back, refusing text that does not parse
 * completely.
 */
#include "detail/core/PointString.h"

#include <QStringList>

#include <cmath>

namespace pointstring {

QString fromPoint(const QPointF& p)
{
    // Seventeen significant digits bring back the identical double.
    return QStringLiteral("{%1, %2}").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

std::optional<QPointF> toPoint(const QString& text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('{')) || !t.endsWith(QLatin1Char('}')))
        return std::nullopt;
    const QStringList parts = t.mid(1, t.size() - 2).split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false;
    bool okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

} // namespace pointstring
