/*
 * Converts between the strip's view points and the sound's samples and frequencies. stripRange
 * chooses the samples to show, and its result is what outlineFrame and sampleAt need to place a
 * selection in the view or find the sample under a point; stripOverlap takes only its length.
 * frequencyAt works on heights alone and needs no strip.
 */
#include "tools/core/AddCallGeometry.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>

namespace addcall {

StripRange stripRange(int64_t selectionStart, int64_t selectionSize, int64_t sampleCount)
{
    const int64_t count = std::max<int64_t>(sampleCount, 0);
    const int64_t size = std::max<int64_t>(selectionSize, 0);
    StripRange r;
    r.start = selectionStart - marginBefore;
    r.length = size + marginTotal;
    if (r.start < 0) {
        r.length -= r.start; // the missing samples lengthen the strip
        r.start = 0;
    }
    // Clamped before the length is cut, so a selection beyond the sound yields an empty strip at
    // its end instead of a negative length.
    r.start = std::min(r.start, count);
    if (r.start + r.length > count)
        r.length = count - r.start;
    r.length = std::max<int64_t>(r.length, 0);
    return r;
}

float stripOverlap(int64_t stripLength, double viewWidth)
{
    if (!(viewWidth > 0) || !std::isfinite(viewWidth))
        return 0.0f;
    // 8192 samples in a view 500 points wide give 819200 ÷ 512000 − 1 = 0.6. A short strip can
    // come out negative, as no lower limit is applied.
    double g = double(stripLength) * 100.0 / (viewWidth * stripFftSize) - 1.0;
    if (g > 1.0)
        g = 0.96;
    // An overlap above 1 − 1/1024 truncates to a hop of 0 samples, which draws nothing.
    constexpr double largest = 1.0 - 1.0 / stripFftSize;
    return float(std::min(g, largest));
}

QRectF outlineFrame(int64_t selectionStart, int64_t selectionSize, const StripRange& strip,
    double viewWidth, double viewHeight)
{
    if (strip.length <= 0)
        return {};
    const float w = float(viewWidth);
    const float size = float(strip.length);
    // The strip's start is subtracted because the selection counts from the channel's start, while
    // x counts from the view's left edge.
    const float x = w * float(selectionStart - strip.start) / size;
    const float width = w * float(selectionSize) / size;
    return QRectF(double(sonvexa::checkedInt<int64_t>(x)), -1.0,
        double(sonvexa::checkedInt<int64_t>(width)), viewHeight + 2.0);
}

int64_t sampleAt(double x, double viewWidth, const StripRange& strip)
{
    return strip.start
        + sonvexa::checkedInt<int64_t>(sonvexa::safeDivide(double(strip.length) * x, viewWidth));
}

float frequencyAt(double y, double viewHeight, int samplerate, int timeExpansion)
{
    const double hz
        = sonvexa::safeDivide(y, viewHeight) * (double(samplerate) * double(timeExpansion) * 0.5);
    return float(hz / 1000.0);
}

} // namespace addcall
