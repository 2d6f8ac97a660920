/*
 * Turns a sample range and an overlap into the grid of frames a sonagram draws. The hop is settled
 * first, since the columns and then the frames are counted from it. An early return leaves frames
 * at 0 though hop or rows may already be set, so callers test frames.
 */
#include "sound/SonagramSchedule.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>

namespace sonagram {

int64_t hopFor(float overlap, int frameSize, HopRounding rounding)
{
    const float hop = (1.0f - overlap) * float(frameSize);
    return sonvexa::checkedInt(rounding == HopRounding::ceiling ? std::ceil(hop) : hop);
}

FrameSchedule frameSchedule(int64_t sampleCount, int64_t start, std::optional<int64_t> length, int fftSize,
                            int frameSize, float overlap, HopRounding rounding, bool capColumns)
{
    FrameSchedule s;
    if (!length || fftSize < 2 || (fftSize & (fftSize - 1)) != 0 || frameSize < 1)
        return s;
    s.hop = hopFor(overlap, frameSize, rounding);
    // A hop below 1 would never leave its frame (or walk backwards).
    if (s.hop < 1)
        return s;
    const int64_t len = *length;
    s.columns = len / s.hop + 1;
    if (capColumns && s.columns > maxColumns) {
        s.columns = maxColumns;
        // The + 1 makes 30000 hops reach past len: 3000000 samples give a hop of 101.
        s.hop = len / maxColumns + 1;
    }
    s.rows = fftSize / 2;
    s.firstPos = std::max<int64_t>(start, 0);
    if (s.firstPos >= sampleCount)
        return s;
    // A frame needs pos + frameSize ≤ end and pos + frameSize < sampleCount.
    const int64_t end = len > sampleCount ? sampleCount + 1 : s.firstPos + std::max<int64_t>(len, 0);
    // With 1000 samples, start 0, length 1000, frames of 256 and hop 128, limit is 999 and room
    // 743, so 6 frames fit.
    const int64_t limit = std::min(end, sampleCount - 1);
    const int64_t room = limit - frameSize - s.firstPos;
    s.frames = room < 0 ? 0 : room / s.hop + 1;
    if (capColumns)
        s.frames = std::min(s.frames, s.columns);
    return s;
}

} // namespace sonagram
