#pragma once
// Driving the detail windows as a user does: clicks on controls, choices in popups and menus,
// the mouse wheel and keys, all through real events on shown widgets.

#include <QPoint>
#include <QString>

#include <cstdint>

class QComboBox;
class QZSonagramWindow;
class QImage;
class QMenu;
class QWidget;

namespace detaildrive {

// Shows the window beside its document as a user opens it and waits for its picture of `size`
// samples from `start`.
void showAndRender(QZSonagramWindow& window, int64_t start, int64_t size);
// Clicks the middle of `widget` with the left button.
void click(QWidget* widget);
// Opens the popup of `combo` with a click and chooses item `index` with the arrow keys and
// Return on the popup's focus widget.
void chooseItem(QComboBox* combo, int index);
// A right click at `at` (widget pixels); the menu that popped up (none when none did).
QMenu* openContextMenu(QWidget* widget, const QPoint& at);
// Clicks the item titled `title` in `menu`; an item with a submenu opens it, which is returned.
QMenu* clickMenuItem(QMenu* menu, const QString& title);
// Turns the wheel over `widget` at `at`: `notches` up (positive) or down (negative).
void wheel(QWidget* widget, const QPoint& at, int notches, bool shift = false);
// Sends `text` and then Return to the focus widget of the application.
void typeIntoFocus(const QString& text);
// Whether two pictures differ in at least `pixels` pixels (sizes that differ count as differing).
bool differ(const QImage& a, const QImage& b, int pixels = 1);

} // namespace detaildrive
