// The fast maths against the standard functions, at the error bounds their comments give, and
// each lane form against its scalar form bit for bit.

#include "engines/dsp/FastMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace
{
using namespace kivsuite::dsp;
namespace dsp = kivsuite::dsp;

/** Distance in units in the last place between two finite values of the same sign. */
template <typename S>
std::int64_t ulpsBetween (S a, S b)
{
    // Neighbouring floating-point values of one sign have neighbouring bit patterns, so the
    // integer difference counts the steps between them: 1.0f and the next float above it are 1
    // apart. Across zero the sign bit would swamp the count, hence the same-sign condition.
    const auto ia = static_cast<std::int64_t> (toBits (a));
    const auto ib = static_cast<std::int64_t> (toBits (b));
    return ia > ib ? ia - ib : ib - ia;
}

/** A seeded sweep over [low, high]; the seed is printed with any failure. */
template <typename S, typename Check>
void sweep (S low, S high, int count, Check check)
{
    // The seed is fixed, so a failure can be repeated. The generator's sequence is set by the
    // standard but the distribution's algorithm is not, so another standard library may draw other
    // points.
    constexpr unsigned seed = 20240611u;
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (static_cast<double> (low), static_cast<double> (high));
    for (int i = 0; i < count; ++i)
    {
        const auto x = static_cast<S> (uniform (random));
        // The trace lasts until the end of the iteration and is attached to each expectation that
        // fails inside check.
        SCOPED_TRACE (::testing::Message() << "seed " << seed << ", x = " << x);
        check (x);
    }
}

TEST (FastMaths, SineCosineAndTangentAgreeWithTheLibrary)
{
    sweep (-0.78539816, 0.78539816, 2000, [] (double x) {
        EXPECT_NEAR (sinOfSmallAngle (x), std::sin (x), 4.0e-16);
        EXPECT_NEAR (cosOfSmallAngle (x), std::cos (x), 4.0e-16);
        EXPECT_NEAR (tanOfSmallAngle (x), std::tan (x), 4.0e-16);
    });
    // The bound is wider than for small angles because the reference rounds too: at 40 turns twoPi
    // * phase is about 251, where doubles lie 2.8e-14 apart. The bit comparisons then tie the
    // paired form to the separate sine and cosine.
    sweep (-40.0, 40.0, 2000, [] (double phase) {
        const auto q = quadratureOf (phase);
        EXPECT_NEAR (q.sin, std::sin (twoPi * phase), 1.0e-13);
        EXPECT_NEAR (q.cos, std::cos (twoPi * phase), 1.0e-13);
        EXPECT_EQ (toBits (q.sin), toBits (sinCycles (phase)));
        EXPECT_EQ (toBits (q.cos), toBits (cosCycles (phase)));
    });
    sweep (0.0, twoPi, 2000, [] (double x) {
        double s = 0.0, c = 0.0;
        sinCos (x, s, c);
        EXPECT_NEAR (s, std::sin (x), 1.0e-15);
        EXPECT_NEAR (c, std::cos (x), 1.0e-15);
    });
}

TEST (FastMaths, ExponentialsAgreeWithTheLibrary)
{
    // Both exp2Of sweeps stay where the result is a normal number, so that a distance in units
    // means the same relative error throughout.
    sweep (-1000.0, 1000.0, 2000, [] (double x) { EXPECT_LE (ulpsBetween (exp2Of (x), std::exp2 (x)), 2); });
    sweep (-126.0f, 127.0f, 2000, [] (float x) { EXPECT_LE (ulpsBetween (exp2Of (x), std::exp2 (x)), 2); });
    // The ratio makes the bound relative, and e^700, about 1e304, still fits a double.
    sweep (0.0, 700.0, 2000, [] (double x) { EXPECT_NEAR (expm1Positive (x) / std::expm1 (x), 1.0, 1.0e-15); });
    // The sweep above would hardly ever draw a value this small. Here e^x - 1 formed by plain
    // subtraction would lose its digits: at 1e-9 the rounding near 1 is already a relative error
    // of about 1e-7.
    sweep (1.0e-9, 1.0e-3, 200, [] (double x) { EXPECT_NEAR (expm1Positive (x) / std::expm1 (x), 1.0, 1.0e-15); });
    // 2^-200 is below the smallest float denormal, 2^-149, and 2^200 is above the largest float.
    EXPECT_EQ (exp2Of (-200.0f), 0.0f);
    EXPECT_EQ (exp2Of (200.0f), HUGE_VALF);
    EXPECT_TRUE (std::isnan (exp2Of (std::nanf (""))));
    EXPECT_EQ (expm1Positive (0.0), 0.0);
}

TEST (FastMaths, LogarithmAndDecibelsAgreeWithTheLibrary)
{
    sweep (1.0e-12f, 1.0e6f, 2000, [] (float x) {
        // The bound is relative for large logarithms and absolute near x = 1, where the logarithm
        // passes through zero. At 1e6 the logarithm is about 19.9 and the bound about 4e-5.
        EXPECT_NEAR (log2Of (x), std::log2 (x), 2.0e-6 * std::fmax (1.0, std::fabs (std::log2 (x))));
        EXPECT_NEAR (gainToDecibels (x), 20.0 * std::log10 (static_cast<double> (x)), 1.0e-4);
    });
    sweep (-120.0f, 40.0f, 2000, [] (float x) {
        // The argument's rounding to float dominates at large |dB|.
        const double exact = std::pow (10.0, 0.05 * x);
        // The bound runs from 2.4e-7 at 0 dB, about two float steps at 1, to about 2.0e-6 at -120
        // dB.
        const double bound = 2.4e-7 + 1.5e-8 * std::fabs (x);
        EXPECT_NEAR (decibelsToGain (x) / exact, 1.0, bound);
        EXPECT_NEAR (decibelsToGainByPow (x) / exact, 1.0, bound);
    });
    EXPECT_EQ (decibelsToGain (0.0f), 1.0f);
}

TEST (FastMaths, EveryTanhAgreesWithTheLibraryAndSaturates)
{
    // The range runs well into saturation: from about 9 upwards tanh rounds to 1 in a float. The
    // double sweep below goes to 30 for the same reason, as there it takes about 19.
    sweep (-12.0f, 12.0f, 4000, [] (float x) {
        const auto exact = static_cast<float> (std::tanh (static_cast<double> (x))); // correctly rounded, almost always
        EXPECT_LE (ulpsBetween (std::fabs (dsp::tanh (x)), std::fabs (exact)), 1);
        EXPECT_LE (ulpsBetween (std::fabs (tanhViaDouble (x)), std::fabs (exact)), 1);
    });
    sweep (-30.0, 30.0, 4000, [] (double x) {
        const double exact = std::tanh (x);
        // "A few units in the last place".
        EXPECT_LE (ulpsBetween (std::fabs (dsp::tanh (x)), std::fabs (exact)), 4);
        EXPECT_LE (ulpsBetween (std::fabs (dsp::tanh (Double2 (x))[0]), std::fabs (exact)), 4);
    });
    // A quotient of exponentials would become infinity over infinity here, so the limits need to
    // come out as exactly 1 and -1. A NaN must stay a NaN and not be clamped to a limit.
    const float inf = HUGE_VALF;
    EXPECT_EQ (dsp::tanh (inf), 1.0f);
    EXPECT_EQ (dsp::tanh (-inf), -1.0f);
    EXPECT_EQ (tanhViaDouble (-inf), -1.0f);
    EXPECT_EQ (dsp::tanh (1.0e300), 1.0);
    EXPECT_TRUE (std::isnan (dsp::tanh (std::nanf (""))));
    EXPECT_TRUE (std::isnan (dsp::tanh (std::nan (""))));
    EXPECT_EQ (tanhByExponential (Double2 (HUGE_VAL, -HUGE_VAL))[1], -1.0);
}

// Comparing bits is stricter than comparing values: it tells -0 from +0, and it also lets equal
// NaNs match, which a value comparison never does.
TEST (FastMaths, LaneFormsGiveTheScalarBits)
{
    sweep (-40.0, 40.0, 1000, [] (double phase) {
        // The second lane gets an unrelated phase, mostly of the other sign: 12.6 gives -12.23.
        // Each lane must be reduced by its own number of turns.
        const double other = 0.37 - phase;
        const auto pair = quadratureOf (Double2 (phase, other));
        const auto a = quadratureOf (phase), b = quadratureOf (other);
        EXPECT_EQ (toBits (pair.sin[0]), toBits (a.sin));
        EXPECT_EQ (toBits (pair.cos[0]), toBits (a.cos));
        EXPECT_EQ (toBits (pair.sin[1]), toBits (b.sin));
        EXPECT_EQ (toBits (pair.cos[1]), toBits (b.cos));

        const auto e = exp2Of (Double2 (phase * 20.0, other));
        EXPECT_EQ (toBits (e[0]), toBits (exp2Of (phase * 20.0)));
        EXPECT_EQ (toBits (e[1]), toBits (exp2Of (other)));
    });
    sweep (0.0, twoPi, 1000, [] (double x) {
        // With x between 0 and twoPi, twoPi - x stays in the same range, so the second lane
        // differs from the first without leaving it.
        const auto pair = sinCos (Double2 (x, twoPi - x));
        double s = 0.0, c = 0.0;
        sinCos (twoPi - x, s, c);
        EXPECT_EQ (toBits (pair.sine[1]), toBits (s));
        EXPECT_EQ (toBits (pair.cosine[1]), toBits (c));
    });
    sweep (0.0, 700.0, 1000, [] (double x) {
        // The second lane is at most 7e-4 while the first reaches 700, so small and large
        // arguments meet in one call.
        const auto m = expm1Positive (Double2 (x, x * 1.0e-6));
        EXPECT_EQ (toBits (m[0]), toBits (expm1Positive (x)));
        EXPECT_EQ (toBits (m[1]), toBits (expm1Positive (x * 1.0e-6)));
        // expPositive has to equal expm1Positive plus 1 to the bit. An exponential computed
        // another way would fail here, even a more accurate one.
        EXPECT_EQ (toBits (expPositive (Double2 (x))[0]), toBits (expm1Positive (x) + 1.0));
    });
    sweep (-25.0, 25.0, 1000, [] (double x) {
        EXPECT_EQ (toBits (tanhByExponential (Double2 (x))[0]), toBits (dsp::tanh (x)));
        // The two-lane tanh is held to the scalar bits only beyond 1 in magnitude. Nearer zero it
        // is held to the library within 4 units, by the sweep in the tanh test above, whereas
        // tanhByExponential must match the scalar bits over the whole range.
        if (std::fabs (x) > 1.0)
        {
            EXPECT_EQ (toBits (dsp::tanh (Double2 (x, 0.5))[0]), toBits (dsp::tanh (x)));
        }
    });
    sweep (1.0e-12f, 1.0e6f, 1000, [] (float x) {
        // The reciprocal puts a value below 1 beside one above it, so the logarithms in one call
        // have opposite signs.
        const auto logs = log2Of (Float4 (x, 1.0f / x, x * 3.0f, 0.75f));
        EXPECT_EQ (toBits (logs[0]), toBits (log2Of (x)));
        EXPECT_EQ (toBits (logs[1]), toBits (log2Of (1.0f / x)));
        EXPECT_EQ (toBits (logs[2]), toBits (log2Of (x * 3.0f)));
        const auto decibels = gainToDecibels (Float4 (x, 1.0f / x, x * 3.0f, 0.75f));
        EXPECT_EQ (toBits (decibels[0]), toBits (gainToDecibels (x)));
        EXPECT_EQ (toBits (decibels[1]), toBits (gainToDecibels (1.0f / x)));
    });
    // Every lane of exp2Of and decibelsToGain as the scalar form gives it, across the range,
    // at its limits (exactly -126 and 127, just beyond, the infinities, NaN) and at halves,
    // where rounding to the nearest integer ties.
    sweep (-140.0f, 140.0f, 4001, [] (float x) {
        // At x = 140 the first two lanes lie beyond the limits on either side while the third,
        // 1.4, is an ordinary value. A limit applied to one lane must leave its neighbours alone.
        const auto powers = exp2Of (Float4 (x, -x, x * 0.01f, x + 0.5f));
        EXPECT_EQ (toBits (powers[0]), toBits (exp2Of (x))) << x;
        EXPECT_EQ (toBits (powers[1]), toBits (exp2Of (-x))) << -x;
        EXPECT_EQ (toBits (powers[2]), toBits (exp2Of (x * 0.01f))) << x * 0.01f;
        EXPECT_EQ (toBits (powers[3]), toBits (exp2Of (x + 0.5f))) << x + 0.5f;
        // The third lane reaches 840 dB, a gain of 10^42, which is past the largest float.
        const auto gains = decibelsToGain (Float4 (x, -x, 6.0f * x, 0.0f));
        EXPECT_EQ (toBits (gains[0]), toBits (decibelsToGain (x))) << x;
        EXPECT_EQ (toBits (gains[2]), toBits (decibelsToGain (6.0f * x))) << 6.0f * x;
    });
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // nextafter gives the first float outside each limit, so a comparison that is off by its
    // equality case shows up. The last lane is the one read.
    for (const float x : { -126.0f, 127.0f, std::nextafter (-126.0f, -200.0f), std::nextafter (127.0f, 200.0f), inf, -inf, nan,
                           -0.0f, 2.5f, -2.5f, 1.0e30f, -1.0e30f })
        EXPECT_EQ (toBits (exp2Of (Float4 (x))[3]), toBits (exp2Of (x))) << x;
}
} // namespace
