/*
 * Computes FFT windows as tables of floats and the gain of such a table in dB. makeWindow() picks
 * the formula by type number: the cosine windows differ only in the coefficients and the
 * denominator they hand to cosineSum(), and type 9 is built from chebyshevPolynomial().
 * windowFunctionWithGain() joins both steps for callers that need the window and its gain.
 */
#include "sound/WindowFunctions.h"

#include <cmath>
#include <numbers>

std::optional<WindowFunctions> windowFunctionFromRawValue(int rawValue)
{
    // Type 9, which makeWindow() can build, has no enumeration case and so gives no value here.
    if (rawValue < 0 || rawValue > 8)
        return std::nullopt;
    return static_cast<WindowFunctions>(rawValue);
}

double chebyshevPolynomial(int order, double x)
{
    if (order <= 0)
        return 1.0;
    double previous = 1.0; // T_0
    double current = x;    // T_1
    // For order 3 and x = 2 the loop gives T_2 = 4 · 2 - 1 = 7, then T_3 = 4 · 7 - 2 = 26.
    for (int k = 2; k <= order; ++k) {
        const double next = (x + x) * current - previous;
        previous = current;
        current = next;
    }
    return current;
}

namespace windowfunctions {

namespace {

constexpr double pi = std::numbers::pi;

// Sum of cosine terms a0 - a1·c1 + a2·c2 - … with ck = cos(2πk·i / denominator).
template <size_t Terms>
std::vector<float> cosineSum(int n, const double (&a)[Terms], double denominator)
{
    // One point over n - 1 would divide by zero; its phase is 0 either way.
    if (denominator == 0.0)
        denominator = 1.0;
    std::vector<float> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double value = a[0];
        double sign = -1.0;
        for (size_t k = 1; k < Terms; ++k) {
            value += sign * a[k] * std::cos(2.0 * pi * double(k) * i / denominator);
            sign = -sign;
        }
        w[size_t(i)] = float(value);
    }
    return w;
}

std::vector<float> dolphChebyshev(int n)
{
    std::vector<float> w(static_cast<size_t>(n));
    // beta is above 1, so norm is at least 1 and never a zero divisor. The cosine below depends
    // only on the distance from the middle m, which makes the window symmetric; an odd n has its
    // peak of 1 there.
    const double beta = std::cosh(std::acosh(3.9810717055349722) / n);
    const double m = (n - 1) * 0.5;
    const double norm = chebyshevPolynomial(n - 1, beta);
    for (int i = 0; i < n; ++i) {
        const double x = beta * std::cos(pi * (i - m) / n);
        w[size_t(i)] = float(chebyshevPolynomial(n - 1, x) / norm);
    }
    return w;
}

} // namespace

std::vector<float> makeWindow(int n, int type, bool withChebyshev)
{
    // A negative n cast to size_t would ask for an enormous vector.
    if (n <= 0)
        return {};
    switch (type) {
    case 1: {
        static constexpr double a[] = {0.5, 0.5};
        // Dividing by n makes the window periodic: 4 points are 0, 0.5, 1, 0.5, and the closing 0
        // is left to the next period.
        return cosineSum(n, a, n);
    }
    case 2: {
        static constexpr double a[] = {0.54, 0.46};
        return cosineSum(n, a, n);
    }
    case 3: {
        // A falling ramp from 1 to about -1, not a triangle: kept as the stored images have it.
        std::vector<float> w(static_cast<size_t>(n));
        // Integer halving gives 0 for a single point, which is then set to 1 instead of dividing
        // by zero. With n = 4, h is 2 and the points are 1, 0.5, 0, -0.5.
        const int h = n / 2;
        for (int i = 0; i < n; ++i)
            w[size_t(i)] = h == 0 ? 1.0f : 1.0f - float(i) / float(h);
        return w;
    }
    case 4: {
        static constexpr double a[] = {0.42, 0.5, 0.08};
        return cosineSum(n, a, n);
    }
    case 5: {
        static constexpr double a[] = {1.0, 1.933, 1.286, 0.388, 0.032};
        // With n - 1 the last point completes the period, so the first and last points are equal.
        return cosineSum(n, a, n - 1);
    }
    case 6: {
        static constexpr double a[] = {0.27122036, 0.4334461, 0.2180041, 0.0657853,
                                       0.010761867, 0.000770012, 0.0000136};
        return cosineSum(n, a, n - 1);
    }
    case 7: {
        // One constant taper factor for every point (not a Hann taper): the stored images rely on it.
        std::vector<float> w(static_cast<size_t>(n));
        const double g = 0.5 * (1.0 - std::cos(2.0 * pi / n));
        for (int i = 0; i < n; ++i)
            w[size_t(i)] = float(g * std::exp(-2.0 * std::abs(double(n) - 2.0 * i) / n));
        return w;
    }
    case 8: {
        std::vector<float> w(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            w[size_t(i)] = float(std::pow(std::sin(pi * i / n), 16.0));
        return w;
    }
    case 9:
        if (withChebyshev)
            return dolphChebyshev(n);
        [[fallthrough]];
    default:
        return std::vector<float>(size_t(n), 1.0f);
    }
}

float gainOf(const std::vector<float>& window)
{
    if (window.empty())
        return 0.0f;
    float sum = 0.0f;
    for (float v : window)
        sum += v;
    // A Hann window of 4 points sums to 2, a mean of 0.5, which gives about -6.02 dB.
    return 20.0f * std::log10(sum / float(window.size()));
}

} // namespace windowfunctions

std::pair<std::vector<float>, float> windowFunctionWithGain(int size, int type)
{
    auto window = windowfunctions::makeWindow(size, type, true);
    // Taken before the window is moved into the result, which leaves the local vector without its
    // points.
    const float gain = windowfunctions::gainOf(window);
    return {std::move(window), gain};
}
