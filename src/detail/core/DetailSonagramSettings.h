#pragma once
// DetailSonagramSettings: everything the detail sonagram window, its view, its drawing and its
// image export take from the settings store, as one value the window owns. The window reads it when
// it opens, keeps the display and export options in step with the store, and binds its controls to
// it; drawing and export read the value, never the store or a control. Any thread (a plain value).

#include "detail/core/ColorPipeline.h"
#include "sound/FrequencyBands.h"
#include "sound/WindowFunctions.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

class SettingsStore;

// Made by read(); the initial values below are placeholders, every default lives in `DefaultsKey`.
struct DetailSonagramSettings {
    // --- The picture: the window's own, read when it opens and stored by "Save Settings". The
    // titles and the index are what the popups select; none (−1) while a stored value is none of
    // the items, and rendering then takes its fallbacks.
    std::optional<QString> fftSizeTitle;
    std::optional<QString> overlapTitle;
    int windowType = -1;
    ColorPipelineSettings colours; // colorIndex −1 while none is selected

    // --- Display options, following the store while the window is open.
    bool callDisplay = false;
    bool callInfo = false;
    QColor callColor; // of the call dots; system pink while unset or unreadable
    int64_t callDotType = 0; // 0 stroked, otherwise filled
    int64_t callDotSize = 0;
    bool callImprove = false; // call marks subtracted from the picture
    bool waveDisplay = false;
    bool dBScaleHidden = false; // "DetailSonadBDisplay" on hides the dB scale
    int64_t frequencyAxis = 0; // kHz between labels ("OverviewSonaFreqAxis")
    std::array<FrequencyBand, 3> frequencyBands;
    bool autoSpectrum = false;
    QString overlayComposite; // blend mode title of a pasted piece; empty while none was chosen

    // --- Image export options.
    struct Image {
        bool hiRes = false;
        bool visibleOnly = false;
        bool callOverlay = false;
        bool callInfo = false;
        bool dBScale = false;
        bool wave = false;
        bool largeFont = false;
        bool operator==(const Image&) const = default;
    } image;

    bool operator==(const DetailSonagramSettings&) const = default;

    // The FFT size, overlap and window a render takes from the selection (with their fallbacks).
    FFTSettings fftSettings() const;

    static DetailSonagramSettings read(const SettingsStore& store);
    // Takes up a change of `key` in the display and export options; false when `key` is none of
    // theirs (the picture settings never follow the store while the window is open).
    bool refresh(const SettingsStore& store, const QString& key);
    // Stores the picture settings: the three sliders as floats, the inversion, the window index,
    // the FFT size and overlap titles (empty without a selection) and the colour index.
    void savePicture(SettingsStore& store) const;
};

namespace detailsonagram {
// The items of the FFT size and overlap popups.
QStringList fftSizeTitles();
QStringList overlapTitles();
inline constexpr int windowFunctionCount = 9;
inline constexpr int colourSchemeCount = 4;
} // namespace detailsonagram
