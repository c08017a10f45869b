// The exact-maths build of the fast maths: every function gives the standard function's bits,
// lane by lane. This file is compiled with KIV_EXACT_MATH on and the engines' namespace renamed,
// so its inline functions never meet the normal build's in the same program.

#include "engines/dsp/FastMaths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dsp = kivsuite::dsp;

// Without the switch the functions are approximations and the equalities below lose their meaning,
// so a wrong build stops here instead of failing test by test.
static_assert (dsp::exactMaths, "this file is built with KIV_EXACT_MATH");

namespace
{
/** The value, hidden from the compiler: it would fold the standard functions of constants with
    its own, correctly rounded maths, whose last bit may differ from the library's. */
template <typename T>
T opaque (T value)
{
    // A volatile object must really be written and read back, so the compiler can't assume that
    // the value returned is the constant passed in.
    volatile T hidden = value;
    return hidden;
}
} // namespace

// The comparisons have no tolerance, so the expected expressions must round as the functions do.
// Forming twoPi * cycles in another order could already change the last bit.
TEST (ExactMaths, DoubleFunctionsAreTheStandardOnes)
{
    for (double constant : { 0.0, 1e-9, 0.1, 0.37, 0.5, 0.77, 1.0, 2.5, 6.1, 19.0 })
    {
        const double x = opaque (constant);
        // The largest constant gives 19 / 7, about 2.71 turns, so phases beyond one whole turn are
        // covered as well.
        const double cycles = x / 7.0;
        EXPECT_EQ (dsp::sinCycles (cycles), std::sin (dsp::twoPi * cycles)) << x;
        EXPECT_EQ (dsp::cosCycles (cycles), std::cos (dsp::twoPi * cycles)) << x;
        EXPECT_EQ (dsp::sinCyclesBranchless (cycles), std::sin (dsp::twoPi * cycles)) << x;
        const auto q = dsp::quadratureOf (cycles);
        EXPECT_EQ (q.sin, std::sin (dsp::twoPi * cycles)) << x;
        EXPECT_EQ (q.cos, std::cos (dsp::twoPi * cycles)) << x;
        double s = 0.0, c = 0.0;
        dsp::sinCos (x, s, c);
        EXPECT_EQ (s, std::sin (x)) << x;
        EXPECT_EQ (c, std::cos (x)) << x;
        // The division keeps the angle small: the largest is 19 / 32, about 0.59, which is below a
        // quarter of pi.
        EXPECT_EQ (dsp::tanOfSmallAngle (x / 32.0), std::tan (x / 32.0)) << x;
        // The signs of the arguments vary on purpose: exp2Of and expByTable get values at or below
        // zero, expm1Positive and exp2ByTable values at or above it.
        EXPECT_EQ (dsp::exp2Of (-x), std::exp2 (-x)) << x;
        EXPECT_EQ (dsp::expm1Positive (x), std::expm1 (x)) << x;
        EXPECT_EQ (dsp::expByTable (-x), std::exp (-x)) << x;
        EXPECT_EQ (dsp::exp2ByTable (x), std::exp2 (x)) << x;
        EXPECT_EQ (dsp::tanh (-x), std::tanh (-x)) << x;
        EXPECT_EQ (dsp::tanhByTable (x), std::tanh (x)) << x;
    }
}

TEST (ExactMaths, FloatFunctionsAreTheStandardOnesInSinglePrecision)
{
    for (float constant : { 1e-6f, 0.01f, 0.3f, 0.625f, 1.0f, 3.0f, 8.5f })
    {
        const float x = opaque (constant);
        EXPECT_EQ (dsp::tanh (x), std::tanh (x)) << x;
        // The expected value is computed in double and rounded to float once. The float overload
        // of std::tanh may differ from it in the last bit, which is why dsp::tanh above has an
        // expectation of its own.
        EXPECT_EQ (dsp::tanhViaDouble (-x), static_cast<float> (std::tanh (static_cast<double> (-x)))) << x;
        EXPECT_EQ (dsp::exp2Of (x), std::exp2 (x)) << x;
        EXPECT_EQ (dsp::log2Of (x), std::log2 (x)) << x;
        // The float literals select the single precision pow, and the brackets keep the order of
        // the roundings. For x = 1 this is -6 dB, a gain of about 0.501.
        EXPECT_EQ (dsp::decibelsToGain (-6.0f * x), std::pow (10.0f, 0.05f * (-6.0f * x))) << x;
        EXPECT_EQ (dsp::gainToDecibels (x), 20.0f * std::log10 (x)) << x;
        EXPECT_EQ (dsp::shaper::hyperbolicTangent (x), std::tanh (x)) << x;
        EXPECT_EQ (dsp::shaper::arcTangent (-x), std::atan (-x)) << x;
        EXPECT_EQ (dsp::shaper::exponential (-x), std::exp (-x)) << x;
        // The constants are 2 / pi and pi / 2 in single precision. For x = 3 the sine is about -1,
        // its arcsine about -pi / 2, and the fold about -1.
        EXPECT_EQ (dsp::shaper::triangleFold (x), 0.63661975f * std::asin (std::sin (1.5707964f * x))) << x;
    }
}

TEST (ExactMaths, LaneFormsApplyTheStandardFunctionToEachLane)
{
    // Two different values, so that swapped lanes or one lane copied to both would fail.
    const dsp::Double2 x (opaque (0.3), opaque (1.7));
    const auto tanhLanes = dsp::tanh (x);
    const auto exp2Lanes = dsp::exp2Of (x);
    const auto expm1Lanes = dsp::expm1Positive (x);
    // quadratureOf counts in turns and sinCos in radians: for 0.3 the sines are about 0.951 and
    // 0.296.
    const auto quadrature = dsp::quadratureOf (x);
    const auto bothWays = dsp::sinCos (x);
    for (int lane = 0; lane < 2; ++lane)
    {
        const double v = x[lane];
        EXPECT_EQ (tanhLanes[lane], std::tanh (v)) << lane;
        EXPECT_EQ (dsp::tanhByExponential (x)[lane], std::tanh (v)) << lane;
        EXPECT_EQ (exp2Lanes[lane], std::exp2 (v)) << lane;
        EXPECT_EQ (expm1Lanes[lane], std::expm1 (v)) << lane;
        EXPECT_EQ (dsp::expPositive (x)[lane], std::exp (v)) << lane;
        EXPECT_EQ (quadrature.sin[lane], std::sin (dsp::twoPi * v)) << lane;
        EXPECT_EQ (quadrature.cos[lane], std::cos (dsp::twoPi * v)) << lane;
        EXPECT_EQ (bothWays.sine[lane], std::sin (v)) << lane;
        EXPECT_EQ (bothWays.cosine[lane], std::cos (v)) << lane;
    }

    // The values lie on both sides of 1, so the logarithms take both signs: about -2.32 for 0.2
    // and 2.81 for 7.
    const dsp::Float4 f (opaque (0.2f), opaque (0.9f), opaque (2.0f), opaque (7.0f));
    const auto shaped = dsp::shaper::hyperbolicTangent (f);
    const auto logs = dsp::log2Of (f);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ (shaped[lane], std::tanh (f[lane])) << lane;
        EXPECT_EQ (logs[lane], std::log2 (f[lane])) << lane;
    }
}
