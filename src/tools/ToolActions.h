#pragma once
// Registers the editing tools' commands (Edit ▸ Filter…, Graphical Filter…, Generate, Amplify…,
// Analysis ▸ Add Call…) with the sound window's menus. Called once at start-up, before the first
// window opens.

namespace soundtools {
void registerToolActions();
} // namespace soundtools
