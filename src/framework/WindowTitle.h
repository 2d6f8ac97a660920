#pragma once
// What a window needs of the screen to show its title whole. Main thread.

class QWidget;

namespace windowtitle {

// The width (points) of a window whose title bar shows its whole title: the title in the title
// bar's font and room for the window manager's buttons.
int widthForTitle(const QWidget* window);

} // namespace windowtitle
