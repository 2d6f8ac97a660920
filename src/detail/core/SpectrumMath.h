#pragma once
// The numbers of the spectrum window and the floating spectrum, free of any window: the analysed
// range, the averaged display, the peak, the "Hz;dBV" table, the marker comment and the condensed
// strip spectrum. Levels are dB on the sound's scale (floor about −256 dB). Any thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace spectrummath {

// The window function of a popup index: 0 … 8 as they stand, anything else the seven-term window (6).
int windowIndex(int popupIndex);

struct SampleRange {
    int64_t start = 0;
    int64_t size = 0;
    bool operator==(const SampleRange&) const = default;
};
// A negative start becomes 0; a range that runs past `sampleCount` stops one sample short of the
// end (one that ends exactly at the end stays). The size may come out 0 or negative: no spectrum.
SampleRange clipRange(int64_t start, int64_t size, int64_t sampleCount);

// Top of the spectrum in kHz of real time: the integer rate × time expansion, halved, in kHz.
double maxFrequencyKHz(int64_t realRate);

// The bin width of a spectrum of `count` values as a whole number followed by " Hz"; "---" for an
// empty spectrum (no bin width).
QString resolutionText(int64_t realRate, size_t count);

// The whole number of an averaging title ("256", "+64"); none for text that is not one, or for 0 and
// negative numbers (no average can be built from them).
std::optional<int64_t> averagingSize(const QString& title);

// Means of groups of m = fftSize / k values of `saved`, each summed in order as 32-bit floats and
// divided by m; a remainder of fewer than m values is dropped. None when k < 1 or m < 2 (the display
// stays as it is).
std::optional<std::vector<float>> average(std::span<const float> saved, int64_t fftSize, int64_t k);

// The first index from 10 on whose value is the largest and above −255; 0 when none qualifies.
int64_t peakIndex(std::span<const float> levels);

// A level in dB as "dBV" text: v × 0.00390625 × 96 in single precision, the shortest text that reads
// back as the same float, with at least one fraction digit ("-48.0"); magnitudes below 0.0001 other
// than zero in exponent form ("1e-05").
QString levelText(float dB);

// The spectrum table: "Hz;dBV", then one "frequency;level" line per value, the frequency i × w in
// whole Hz, w = realRate / (2 × count) in integer division. Each line ends with a line feed.
QByteArray tableText(std::span<const float> levels, int64_t realRate);

// The comment of a new marker: the frequency in kHz with three fraction digits and all its integer
// digits, in the current locale ("62.500", "125.500").
QString markerComment(double frequencyKHz);

// The floating spectrum's condensed display: 1024 means of d = L / 1024 consecutive values of a
// spectrum of L ≥ 2048 values; none for a shorter spectrum (the display keeps what it has).
std::optional<std::vector<float>> condense(std::span<const float> spectrum);

// Peak of the floating strip: the first index from 10 on with the largest value above −256; 10 when
// none qualifies. Non-finite values count as `infiniteAs` (the strip's −width).
int64_t floatingPeakIndex(std::span<const float> levels, float infiniteAs);

} // namespace spectrummath
