#pragma once
// Where a document's child window (detail sonagram, spectrum, call inspector) opens: at an offset
// from its parent window stored under the window's own settings key as point text "{x, y}" (the
// offset of the window's lower-left corner from the parent's, y upwards), or, without one, 15
// points right of the parent's left edge with the top edges level. Wherever a window or popover
// would open, it is then brought fully onto the available part of its screen. Frames here are
// screen rectangles with y downwards (Qt's), title bar included. Pure functions and settings reads;
// any thread.

#include <QMargins>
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

// The top-left corner of `frame`, moved down just below `menuBar` (the screen rectangle of the
// parent window's menu bar, which lies inside that window) where the frame would cover the bar;
// unchanged otherwise or when there is no bar (empty).
QPoint clearOfMenuBar(const QRect& frame, const QRect& menuBar);

// `frame` moved, and cut to the size of `available` where it is larger, so that it lies inside
// `available`; an empty `available` (no screen known) leaves it as it is.
QRect fitInside(const QRect& frame, const QRect& available);

// A window's frame of `size` centred over `parent`: where a child without a place of its own opens.
QPoint centredOver(const QRect& parent, const QSize& size);

// The edge of its anchor that a popover hangs from.
enum class PopoverEdge { Top, Bottom, Left, Right };
// The top-left corner of a popover of `size` beside `anchor` on `edge`, centred along that edge:
// on the opposite edge when it does not fit on its own but does there (or there is more room
// there), then slid along the screen so that it lies inside `available`.
QPoint popoverOrigin(
    const QRect& anchor, const QSize& size, PopoverEdge edge, const QRect& available);

// The offset stored under `key`; none when absent or unreadable.
std::optional<QPointF> storedOffset(const SettingsStore& settings, const QString& key);
// Stores the offset of `window` beside `parent` under `key`.
void storeOffset(
    SettingsStore& settings, const QString& key, const QRect& parent, const QRect& window);

} // namespace childplacement
