#pragma once
// Spread corrections of the classifier image: when the quality of a sonagram lies outside the band
// 450 … 5000, sonagrams with a raised spread (quality too high: lighter) or a lowered one (too low:
// darker) are tried. The manual correction is the species window's button; the automatic one runs
// for every call image of a recording's overview. Both take the sonagram maker of one window, so
// the windows and the tests supply the sonagrams.
//
// Free functions; any thread.

#include "classify/ClassifierImage.h"

#include <QImage>

#include <functional>
#include <optional>
#include <vector>

class CallMeasurements;
class SoundContainer;

namespace classifier {

// Makes the sonagram of one fixed window for a spread; −1 means the base spread. Null: no sonagram.
using SonagramMaker = std::function<QImage(float spread)>;

struct CorrectedSonagram {
    QImage sonagram;             // the one to draw
    int quality = -1;            // its quality
    bool sonaQualityIssueDetected = false; // automatic: the last sonagram lies outside the band
    std::optional<bool> warningVisible;    // manual: nullopt leaves the warning sign as it is
    std::vector<float> spreads;  // the spread of every sonagram made, in order
};

// The container's rule: the first sonagram with spread −1; while it lies outside the band and
// `autoCorrect` is on, up to nine more with base ± 0.02 · (n + 1). None without a first sonagram.
std::optional<CorrectedSonagram> automaticSpreadCorrection(const SonagramMaker& make, float base, bool autoCorrect);

// The window's button: the first sonagram with spread −1; outside the band, tries i = 2 … 9 with
// base ± 0.02 · i until one lies in the band, then the warning sign is hidden whatever the result.
std::optional<CorrectedSonagram> manualSpreadCorrection(const SonagramMaker& make, float base);

// A finished classifier image of one call or selection.
struct CallImage {
    QImage image;      // imageSize × imageSize
    QImage sonagram;   // the grey sonagram drawn into it
    SoundWindow window;
    int quality = -1;
    bool sonaQualityIssueDetected = false;
    std::optional<bool> warningVisible;
    float spread = -1.0f; // the spread of the sonagram drawn (−1: the base spread)
};

// The container's image of a call from its "Startsample" and "Sizesample" values, with the overlap
// for the window length and the automatic correction of the settings. None for corrupt values or a
// window too short for one frame.
std::optional<CallImage> makeCallImage(const SoundContainer& sound, double startSample, double sizeSample,
                                       const ClassifierImageSettings& settings);

// The same for a call record; none when "Startsample" or "Sizesample" is missing.
std::optional<CallImage> makeCallImage(const SoundContainer& sound, const CallMeasurements& call,
                                       const ClassifierImageSettings& settings);

// The classifier image of a call once more, from the spread its correction chose
// (CallImage::spread): the same pixels as the first time for the same sound and settings. Null
// where no image was made.
QImage callImageAgain(const SoundContainer& sound, const CallMeasurements& call,
    const ClassifierImageSettings& settings, float spread);

// The species window's image of a selection (hop 16, spread −1); the warning sign is visible exactly
// when the quality lies outside the band. With `correct`, the manual correction runs instead.
std::optional<CallImage> makeSelectionImage(const SoundContainer& sound, int64_t selectionStart,
                                            int64_t selectionSize, const ClassifierImageSettings& settings,
                                            bool correct = false);

} // namespace classifier
