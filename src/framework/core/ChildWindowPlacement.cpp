/*
 * Plain rectangle arithmetic that turns a parent or anchor rectangle, a size and perhaps a stored
 * offset into a top-left corner. offsetOf and place undo each other, and the two point-text
 * functions carry the offset between them through the settings. place, centredOver and
 * clearOfMenuBar take no account of the screen, so their corner still has to go through fitInside,
 * which popoverOrigin calls itself. No state is kept between calls.
 */
#include "framework/core/ChildWindowPlacement.h"

#include "sound/SettingsStore.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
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
    // Both braces were found, so the text has at least two characters and the length is not
    // negative; "{}" gives one empty part and is refused below.
    const QStringList parts = t.mid(1, t.size() - 2).split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false;
    bool okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    // A NaN compares false with the limit and would pass it, so finiteness needs its own test.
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
    // Parent at (100, 50) sized 800 x 600 with offset (15, 20): bottom is 650 - 20 = 630, so a
    // window 400 high opens at (115, 230), and offsetOf gives (15, 20) back from there.
    return {
        int(std::lround(parent.x() + storedOffset->x())), int(std::lround(bottom - size.height()))};
}

QPointF offsetOf(const QRect& parent, const QRect& window)
{
    return {double(window.x() - parent.x()),
        double((parent.y() + parent.height()) - (window.y() + window.height()))};
}

QPoint clearOfMenuBar(const QRect& frame, const QRect& menuBar)
{
    if (menuBar.isEmpty() || !frame.intersects(menuBar))
        return frame.topLeft();
    // QRect::bottom() is the last row inside, y + height - 1, hence the + 1. The move may push the
    // frame's lower end off the screen.
    return QPoint(frame.left(), menuBar.bottom() + 1);
}

QRect fitInside(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(available.size());
    // Right and bottom first, so that a frame as large as the screen keeps its title bar on it.
    const int x = std::max(std::min(frame.x(), available.x() + available.width() - size.width()),
        available.x());
    const int y = std::max(std::min(frame.y(), available.y() + available.height() - size.height()),
        available.y());
    return {QPoint(x, y), size};
}

QPoint centredOver(const QRect& parent, const QSize& size)
{
    return {parent.x() + (parent.width() - size.width()) / 2,
        parent.y() + (parent.height() - size.height()) / 2};
}

QPoint popoverOrigin(
    const QRect& anchor, const QSize& size, PopoverEdge edge, const QRect& available)
{
    const bool vertical = edge == PopoverEdge::Top || edge == PopoverEdge::Bottom;
    // Room on either side of the anchor across the edge: before (above or left) and after.
    const int before = vertical ? anchor.top() - available.top() : anchor.left() - available.left();
    const int after = vertical ? available.bottom() - anchor.bottom()
                               : available.right() - anchor.right();
    const int needed = vertical ? size.height() : size.width();
    bool onBefore = edge == PopoverEdge::Top || edge == PopoverEdge::Left;
    if (!available.isEmpty()) {
        const int room = onBefore ? before : after;
        const int other = onBefore ? after : before;
        // With 200 needed, 120 on the asked side and 150 on the other, neither fits and the
        // roomier side wins; equal room keeps the asked edge.
        if (room < needed && (other >= needed || other > room))
            onBefore = !onBefore;
    }
    QPoint origin;
    if (vertical) {
        origin.setX(anchor.x() + (anchor.width() - size.width()) / 2);
        origin.setY(onBefore ? anchor.top() - size.height() : anchor.bottom() + 1);
    } else {
        origin.setX(onBefore ? anchor.left() - size.width() : anchor.right() + 1);
        origin.setY(anchor.y() + (anchor.height() - size.height()) / 2);
    }
    // Where neither side had room this slides the popover over its anchor. A size cut by fitInside
    // is not handed back, so the caller must limit the size itself.
    return fitInside(QRect(origin, size), available).topLeft();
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
