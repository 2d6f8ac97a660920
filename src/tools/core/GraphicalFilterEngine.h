#pragma once
// The model and computation of the graphical filter: poles (a frequency and one of seven levels)
// that make a gain per frequency bin, the designer's axis layout and drag rules, and the FFT block
// filter that applies the curve to the first channel. Plain values and functions; any thread.

#include "sound/SoundContainer.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace graphicalfilter {

// The levels from the bottom of the designer (0) to the top (6): labels and gains.
inline constexpr std::array<const char*, 7> attenuationValues {
    "-99", "-20", "-18", "-12", "-6", "0", "+6"};
inline constexpr std::array<double, 7> attenuationMagnitudes {0, 0.1, 0.125, 0.25, 0.5, 1, 2};

struct Pole {
    int64_t freq = 0; // Hz
    QString attent;   // one of attenuationValues
    bool operator==(const Pole&) const = default;
};

// The level of a label; a label not in the table counts as the top level, 6.
int levelOf(const QString& attent);
double gainOf(const QString& attent);

// Top of the frequency axis in kHz: 150 above 301999 Hz, else half the rate in whole kHz (0 below
// 2000 Hz).
int64_t maxFreqForRate(double samplerate);
// The four poles at "0" that a new designer and Reset show.
std::vector<Pole> initialPoles(int64_t maxFreq);

// 1024 gains, entry k for the frequency k × fs / 2048: the first pole's gain up to the first pole,
// linear between poles, the last pole's gain above the last. A pole at 0 Hz sits at position 10.
// No poles (or no rate) give all 1.
std::vector<float> gainCurve(std::span<const Pole> poles, double samplerate);

// The designer's frequency ticks along a plot `plotWidth` points wide: x from the plot's left
// edge, long ticks carry a label in kHz. No ticks for fewer than two steps.
struct Tick {
    double x = 0;
    bool major = false;
    int labelKHz = 0; // major ticks only
};
std::vector<Tick> frequencyTicks(int64_t maxFreq, double plotWidth);
// kHz of the dashed vertical grid lines (every 5 kHz inside the axis; none below 10 kHz).
std::vector<int64_t> gridLinesKHz(int64_t maxFreq);

// A drag of pole `selected` to (x, y) points from the plot's bottom-left corner in a plot of
// w × h points. The frequency stays between the neighbours (reaching one puts it 1000 Hz back) and
// within 0 … maxFreq × 1000; the level is the nearest of 0 … 6. handleX/handleY give the handle's
// centre. None when the drag changes nothing: no such pole, no plot, or maxFreq 0.
struct DragResult {
    int64_t freq = 0;
    int level = 0;
    double handleX = 0;
    double handleY = 0;
};
std::optional<DragResult> dragPole(std::span<const Pole> poles, int64_t selected, double x, double y,
                                   double w, double h, int64_t maxFreq);

// Filters the first channel block of `sound` with `curve` (1024 gains) through 2048-point FFTs of
// 1024-sample blocks overlap-added in place: a flat curve of ones returns the sound unchanged and
// a click stays where it was. None when cancelled or when a result would not be finite.
std::optional<SoundContainer> curveFilter(const SoundContainer& sound, std::span<const float> curve,
                                          const std::atomic<bool>* cancel = nullptr);

} // namespace graphicalfilter
