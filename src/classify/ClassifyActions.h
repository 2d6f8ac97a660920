#pragma once
// The classification subsystem's hook into the program: the species identification window as the
// sound document's NeuronalSpecies child window. Called once from main before the first window.

namespace classifyactions {
void registerClassifyActions();
} // namespace classifyactions
