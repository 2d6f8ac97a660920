/*
 * Turns a child window's position into an offset from its parent and back. place() reads the
 * offset from the settings and moves the child; remember() works out the inverse from the current
 * frames and stores it. Both measure frameGeometry(), which matches what move() sets for a window.
 */
#include "detail/ChildWindowPlacement.h"

#include "detail/core/PointString.h"
#include "sound/SettingsStore.h"

#include <QWidget>

#include <cmath>

namespace childwindowplacement {

void place(QWidget* child, const QWidget* parent, const QString& key, SettingsStore& settings)
{
    if (!child || !parent)
        return;
    const QRect p = parent->frameGeometry();
    const QRect c = child->frameGeometry();
    // Without a usable stored offset the tops line up: heights 800 and 300 give y = 500, and top =
    // p.top() + 800 − 300 − 500 = p.top().
    QPointF offset(15, p.height() - c.height());
    if (const auto text = settings.stringValue(key))
        if (const auto stored = pointstring::toPoint(*text))
            offset = *stored;
    // The offset is between lower-left corners with y upwards; widgets measure tops downwards.
    const double top = p.top() + p.height() - c.height() - offset.y();
    child->move(int(std::lround(p.left() + offset.x())), int(std::lround(top)));
}

void remember(const QWidget* child, const QWidget* parent, const QString& key, SettingsStore& settings)
{
    if (!child || !parent)
        return;
    const QRect p = parent->frameGeometry();
    const QRect c = child->frameGeometry();
    const QPointF offset(c.left() - p.left(), (p.top() + p.height()) - (c.top() + c.height()));
    settings.setValue(key, pointstring::fromPoint(offset));
}

} // namespace childwindowplacement
