#pragma once
// The application's own menu items (Quit, Preferences, the Window menu) on windows that build their
// menu bar themselves, below the application shell (the calls-document window): the shell installs
// them through this hook at start-up, so the lower window needs no knowledge of it. Main thread.

#include <functional>

class QMainWindow;
class QWidget;

namespace applicationmenus {

using Installer = std::function<void(QMainWindow& window)>;
// Set once by the application shell; an empty installer removes it.
void setInstaller(Installer installer);
// The installer set (tests put it back after each test).
Installer installer();
// Adds the application's items to `window`'s menu bar (nothing without an installer).
void install(QMainWindow& window);

// Quitting the application, set once by the shell (empty: the Quit key does nothing).
using QuitHandler = std::function<void()>;
void setQuitHandler(QuitHandler handler);
QuitHandler quitHandler();
// Gives a window without a menu bar (the file browser, a measurement table) the keys every
// window answers: Ctrl+W and the platform's other close keys close it, Ctrl+Q quits.
void installWindowKeys(QWidget& window);

} // namespace applicationmenus
