#pragma once
// Reads the filter preferences for the sound filters once, so that the filters never touch the
// store.

#include "sound/SoundContainer.h"

class SettingsStore;

namespace soundfilters {

// Absent keys, or values of another type, read as 0 or false.
SoundContainer::FilterSettings readFilterSettings(const SettingsStore& store);

} // namespace soundfilters
