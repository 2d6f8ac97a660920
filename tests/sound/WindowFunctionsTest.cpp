/*
 * Checks the window functions along two paths: FFTAnalyzer::windowFunction, which returns the
 * window and remembers its gain for lastdBGain, and the free windowFunctionWithGain, which returns
 * both as a pair. The remembered gain is the only state, and calls of the free function must not
 * change it. Types are plain integers; 9, the Chebyshev window, is where the two paths part.
 */
#include "sound/FFTAnalyzer.h"
#include "sound/WindowFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(WindowFunctions, GainsAt1024)
{
    struct Case {
        int type;
        float gain;
        float tolerance;
    };
    // The gains fit 20·log10 of the window's mean. Type 1 averages 0.5, hence -6.02; type 3 adds
    // up to 1 over 1024 points, hence -60.2.
    const Case cases[] = {
        {0, 0.0f, 1e-6f},    {1, -6.02f, 0.01f},  {2, -5.35f, 0.01f},  {3, -60.2f, 0.05f}, {4, -7.54f, 0.01f},
        {5, -0.01f, 0.01f},  {6, -11.34f, 0.01f}, {7, -107.8f, 0.05f}, {8, -14.14f, 0.01f},
    };
    for (const auto& c : cases) {
        FFTAnalyzer analyzer;
        analyzer.windowFunction(1024, c.type);
        EXPECT_NEAR(analyzer.lastdBGain(), c.gain, c.tolerance) << "type " << c.type;
        // Compared exactly, so both paths have to yield the very same float.
        EXPECT_EQ(windowFunctionWithGain(1024, c.type).second, analyzer.lastdBGain()) << "type " << c.type;
    }
}

// The ramp is 1 - i/512: it crosses zero at the middle and ends near -0.998, so it is not a
// triangle.
TEST(WindowFunctions, BartletIsAFallingRamp)
{
    const auto w = windowFunctionWithGain(1024, 3).first;
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[512], 0.0f);
    EXPECT_FLOAT_EQ(w[1023], 1.0f - 1023.0f / 512.0f);
}

TEST(WindowFunctions, HannPoissonIsSymmetricWithAConstantTaper)
{
    const int n = 1024;
    const auto w = windowFunctionWithGain(n, 7).first;
    // The cosine has no sample index in it, so this factor is the same for the whole window. At
    // the centre the exponential is 1 and only the factor remains.
    const double g = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi / n));
    EXPECT_NEAR(g, 9.41e-6, 0.01e-6);
    EXPECT_FLOAT_EQ(w[512], float(g));
    for (int i = 1; i < 512; ++i)
        ASSERT_FLOAT_EQ(w[size_t(512 - i)], w[size_t(512 + i)]) << i;
}

TEST(WindowFunctions, HannAndFlatTopFormulas)
{
    // The Hann cosine runs over n, not n - 1: that puts the peak of 8 points exactly on index 4.
    const auto hann = windowFunctionWithGain(8, 1).first;
    EXPECT_FLOAT_EQ(hann[0], 0.0f);
    EXPECT_FLOAT_EQ(hann[4], 1.0f);
    EXPECT_FLOAT_EQ(hann[2], 0.5f);
    // The flat top's cosines run over n − 1: both ends are equal.
    const auto flat = windowFunctionWithGain(9, 5).first;
    EXPECT_FLOAT_EQ(flat[0], flat[8]);
    // The terms nearly cancel, to -0.003, so an absolute tolerance fits better than a relative
    // one.
    EXPECT_NEAR(flat[0], 1.0f - 1.933f + 1.286f - 0.388f + 0.032f, 1e-6f);
}

TEST(WindowFunctions, ChebyshevOnlyThroughTheGainFunction)
{
    FFTAnalyzer analyzer;
    const auto ones = analyzer.windowFunction(64, 9);
    EXPECT_EQ(ones, std::vector<float>(64, 1.0f));
    EXPECT_EQ(analyzer.lastdBGain(), 0.0f);

    // An odd length has a true centre, index 32, and mirrored pairs add up to 64, such as 10 and
    // 54.
    const auto [cheb, gain] = windowFunctionWithGain(65, 9);
    EXPECT_FLOAT_EQ(cheb[32], 1.0f); // centre point: T(beta) / T(beta)
    EXPECT_FLOAT_EQ(cheb[10], cheb[54]);
    EXPECT_LT(cheb[0], 0.5f);
    EXPECT_LT(gain, 0.0f);
    EXPECT_EQ(analyzer.lastdBGain(), 0.0f) << "the free function leaves analyzers alone";

    EXPECT_EQ(windowFunctionWithGain(1, 9).first, std::vector<float>{1.0f});
}

TEST(WindowFunctions, UnknownTypesAreRectangular)
{
    for (int type : {10, -1, 1000}) {
        FFTAnalyzer analyzer;
        EXPECT_EQ(analyzer.windowFunction(16, type), std::vector<float>(16, 1.0f)) << type;
        EXPECT_EQ(windowFunctionWithGain(16, type).first, std::vector<float>(16, 1.0f)) << type;
        EXPECT_EQ(windowFunctionWithGain(16, type).second, 0.0f);
    }
}

TEST(WindowFunctions, LastGainFollowsTheLastWindow)
{
    FFTAnalyzer analyzer;
    analyzer.windowFunction(1024, 1);
    const float hann = analyzer.lastdBGain();
    // The result is dropped on purpose: the call must leave the analyzer's gain alone.
    windowFunctionWithGain(1024, 6);
    EXPECT_EQ(analyzer.lastdBGain(), hann);
    analyzer.windowFunction(1024, 0);
    EXPECT_EQ(analyzer.lastdBGain(), 0.0f);
}

TEST(WindowFunctions, ChebyshevPolynomialRecurrence)
{
    EXPECT_EQ(chebyshevPolynomial(0, 0.3), 1.0);
    EXPECT_EQ(chebyshevPolynomial(1, 0.3), 0.3);
    for (int k : {2, 5, 17, 1023}) {
        const double theta = 0.37;
        EXPECT_NEAR(chebyshevPolynomial(k, std::cos(theta)), std::cos(k * theta), 1e-9) << k;
    }
    // Beyond 1 there is no real angle to compare with, so the polynomial 4x³ - 3x is used: 26 at x
    // = 2.
    EXPECT_NEAR(chebyshevPolynomial(3, 2.0), 4 * 8.0 - 3 * 2.0, 1e-12);
}

// The enumeration ends at 8, so 9 is refused here although windowFunctionWithGain accepts it.
TEST(WindowFunctions, EnumerationFromRawValue)
{
    EXPECT_EQ(windowFunctionFromRawValue(0), WindowFunctions::rectangle);
    EXPECT_EQ(windowFunctionFromRawValue(8), WindowFunctions::powersin);
    EXPECT_FALSE(windowFunctionFromRawValue(9));
    EXPECT_FALSE(windowFunctionFromRawValue(-1));
}
