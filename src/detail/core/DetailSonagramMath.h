#pragma once
// The numbers of the detail sonagram: FFT settings from the popup titles, the widening of short
// ranges to 480 columns, display times, the spectrum range of a selection in the picture, the
// frequency axis, and where calls and the waveform lie in the picture. Any thread.

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace detailsonagram {

// FFT size of a popup title: a whole number from 2 to 65536, otherwise (no title, text, out of
// range) 1024.
int fftSizeFromTitle(const std::optional<QString>& title);
// Overlap fraction of a percentage title ("93.75" → 0.9375, single precision, C locale); 0.97 for no
// title, text, a title with leading or trailing characters, or a value outside 0 … 100.
float overlapFromTitle(const std::optional<QString>& title);

struct Range {
    int64_t start = 0;
    int64_t size = 0;
    bool operator==(const Range&) const = default;
};
inline constexpr int minimumColumns = 480;
// A range of fewer than 480 columns of (1 − overlap) × N samples grows to N + N × 480 × (1 − overlap)
// samples around its middle, never before sample 0, at most sampleCount − 1 samples long, and never
// past the end (its start moves back instead).
Range widenRange(int64_t start, int64_t size, int fftSize, float overlap, int64_t sampleCount);

// A sample position in ms of real time (single precision); none without a position or a rate.
std::optional<float> displayMs(std::optional<int64_t> sample, int samplerate, int timeExpansion);

// The samples under a selection rectangle of a picture `viewWidth` points wide that shows
// `displaySizeMs` ms from `displayStartMs`; none when it covers less than one sample.
std::optional<Range> spectrumRange(const QRectF& selection, double viewWidth, int64_t realRate,
    float displayStartMs, float displaySizeMs);

// Grid and label spacing of the frequency axis in kHz: the setting's spacing, a tenth of it up to a
// top of 48 kHz, and never below 1 kHz.
int tickSpacing(double topKHz, int64_t setting);
struct AxisLabel {
    double y = 0; // points from the bottom
    int kHz = 0;
};
// Labels at i × T kHz for i = 1 … ceil(F / T) in a picture `height` points high.
std::vector<AxisLabel> axisLabels(double topKHz, int spacing, double height);
// The labels that can be read in a picture `height` points high, each `labelHeight` high and
// standing on its line: every label while the lines are that far apart, else every second,
// third … one, so that none runs into the next; a label that would stick out above the picture is
// left out.
std::vector<AxisLabel> readableAxisLabels(double topKHz, int spacing, double height, double labelHeight);
// Grid lines at ceil(i × T × k) + 0.5 for the same i.
std::vector<double> gridLines(double topKHz, int spacing, double height);

// The time mapping of the call layers: sample p at (p − s0 − N/2) × Vw / (n − N). Invalid (draws
// nothing) when n − N ≤ 0.
struct TimeMapping {
    int64_t s0 = 0;
    int64_t n = 0;
    int fftSize = 1024;
    double width = 0;
    bool valid() const { return n - fftSize > 0 && width > 0; }
    double x(double sample) const { return (sample - double(s0) - double(fftSize / 2)) * width / double(n - fftSize); }
    // Points per sample.
    double scale() const { return width / double(n - fftSize); }
};

// The call curve points to draw: indices from the first point at or after s0, every point (every
// second from a million samples on), while the point lies at or before s0 + n; limited to both arrays.
std::vector<size_t> callPointIndices(
    std::span<const double> samples, size_t frequencyCount, int64_t s0, int64_t n);

// A call is annotated when its start or its end sample lies in [s0, s0 + n).
bool callVisible(int64_t startSample, int64_t sizeSample, int64_t s0, int64_t n);

// Mean frequency (kHz) from a dominant half period in samples; none for a period of 0 or less.
std::optional<double> meanFrequencyFromPeriod(float period, int samplerate, int timeExpansion);

// The waveform strip's data range: envelope values i0 … i1 − 1 (one per block of samples), the
// shift h of half an FFT frame, for a strip showing s0 … s0 + n − N. None when the range is empty.
struct WaveSpan {
    int64_t i0 = 0;
    int64_t i1 = 0;  // the scale: i1 − i0 values fill the strip's width
    int64_t end = 0; // drawn while below: i1, limited to the data
    int64_t h = 0;
};
std::optional<WaveSpan> waveSpan(size_t dataCount, int64_t sampleCount, int64_t s0, int64_t n, int fftSize);

} // namespace detailsonagram
