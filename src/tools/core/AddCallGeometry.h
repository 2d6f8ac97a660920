#pragma once
// The arithmetic of the manual call sheet's strip: which samples the strip shows around the
// document's selection, the overlap its sonagram is rendered with, where the call's range outline
// stands, and how a point of the view turns into a sample and a frequency.
//
// View coordinates have their origin at the bottom left, y upwards: the bottom edge is 0 Hz and the
// top edge the real-time Nyquist frequency. Plain functions, any thread.

#include <QRectF>

#include <cstdint>

namespace addcall {

// The FFT size of the strip's sonagram and the margins around the selection (samples).
constexpr int stripFftSize = 1024;
constexpr int64_t marginBefore = 1024;
constexpr int64_t marginTotal = 4096;

struct StripRange {
    int64_t start = 0; // first sample of the strip within the active channel
    int64_t length = 0; // samples; never negative
    bool operator==(const StripRange&) const = default;
};

// The strip around a selection: 1024 samples before it and 3072 after; a strip that would start
// before the sound is lengthened (not shifted) to start at sample 0, and one that would run past
// the sound stops at its last sample.
StripRange stripRange(int64_t selectionStart, int64_t selectionSize, int64_t sampleCount);

// The overlap (fraction of the FFT size) that spreads the strip's frames over about a hundredth of
// a point each: length × 100 ÷ (view width × 1024) − 1, 0.96 above 1. The frames are never less
// than one sample apart, so a strip whose overlap would leave no hop is still drawn.
float stripOverlap(int64_t stripLength, double viewWidth);

// The call's range outline: x and width (whole points) from the selection within the strip,
// y −1 and the view's height + 2. Empty for an empty strip.
QRectF outlineFrame(int64_t selectionStart, int64_t selectionSize, const StripRange& strip,
    double viewWidth, double viewHeight);

// The sample within the active channel under view x: strip start + truncate(length × x ÷ width).
int64_t sampleAt(double x, double viewWidth, const StripRange& strip);

// The frequency of a height in the view, kHz: y ÷ height × samplerate × time expansion ÷ 2 ÷ 1000
// (0 for a view without height).
float frequencyAt(double y, double viewHeight, int samplerate, int timeExpansion);

} // namespace addcall
