/*
 * Turns a window of a sound into a classifier image and retries with other spreads when the
 * sonagram's quality misses the band. An image maker first checks the window against the sample
 * count, then wraps the sonagram call in a function of the spread, which a correction loop may
 * call several times. The accepted grey sonagram is then rendered and given axes. Call images take
 * their overlap from the window length, selection images use the fine one. The functions share no
 * state, and a null sonagram ends the work with an empty result.
 */
#include "classify/SpreadCorrection.h"

#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <cmath>

namespace classifier {

namespace {

// Lighter when there is too much in the middle grey levels, darker when there is too little.
float correctedSpread(float base, int quality, int step)
{
    // Counted from the base, not from the spread tried last: with base 1.0 and step 3 the result
    // is 1.06 or 0.94. Callers pass only qualities outside the band, so anything not above
    // qualityHigh counts as too low.
    const float delta = 0.02f * float(step);
    return quality > qualityHigh ? base + delta : base - delta;
}

} // namespace

std::optional<CorrectedSonagram> automaticSpreadCorrection(const SonagramMaker& make, float base, bool autoCorrect)
{
    CorrectedSonagram result;
    float spread = -1.0f;
    // Run n = 0 draws at the base spread, and runs 1 to 9 at offsets of 0.02 to 0.18. The
    // direction follows the newest quality, so it may turn round between tries.
    for (int n = 0;; ++n) {
        QImage sonagram = make(spread);
        result.spreads.push_back(spread);
        if (sonagram.isNull())
            return std::nullopt;
        const int quality = sonaImageQuality(sonagram);
        const bool good = qualityInBand(quality);
        result.sonaQualityIssueDetected = !good;
        // The last try is accepted even outside the band; sonaQualityIssueDetected then stays true
        // for the caller.
        if (good || !autoCorrect || n > 8) {
            result.sonagram = std::move(sonagram);
            result.quality = quality;
            return result;
        }
        spread = correctedSpread(base, quality, n + 1);
    }
}

std::optional<CorrectedSonagram> manualSpreadCorrection(const SonagramMaker& make, float base)
{
    CorrectedSonagram result;
    result.sonagram = make(-1.0f);
    result.spreads.push_back(-1.0f);
    if (result.sonagram.isNull())
        return std::nullopt;
    result.quality = sonaImageQuality(result.sonagram);
    // Leaves warningVisible unset, so a first sonagram inside the band does not touch the warning
    // sign.
    if (qualityInBand(result.quality))
        return result;
    // Starts at 2, so the smallest change tried is 0.04 and the largest 0.18. Quality is replaced
    // with each sonagram, which both ends the loop and picks the next direction.
    for (int i = 2; i <= 9 && !qualityInBand(result.quality); ++i) {
        const float spread = correctedSpread(base, result.quality, i);
        QImage sonagram = make(spread);
        result.spreads.push_back(spread);
        // A try without a sonagram keeps the last one; the window itself did not change.
        if (sonagram.isNull())
            break;
        result.sonagram = std::move(sonagram);
        result.quality = sonaImageQuality(result.sonagram);
    }
    result.warningVisible = false;
    return result;
}

namespace {

// The window of a call from its "Startsample" and "Sizesample" values, cut toward zero as stored
// values always were; none when one is missing or the window is not in the sound.
std::optional<SoundWindow> callWindow(const SoundContainer& sound, const CallMeasurements& call)
{
    const auto start = call.get(CallValue::Startsample);
    const auto size = call.get(CallValue::Sizesample);
    if (!start || !size)
        return std::nullopt;
    return classifierSoundWindow(
        std::trunc(double(*start)), std::trunc(double(*size)), sound.sampleCount());
}

// Shared by the first drawing and the repeated one, so both get the same rendering and axes for
// the same sonagram.
QImage drawnCallImage(const SoundContainer& sound, const QImage& sonagram, float overlap,
    const ClassifierImageSettings& settings)
{
    QImage image = renderClassifierImage(sonagram, settings);
    setImageAxes(image, imageAxesFor(sound.header().realTimeRate(), overlap));
    return image;
}

} // namespace

std::optional<CallImage> makeCallImage(const SoundContainer& sound, double startSample, double sizeSample,
                                       const ClassifierImageSettings& settings)
{
    const auto window = classifierSoundWindow(startSample, sizeSample, sound.sampleCount());
    if (!window)
        return std::nullopt;
    // The span only views the samples, and the lambda below captures it by reference. Both are
    // used up within this call, while the caller's sound is alive.
    const std::span<const float> samples = classifierSamples(sound);
    const float overlap = containerOverlap(window->length);
    const auto corrected = automaticSpreadCorrection(
        [&](float spread) { return classifierSonagram(samples, *window, overlap, spread, settings); },
        settings.baseSpread, settings.autoCorrect);
    if (!corrected)
        return std::nullopt;
    CallImage image;
    image.image = drawnCallImage(sound, corrected->sonagram, overlap, settings);
    // The last spread made is the one accepted, since the automatic loop returns right after a
    // good or final try. callImageAgain needs this value to repeat the image.
    image.spread = corrected->spreads.back();
    image.sonagram = corrected->sonagram;
    image.window = *window;
    image.quality = corrected->quality;
    image.sonaQualityIssueDetected = corrected->sonaQualityIssueDetected;
    return image;
}

std::optional<CallImage> makeCallImage(const SoundContainer& sound, const CallMeasurements& call,
                                       const ClassifierImageSettings& settings)
{
    const auto start = call.get(CallValue::Startsample);
    const auto size = call.get(CallValue::Sizesample);
    if (!start || !size)
        return std::nullopt;
    // Cut toward zero as stored values always were.
    return makeCallImage(sound, std::trunc(double(*start)), std::trunc(double(*size)), settings);
}

QImage callImageAgain(const SoundContainer& sound, const CallMeasurements& call,
    const ClassifierImageSettings& settings, float spread)
{
    const auto window = callWindow(sound, call);
    if (!window)
        return {};
    // Must be derived as in makeCallImage; another overlap would give different pixels for the
    // same spread.
    const float overlap = containerOverlap(window->length);
    const QImage sonagram
        = classifierSonagram(classifierSamples(sound), *window, overlap, spread, settings);
    if (sonagram.isNull())
        return {};
    return drawnCallImage(sound, sonagram, overlap, settings);
}

std::optional<CallImage> makeSelectionImage(const SoundContainer& sound, int64_t selectionStart,
                                            int64_t selectionSize, const ClassifierImageSettings& settings,
                                            bool correct)
{
    const auto window = classifierSoundWindow(double(selectionStart), double(selectionSize), sound.sampleCount());
    if (!window)
        return std::nullopt;
    const std::span<const float> samples = classifierSamples(sound);
    const SonagramMaker make = [&](float spread) {
        return classifierSonagram(samples, *window, overlapFine, spread, settings);
    };
    CallImage image;
    if (correct) {
        const auto corrected = manualSpreadCorrection(make, settings.baseSpread);
        if (!corrected)
            return std::nullopt;
        image.sonagram = corrected->sonagram;
        image.quality = corrected->quality;
        image.warningVisible = corrected->warningVisible;
    } else {
        // Without correction a single sonagram is made, and the warning is set both ways, so it
        // also clears one left by an earlier selection.
        image.sonagram = make(-1.0f);
        if (image.sonagram.isNull())
            return std::nullopt;
        image.quality = sonaImageQuality(image.sonagram);
        image.warningVisible = !qualityInBand(image.quality);
    }
    image.sonaQualityIssueDetected = !qualityInBand(image.quality);
    image.image = renderClassifierImage(image.sonagram, settings);
    setImageAxes(image.image, imageAxesFor(sound.header().realTimeRate(), overlapFine));
    image.window = *window;
    return image;
}

} // namespace classifier
