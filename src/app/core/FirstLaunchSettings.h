#pragma once
// The settings written at launch when they are missing, the two call-finder presets of the
// preferences, and the threshold popup's mapping from a dB title to the linear threshold.
// Main thread; they only write settings.

#include <QString>

class SettingsStore;

namespace firstlaunch {

// Writes every first-launch key whose test says it is missing; a user's values are never replaced.
void writeFirstLaunchSettings(SettingsStore& store);

// The call-finder preset.
void setCallfinderDefaults(SettingsStore& store);
// The call-finder preset followed by the second preset's changes.
void setDefaults20(SettingsStore& store);

// Writes the threshold of a popup title (CallFinderParameters::thresholdForTitle) under "zfthreshold" and "CallFinderGeneralThreshold"; returns it.
double applyThresholdTitle(SettingsStore& store, const QString& title);

} // namespace firstlaunch
