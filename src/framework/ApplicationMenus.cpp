#include "framework/ApplicationMenus.h"

namespace applicationmenus {

namespace {
Installer& installerSlot()
{
    static Installer installer;
    return installer;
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

} // namespace applicationmenus
