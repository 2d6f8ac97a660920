#pragma once
// Where a document's child window opens: at an offset from its parent window stored as point text
// ("{x, y}", the offset of the window's lower-left corner from the parent's, y upwards), or, without
// one, 15 points right of the parent's left edge with the top edges level. Frames here are screen
// rectangles with y downwards (Qt's). Pure functions; any thread.

#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>

namespace childplacement {

QString pointToString(const QPointF& point);
// "{x, y}" (spaces optional); none for anything else.
std::optional<QPointF> pointFromString(const QString& text);

// The window's top-left corner for a window of `size` beside `parent`.
QPoint place(const QRect& parent, const QSize& size, const std::optional<QPointF>& storedOffset);
// The offset to store for `window` beside `parent`.
QPointF offsetOf(const QRect& parent, const QRect& window);

} // namespace childplacement
