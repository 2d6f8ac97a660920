#pragma once
// The design of a synthetic call: start and end markers and control points in the coordinates of
// the design view (origin bottom-left, y upwards), plus the synthesis of that curve into samples.
// Time is x / (view width / timeBase) ms; the synthesis reads frequency as y / 3 kHz.
//
// Plain values and free functions; any thread.

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

// Kind of the segment that ends at a control point; the numbers are the add-point pop-up's item
// indices and the type codes of design files.
enum class MarkerType { linear = 1, quadratic = 2, cubic = 3 };

struct callMarker {
    std::optional<QPointF> pos;
    MarkerType type = MarkerType::linear;
    std::vector<QPointF> controlPoints; // Bezier handles: none, one (quadratic) or two (cubic)
};

// The design's settings as the generator sheet's controls show them: one value the controls are
// bound to. Design files keep all of it but `overwrite`.
struct CallDesignSettings {
    float amplitude = 100; // percent of full scale
    int envelopeIndex = 0; // envelope pop-up item
    double timeBase = 100; // ms across the design view
    int timeBaseIndex = 2; // time-base pop-up item, the one titled "100"
    bool overwrite = false; // the generated call replaces the document's selection
    bool operator==(const CallDesignSettings&) const = default;
};

namespace callsynthesis {

inline constexpr int sampleRate = 500000;
inline constexpr int tableSize = 32768;
inline constexpr double pointsPerKHz = 3.0;

// What the synthesis needs of a design: both markers, the control points, the view width and time
// base, the amplitude (percent of full scale) and the envelope pop-up's index.
struct SynthesisInput {
    QPointF callStart;
    QPointF callEnd;
    std::vector<callMarker> controlPoints;
    double viewWidth = 0;   // points
    double timeBase = 100;  // ms across the view width
    float amplitudePercent = 100;
    int envelope = 0;
};

// Integer table steps per sample for a frequency in Hz: trunc(f / 500000 × 32768), kept inside the
// table (frequencies outside 0 … 500 kHz are limited first).
int steps(double frequencyHz);

// The envelope factor e(j) of sample j of n for envelopes 2 … 5; 1 for 0, 1 and any other index
// (their fades come afterwards, applyFades).
float envelopeFactor(int envelope, int64_t j, int64_t n);

// The fades of envelopes 0 (128 samples) and 1 (256 below 2048 samples, else 1024) at both ends,
// first and last sample 0; overlapping fades both apply. Other envelopes: nothing.
void applyFades(std::vector<float>& samples, int envelope);

// The call's samples at 500 kHz: trunc(duration in ms) × 500 of them, a sine sweep from a 32768-entry
// table with an integer phase step along the curve. Empty for a design shorter than 1 ms or a view
// width that is not positive. `stepTrace`, when given, receives the table step used for every sample.
std::vector<float> synthesize(const SynthesisInput& input, std::vector<int>* stepTrace = nullptr);

} // namespace callsynthesis
