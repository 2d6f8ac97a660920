#pragma once
// SonagramSettings: the user settings that shape the main window's sonagram images, read once per
// image by the caller and handed to the renderers by value (renderers never read the store).

#include <cstdint>
#include <optional>

class SettingsStore;

// True where the planar float renderers draw the range and overview sonagrams: only on the
// machine type that reports itself as "arm64". Evaluated on every call.
bool planarRenderersChosen();

struct SonagramSettings {
    float spread = 1.0f;      // MainSonaSpread: factor on the dB values when |spread − 1| > 0.1
    float dBGain = 0.0f;      // MainSonadBGain, in dB
    int cutoff = 255;         // grey level above which a pixel shows as quiet (from MainSonadBCutoff)
    int colorSpace = 0;       // MainSonaColorSpace
    bool redOn = false;       // MainSonaRedBool
    bool greenOn = false;     // MainSonaGreenBool
    bool blueOn = true;       // MainSonaBlueBool
    float classifierSpread = 1.0f;        // CoreMLSonaSpread, for classifier spreads of −1 or less
    bool planar = planarRenderersChosen(); // the planar float renderers instead of the byte ones

    // The values of `store`, with the defaults above for absent keys.
    static SonagramSettings fromStore(const SettingsStore& store);

    // The level of a MainSonadBCutoff value: 1 … 4 give 132, 160, 190, 215, anything else 255.
    static int cutoffLevel(std::optional<int64_t> setting);
};
