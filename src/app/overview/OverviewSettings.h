#pragma once
// The settings the overview strips draw with, read once by the caller from the settings store and
// handed to the strips; a new struct redraws them. Deep drawing code never reads the store.

#include "sound/DefaultsKey.h"
#include "sound/FrequencyBands.h"

#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>
#include <optional>

class SettingsStore;

using OverviewFrequencyBand = FrequencyBand;

struct OverviewSettings {
    std::array<OverviewFrequencyBand, 3> frequencyBands;
    int64_t overviewSonaFreqAxis = defaultValue(DefaultsKey::OverviewSonaFreqAxis).toLongLong(); // label step, kHz
    bool mainSonaCallsColored = false;
    bool improveMainSona = false;
    std::optional<int64_t> osziStyle; // 0 line style; anything else or absent the filled style
    bool mainWaveThreshold = false;
    float zfthreshold = 0; // call finder threshold, linear
    // The "SonaBright" colour map that colours the selected part of the sonagram; a built-in
    // gradient of the same kind when it is null.
    QImage selectionColorMap;
};

// Reads the settings above from `store`; `selectionColorMap` is left to the caller.
OverviewSettings readOverviewSettings(const SettingsStore& store);
