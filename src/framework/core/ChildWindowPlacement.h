#pragma once
// Where a document's child window (detail sonagram, spectrum, call inspector) opens: at an offset
// from its parent window stored under the window's own settings key as point text "{x, y}" (the
// offset of the window's lower-left corner from the parent's, y upwards), or, without one, 15
// points right of the parent's left edge with the top edges level. Frames here are screen
// rectangles with y downwards (Qt's). Pure functions and settings reads; any thread.

#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>

class SettingsStore;

namespace childplacement {

// "{x, y}" with the shortest numbers that read back exactly.
QString pointToString(const QPointF& point);
// "{x, y}" (spaces optional, any precision); none for anything else, for numbers that are not
// finite and for offsets beyond a million points, which no screen has.
std::optional<QPointF> pointFromString(const QString& text);

// The window's top-left corner for a window of `size` beside `parent`.
QPoint place(const QRect& parent, const QSize& size, const std::optional<QPointF>& storedOffset);
// The offset to store for `window` beside `parent`.
QPointF offsetOf(const QRect& parent, const QRect& window);

// The offset stored under `key`; none when absent or unreadable.
std::optional<QPointF> storedOffset(const SettingsStore& settings, const QString& key);
// Stores the offset of `window` beside `parent` under `key`.
void storeOffset(
    SettingsStore& settings, const QString& key, const QRect& parent, const QRect& window);

} // namespace childplacement
