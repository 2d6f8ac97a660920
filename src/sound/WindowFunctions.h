#pragma once
// FFT window functions by number, their coherent gain in dB, and the FFT parameters of a sonagram.
//
// Free functions without state; any thread may call them. The quirky shapes of types 3 and 7 and
// the single-precision gain sum are kept exactly: stored images and trained classifier models were
// made with them.

#include <optional>
#include <utility>
#include <vector>

enum class WindowFunctions : int {
    rectangle = 0,
    hanning = 1,
    hamming = 2,
    bartlet = 3,
    blackman = 4,
    flattop = 5,
    seventermharris = 6,
    hannpoisson = 7,
    powersin = 8,
};

// The enumeration case of a raw number; no value below 0 or from 9 on.
std::optional<WindowFunctions> windowFunctionFromRawValue(int rawValue);

// FFT parameters of one sonagram.
struct FFTSettings {
    int fftSize = 1024;  // samples
    float overlap = 0.75f; // fraction of a frame shared with the next one
    WindowFunctions window = WindowFunctions::hanning;
};

namespace windowfunctions {

// The window of `size` points for `type` 1 … 8, or also 9 (Dolph-Chebyshev) when
// `withChebyshev`; every other number gives all ones. A size of 0 or less gives an empty window.
std::vector<float> makeWindow(int size, int type, bool withChebyshev);

// 20 · log10(sum / n) with the sum taken in single precision from index 0 on, in dB.
float gainOf(const std::vector<float>& window);

} // namespace windowfunctions

// The window of `size` points for types 1 … 9 (other numbers: rectangular) and its gain in dB.
std::pair<std::vector<float>, float> windowFunctionWithGain(int size, int type);

// The Chebyshev polynomial of the first kind T_order(x), by the upward recurrence.
double chebyshevPolynomial(int order, double x);
