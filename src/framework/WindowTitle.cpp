#include "framework/WindowTitle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

namespace windowtitle {

int widthForTitle(const QWidget* window)
{
    if (!window)
        return 0;
    // Window managers draw titles bold at about the application's size, beside three buttons.
    QFont font = QApplication::font();
    font.setBold(true);
    const int buttons = 3 * 28 + 40;
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + buttons;
}

} // namespace windowtitle
