#pragma once
// Opening windows and popovers fully on the screen. Every child window, tool window and popover
// shows itself through these functions: they choose the spot (the caller's, or centred over the
// window it belongs to), then move the window, and shrink it as far as its minimum size allows,
// so that its frame, title bar included, lies inside the available geometry of the screen of the
// window it belongs to. Before the window manager has framed a new window its frame is taken to be
// as wide as that of the window it belongs to (or of any framed window). Main thread.

#include "framework/core/ChildWindowPlacement.h"

#include <QMargins>
#include <QPointF>
#include <QRect>

#include <optional>

class QWidget;

namespace windowplacement {

// The available geometry of the screen `reference` is on; without a reference (or before it has
// a screen) the primary screen's. Empty when there is no screen at all.
QRect availableGeometry(const QWidget* reference);

// The window manager's frame around `window` (title bar and borders); before it has one, the frame
// of `reference`'s window, else of any framed top-level window, else none.
QMargins frameMargins(const QWidget* window, const QWidget* reference);

// Shows the top-level `window` with its frame inside the available geometry of `reference`'s
// screen. `frameTopLeft`: where the frame's top-left corner should be; without it a window that
// is already on the screen stays where it is and a new one opens centred over `reference`
// (over the screen without one). A window already shown is brought forward.
void showOnScreen(QWidget* window, const QWidget* reference,
    std::optional<QPoint> frameTopLeft = std::nullopt);

// The screen rectangle of the menu bar inside `documentWindow`; empty when it shows none.
QRect menuBarRect(const QWidget* documentWindow);

// Shows a document's new child window centred over `documentWindow` but not over its menu bar (a
// window that would cover the bar opens with its top just below it); kept on the screen.
void showChildOf(QWidget* window, const QWidget* documentWindow);

// Shows a document's child window beside `documentWindow` at `storedOffset` (the offset of the
// lower-left corners, y upwards; ChildWindowPlacement), or, without one, 15 points right of it
// with the top edges level, and below the document window's menu bar where it would cover it; kept
// on the screen as showOnScreen does.
void showBeside(
    QWidget* window, const QWidget* documentWindow, const std::optional<QPointF>& storedOffset);

// Moves the frameless sheet `sheet` over the window it belongs to, as a sheet hangs from its
// window: centred across the window's content with its top just below the menu bar (the content's
// top without one), kept inside the content of a smaller window. Nothing without such a window.
void placeSheet(QWidget* sheet);

// Shows the popup `popover` on `edge` of `anchor` (global coordinates), centred along that edge,
// flipped to the other edge or slid along so that it lies inside the available geometry of the
// screen of the window it belongs to.
void showPopover(QWidget* popover, const QRect& anchor, childplacement::PopoverEdge edge);
// The same beside the widget `anchor`'s whole rectangle.
void showPopover(QWidget* popover, const QWidget* anchor, childplacement::PopoverEdge edge);

} // namespace windowplacement
