#pragma once
// The settings the overview strips draw with, read once by the caller from the settings store and
// handed to the strips; a new struct redraws them. Deep drawing code never reads the store.

#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>
#include <optional>

class SettingsStore;

struct OverviewFrequencyBand {
    bool visible = false; // "FrequencyBandnVisible"
    double startFreq = 0; // kHz, "FrequencyBandnStartFreq" (absent counts as 0)
    double rangeFreq = 0; // kHz, "FrequencyBandnRangeFreq"
    std::optional<QColor> color; // "FrequencyBandnColor"; no band without a readable colour
};

struct OverviewSettings {
    std::array<OverviewFrequencyBand, 3> frequencyBands;
    std::optional<int64_t> overviewSonaFreqAxis; // label step in kHz; 15 when absent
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
