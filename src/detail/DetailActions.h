#pragma once
// Registers the detail windows with the sound document (detail sonagram, spectrum, wave statistics,
// distance plot) and their commands with the sound window's menus. Called once at start-up, before
// the first window opens.

namespace detailactions {
void registerDetailActions();
} // namespace detailactions
