#pragma once
// The reference library in a menu: one submenu per library folder (with the folder picture), one
// item per reference file titled with its name, sorted; the menu's first items are kept. Shared by
// the call inspector and the call overlay window. Main thread.

#include <QString>

#include <functional>

class QMenu;

namespace referencemenu {

// Rebuilds `menu` below its first `keep` items from the program's library (nothing more without
// one); choosing a reference calls `chosen` with its path below the library and its title.
void rebuild(QMenu* menu, int keep, const std::function<void(const QString& relativePath, const QString& title)>& chosen);

} // namespace referencemenu
