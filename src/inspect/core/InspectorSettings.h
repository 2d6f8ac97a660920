#pragma once
// The settings the call inspector reads, read once by the window and passed on to its views.

#include "inspect/core/CallTileLayout.h"

class SettingsStore;

namespace inspectorsettings {

// The tile's sonagram colouring; an absent value takes its default, which is written to the store.
calltile::Coloring coloring(SettingsStore& store);
// kHz between frequency labels ("OverviewSonaFreqAxis"), 15 when absent or below 1.
int frequencyStep(const SettingsStore& store);

} // namespace inspectorsettings
