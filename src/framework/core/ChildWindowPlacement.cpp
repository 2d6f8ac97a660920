#include "framework/core/ChildWindowPlacement.h"

#include "sound/SettingsStore.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace childplacement {

namespace {
// Keeps the rounding to whole pixels inside int.
constexpr double kMaxOffset = 1e6;
} // namespace

QString pointToString(const QPointF& point)
{
    const auto number
        = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

std::optional<QPointF> pointFromString(const QString& text)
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
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kMaxOffset
        || std::abs(y) > kMaxOffset)
        return std::nullopt;
    return QPointF(x, y);
}

QPoint place(const QRect& parent, const QSize& size, const std::optional<QPointF>& storedOffset)
{
    if (!storedOffset)
        return {parent.x() + 15, parent.y()};
    // The offset is between lower-left corners with y upwards.
    const double bottom = parent.y() + parent.height() - storedOffset->y();
    return {
        int(std::lround(parent.x() + storedOffset->x())), int(std::lround(bottom - size.height()))};
}

QPointF offsetOf(const QRect& parent, const QRect& window)
{
    return {double(window.x() - parent.x()),
        double((parent.y() + parent.height()) - (window.y() + window.height()))};
}

std::optional<QPointF> storedOffset(const SettingsStore& settings, const QString& key)
{
    if (const auto text = settings.stringValue(key))
        return pointFromString(*text);
    return std::nullopt;
}

void storeOffset(
    SettingsStore& settings, const QString& key, const QRect& parent, const QRect& window)
{
    settings.setValue(key, pointToString(offsetOf(parent, window)));
}

} // namespace childplacement
