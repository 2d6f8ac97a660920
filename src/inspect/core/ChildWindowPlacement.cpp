/*
 * Converts between a child window's screen position and the offset stored for it as text. offsetOf
 * and place are inverses for whole-number offsets, both flipping the vertical axis. Text that does
 * not parse yields no offset, and place then uses its default position.
 */
#include "inspect/core/ChildWindowPlacement.h"

#include <QRegularExpression>

#include <cmath>

namespace childplacement {

QString pointToString(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

std::optional<QPointF> pointFromString(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool okX = false, okY = false;
    const double x = match.captured(1).toDouble(&okX);
    const double y = match.captured(2).toDouble(&okY);
    // The limit also keeps the later rounding to int in range.
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e6 || std::abs(y) > 1e6)
        return std::nullopt;
    return QPointF(x, y);
}

QPoint place(const QRect& parent, const QSize& size, const std::optional<QPointF>& storedOffset)
{
    if (!storedOffset)
        return {parent.x() + 15, parent.y()};
    // The offset is between lower-left corners with y upwards.
    const double bottom = parent.y() + parent.height() - storedOffset->y();
    // With a parent at y 100 and 500 high, an offset of 50 puts the bottom at 550; a window 200
    // high gets top 350.
    return {int(std::lround(parent.x() + storedOffset->x())), int(std::lround(bottom - size.height()))};
}

QPointF offsetOf(const QRect& parent, const QRect& window)
{
    return {double(window.x() - parent.x()),
        double((parent.y() + parent.height()) - (window.y() + window.height()))};
}

} // namespace childplacement
