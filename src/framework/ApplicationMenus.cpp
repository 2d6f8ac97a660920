/*
 * Keeps two process-wide callbacks, one that adds menu items to a window and one that quits, and
 * gives windows their close and quit keys. Either callback may be empty, and then nothing happens.
 */
#include "framework/ApplicationMenus.h"

#include "framework/QZSubWindowController.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace applicationmenus {

namespace {
// A local static is built on first use, so it can be set during the start-up of other globals.
Installer& installerSlot()
{
    static Installer installer;
    return installer;
}

QuitHandler& quitSlot()
{
    static QuitHandler handler;
    return handler;
}
} // namespace

void setInstaller(Installer installer)
{
    installerSlot() = std::move(installer);
}

Installer installer()
{
    return installerSlot();
}

void install(QMainWindow& window)
{
    if (installerSlot())
        installerSlot()(window);
}

void setQuitHandler(QuitHandler handler)
{
    quitSlot() = std::move(handler);
}

QuitHandler quitHandler()
{
    return quitSlot();
}

void installWindowKeys(QWidget& window)
{
    // Owned by the window, so it goes with it; addAction below is what makes the shortcut work
    // without a menu.
    auto* close = new QAction(QObject::tr("Close"), &window);
    close->setShortcuts(QZSubWindowController::closeKeys());
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
    window.addAction(close);
    auto* quit = new QAction(QObject::tr("Quit"), &window);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setShortcutContext(Qt::WindowShortcut);
    // Asked when the key is pressed, so a window made before the shell still quits.
    QObject::connect(quit, &QAction::triggered, &window, [] {
        // Runs a copy, so a handler that replaces the stored one does not destroy itself while
        // running.
        if (const QuitHandler handler = quitSlot())
            handler();
    });
    window.addAction(quit);
}

} // namespace applicationmenus
