// The shapers' maths against the exact functions (double precision), and the four-lane form
// against the scalar form bit for bit.

#include "engines/dsp/ShaperMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace kivsuite::dsp::shaper;

/** Error of a float result in units in the last place of the exact value. */
double ulpError (float result, double exact)
{
    // The step is the gap from the rounded exact value to the next float further from zero. At an
    // exact value of 1 that gap is 2^-23, so the neighbouring float below 1, only 2^-24 away,
    // counts as half a unit.
    const auto rounded = static_cast<float> (exact);
    const double ulp = std::nextafter (std::fabs (rounded), std::numeric_limits<float>::infinity()) - std::fabs (rounded);
    return std::fabs (static_cast<double> (result) - exact) / ulp;
}

// Both functions see the same argument: x is narrowed to float once, and the exact function widens
// that float without loss. The narrowing therefore never counts as an error of the approximation.
template <typename Approximation, typename Exact>
double worstUlps (Approximation approximation, Exact exact, double from, double to, double step)
{
    double worst = 0.0;
    for (double x = from; x <= to; x += step)
    {
        const auto xf = static_cast<float> (x);
        // At an exact zero the unit would be the smallest denormal, and the slightest difference
        // would count as an enormous error.
        if (exact (xf) != 0.0)
            worst = std::max (worst, ulpError (approximation (xf), exact (xf)));
    }
    return worst;
}
} // namespace

TEST (ShapeMaths, FunctionsAreWithinAFewUlpOfTheExactValues)
{
    // The range keeps the result a normal float: e^-87 is about 1.6e-38 and e^88 about 1.7e38.
    EXPECT_LE (worstUlps ([] (float x) { return exponential (x); }, [] (double x) { return std::exp (x); }, -87.0, 88.0, 1.3e-4), 1.0);
    EXPECT_LE (worstUlps ([] (float x) { return hyperbolicTangent (x); }, [] (double x) { return std::tanh (x); }, -12.0, 12.0, 1.1e-5), 1.5);
    EXPECT_LE (worstUlps ([] (float x) { return arcTangent (x); }, [] (double x) { return std::atan (x); }, -100.0, 100.0, 1.1e-4), 3.0);

    // The fold against (2 / pi) asin(sin(u)) for the same float u = 1.5707964 v.
    double worst = 0.0;
    // The error is absolute here because the fold crosses zero at each even v, where a count of
    // units would blow up.
    for (double v = -30.0; v <= 30.0; v += 1.1e-4)
    {
        const auto u = static_cast<double> (1.5707964f * static_cast<float> (v));
        worst = std::max (worst, std::fabs (triangleFold (static_cast<float> (v)) - 2.0 / 3.14159265358979323846 * std::asin (std::sin (u))));
    }
    EXPECT_LT (worst, 2.0e-6);
}

TEST (ShapeMaths, EdgesAndNonFiniteArguments)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (hyperbolicTangent (0.0f), 0.0f);
    EXPECT_EQ (hyperbolicTangent (1.0e-30f), 1.0e-30f);
    // tanh (9.5) falls short of 1 by about 1.1e-8, less than half the gap to the float below, so 1
    // is the correctly rounded result.
    EXPECT_EQ (hyperbolicTangent (9.5f), 1.0f);
    for (const float x : { inf, 3.4e38f, 20.0f })
    {
        EXPECT_EQ (hyperbolicTangent (x), 1.0f) << x;
        EXPECT_EQ (hyperbolicTangent (-x), -1.0f) << x;
        // A NaN fails this comparison too, so an infinite input must still fold to a number.
        EXPECT_LE (std::fabs (triangleFold (x)), 1.0f) << x;
    }
    EXPECT_EQ (arcTangent (inf), 1.5707964f);
    EXPECT_EQ (arcTangent (-3.4e38f), -1.5707964f);
    EXPECT_EQ (exponential (0.0f), 1.0f);
    // e^1000 overflows a float and e^-1000 underflows to zero, yet the results must stay finite
    // and above zero.
    EXPECT_TRUE (std::isfinite (exponential (1000.0f)));
    EXPECT_GT (exponential (-1000.0f), 0.0f);

    // The fold is the identity on [-1, 1] up to the rounding of its two constants.
    for (const float v : { 0.25f, -0.5f, 0.999f, 1.0f, -1.0f })
        EXPECT_NEAR (triangleFold (v), v, 2.0e-7f) << v;
    // The fold reflects at 1 and repeats every 4: 1.5 becomes 2 - 1.5 = 0.5, and -3 becomes -3 + 4
    // = 1.
    EXPECT_NEAR (triangleFold (1.5f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (triangleFold (-3.0f), 1.0f, 1.0e-6f);
}

TEST (ShapeMaths, FourLanesGiveTheScalarResultsBitForBit)
{
    for (double x = -40.0; x <= 40.0; x += 7.3e-4)
    {
        const auto xf = static_cast<float> (x);
        // The lanes differ in sign and size, so a result taken from the wrong lane shows. At x =
        // 40 the third lane is 68, and its exponential's argument of 142.8 lies beyond the float
        // range.
        const Float4 lanes { xf, -0.37f * xf, 1.7f * xf, 0.01f * xf };
        const Float4 tanhLanes = hyperbolicTangent (lanes), atanLanes = arcTangent (lanes);
        const Float4 expLanes = exponential (lanes * 2.1f), foldLanes = triangleFold (lanes);
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ (tanhLanes[i], hyperbolicTangent (lanes[i])) << lanes[i];
            ASSERT_EQ (atanLanes[i], arcTangent (lanes[i])) << lanes[i];
            ASSERT_EQ (expLanes[i], exponential (lanes[i] * 2.1f)) << lanes[i];
            ASSERT_EQ (foldLanes[i], triangleFold (lanes[i])) << lanes[i];
        }
    }
}
