#pragma once
// What part of the sound the sharp sonagram of the visible part covers, and at what overlap. The
// strip reports the visible rectangle; the document plans the render with it, runs it in the
// background and hands the image to QZSonaOverviewController::showDetailImage. Pure; any thread.

#include <cstdint>
#include <optional>

// The state of the sonagram strip when scrolling came to rest.
struct VisiblePartRequest {
    double visibleX = 0; // left edge of the visible part, view points
    double visibleWidth = 0; // view points
    double frameWidth = 0; // width of the whole strip, view points
    int64_t sampleCount = 0; // per channel
};

struct VisiblePartPlan {
    int64_t start = 0; // first sample, within the active channel
    int64_t length = 0; // samples
    int fftSize = 256;
    float overlap = 0; // fraction, at most 0.99
};

namespace visiblepart {

// The smallest zoom factor and the largest sample count per channel that are never rendered sharp.
inline constexpr double minimumZoomFactor = 4.0;
inline constexpr int64_t largestPlainSampleCount = 250000;

// The plan, or no value when nothing is to be rendered: zoom factor below 4, 250 000 samples per
// channel or fewer, an empty strip, or an overlap below 0.01 (more than one FFT of samples per
// point). `fftSizeSetting` is "OverviewSonaFFTSize" (with its default), used as it is.
std::optional<VisiblePartPlan> plan(const VisiblePartRequest& request, double zoomFactor, int64_t fftSizeSetting);

} // namespace visiblepart
