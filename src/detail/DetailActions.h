#pragma once
// Registers the detail windows with the sound document (detail sonagram, spectrum, wave statistics,
// distance plot) and their commands with the sound window's menus. Called once at start-up, before
// the first window opens.

#include "framework/ChildWindowRegistry.h"

namespace detailwindows {
// The child window of this subsystem that documents open.
inline constexpr ChildWindowId DistancePlot {"detail.distanceplot"};
} // namespace detailwindows

namespace detailactions {
void registerDetailActions();
} // namespace detailactions
