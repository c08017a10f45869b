// The coefficient tables of the fast maths. They live in their own file so that the compiler
// loads each coefficient pair whole from the table as a memory operand, rather than rebuilding
// a known constant pair from one of its halves at every use.

#include "FastMaths.h"

namespace kivsuite::dsp
{

// The leading 1 of sin x / x is left out: callers form x + x x^2 p(x^2), so the large term x goes
// in unrounded and the series adds only a small correction. hornerOf starts at the first row, so
// the order must stay highest power first. For x = 0.5 the last row gives 0.5 - 0.125 / 6 =
// 0.479167, and the 1/5! row lifts that to 0.479427.
const PolynomialCoefficients<7> sineSeries { { { -1.0 / 1307674368000.0, -1.0 / 1307674368000.0 }, // -1/15!
                                               { 1.0 / 6227020800.0, 1.0 / 6227020800.0 },         //  1/13!
                                               { -1.0 / 39916800.0, -1.0 / 39916800.0 },           // -1/11!
                                               { 1.0 / 362880.0, 1.0 / 362880.0 },                 //  1/9!
                                               { -1.0 / 5040.0, -1.0 / 5040.0 },                   // -1/7!
                                               { 1.0 / 120.0, 1.0 / 120.0 },                       //  1/5!
                                               { -1.0 / 6.0, -1.0 / 6.0 } } };                     // -1/3!

// The 1 is again added by the callers. Every factorial here is below 2^53 and so exact in a
// double, which leaves one rounding per coefficient.
const PolynomialCoefficients<8> cosineSeries { { { 1.0 / 20922789888000.0, 1.0 / 20922789888000.0 }, //  1/16!
                                                 { -1.0 / 87178291200.0, -1.0 / 87178291200.0 },     // -1/14!
                                                 { 1.0 / 479001600.0, 1.0 / 479001600.0 },           //  1/12!
                                                 { -1.0 / 3628800.0, -1.0 / 3628800.0 },             // -1/10!
                                                 { 1.0 / 40320.0, 1.0 / 40320.0 },                   //  1/8!
                                                 { -1.0 / 720.0, -1.0 / 720.0 },                     // -1/6!
                                                 { 1.0 / 24.0, 1.0 / 24.0 },                         //  1/4!
                                                 { -0.5, -0.5 } } };                                 // -1/2!

// 2^f on [-1/2, 1/2]: the Taylor series of e^(f ln 2) to f^16, economised to degree 11 with
// Chebyshev polynomials (the terms dropped add up to below 4e-18).
const PolynomialCoefficients<12> exp2Series { { { 4.45667545444954e-10, 4.45667545444954e-10 },
                                                { 7.074194562603152e-09, 7.074194562603152e-09 },
                                                { 1.0178051192160928e-07, 1.0178051192160928e-07 },
                                                { 1.3215432534254162e-06, 1.3215432534254162e-06 },
                                                { 1.5252733856295496e-05, 1.5252733856295496e-05 },
                                                { 0.00015403530463727982, 0.00015403530463727982 },
                                                { 0.001333355814639035, 0.001333355814639035 },
                                                { 0.009618129107587253, 0.009618129107587253 },
                                                { 0.0555041086648217, 0.0555041086648217 },
                                                { 0.24022650695910158, 0.24022650695910158 },
                                                { 0.6931471805599453, 0.6931471805599453 },
                                                { 1.0, 1.0 } } };

// Lambert's continued fraction for tan, cut after its ninth level, as x P(x^2) / Q(x^2).
const PolynomialCoefficients<5> tangentNumerator { { { 1.0 / 34459425.0, 1.0 / 34459425.0 },
                                                     { -2.0 / 69615.0, -2.0 / 69615.0 },
                                                     { 1.0 / 255.0, 1.0 / 255.0 },
                                                     { -7.0 / 51.0, -7.0 / 51.0 },
                                                     { 1.0, 1.0 } } };

// Scaled, like the numerator, to a constant term of 1, so the quotient tends to x near zero. At x
// = pi/4 it is still about 0.72, so the division stays far from a zero.
const PolynomialCoefficients<5> tangentDenominator { { { 1.0 / 765765.0, 1.0 / 765765.0 },
                                                       { -4.0 / 9945.0, -4.0 / 9945.0 },
                                                       { 7.0 / 255.0, 7.0 / 255.0 },
                                                       { -8.0 / 17.0, -8.0 / 17.0 },
                                                       { 1.0, 1.0 } } };

// sin x / x and cos x to x^4, for angles of at most 2 pi / 1024.
const PolynomialCoefficients<3> smallStepSineSeries { { { 1.0 / 120.0, 1.0 / 120.0 }, { -1.0 / 6.0, -1.0 / 6.0 }, { 1.0, 1.0 } } };
// Unlike cosineSeries this table holds the constant 1, so hornerOf returns the cosine itself. The
// first omitted term, x^6 / 720, is about 7e-17 at the largest step.
const PolynomialCoefficients<3> smallStepCosineSeries { { { 1.0 / 24.0, 1.0 / 24.0 }, { -0.5, -0.5 }, { 1.0, 1.0 } } };

namespace expdetail
{
    // Rows are found by the enum's indices, so the two orders must change together; the compiler
    // does not check them against each other. The alignment is required by _mm_load_pd. Row 0 is
    // -0.0 because only its sign bit is set, which makes it a mask.
    alignas (16) double pairConstants[firstTerm + termCount][2] = {
        { -0.0, -0.0 },
        { 20.0, 20.0 },
        { 2.0, 2.0 },
        { log2e, log2e },
        { 0.5, 0.5 },
        { 1.0, 1.0 },
        { ln2High, ln2High },
        { ln2Low, ln2Low },
        { expm1Series[0], expm1Series[0] },
        { expm1Series[1], expm1Series[1] },
        { expm1Series[2], expm1Series[2] },
        { expm1Series[3], expm1Series[3] },
        { expm1Series[4], expm1Series[4] },
        { expm1Series[5], expm1Series[5] },
        { expm1Series[6], expm1Series[6] },
        { expm1Series[7], expm1Series[7] },
        { expm1Series[8], expm1Series[8] },
        { expm1Series[9], expm1Series[9] },
        { expm1Series[10], expm1Series[10] },
        { expm1Series[11], expm1Series[11] },
    };
} // namespace expdetail

// Works on |x| and puts the sign back last, since expm1Positive takes no negative input. For x =
// -0.5, m = e - 1 = 1.71828, m / (m + 2) = 0.462117, and the result is -0.462117.
Double2 tanhByExponential (Double2 lanes) noexcept
{
    if constexpr (exactMaths)
        return eachLane (lanes, [] (double a) { return std::tanh (a); });
    using namespace expdetail;
    const __m128d x = lanes.v;
    // The cap keeps 2z within expm1Positive's range, even for an infinite lane. At 20, m is about
    // 2.4e17, where adding 2 rounds away, so the quotient is exactly 1. _mm_min_pd returns its
    // second operand for a NaN, so the order of the operands matters.
    const __m128d z = _mm_min_pd (_mm_andnot_pd (load (signBit), x), load (largest));
    const __m128d m = expm1Positive (Double2 (_mm_mul_pd (load (two), z))).v;
    // The quotient is never negative, so OR is enough to set the sign; -0.0 stays -0.0.
    return Double2 (_mm_or_pd (_mm_div_pd (m, _mm_add_pd (m, load (two))), _mm_and_pd (load (signBit), x)));
}

__m128d tanhdetail::beyondOne (__m128d x, __m128d nearZero) noexcept
{
    using namespace expdetail;
    // The same test as in tanh (Double2), with exactly +-1 counted as near; the two must agree on
    // the limit.
    const __m128d near = _mm_cmple_pd (_mm_andnot_pd (load (signBit), x), load (one));
    return _mm_or_pd (_mm_and_pd (near, nearZero), _mm_andnot_pd (near, tanhByExponential (Double2 (x)).v));
}

// Does not clamp: a negative x would break the rounding in expm1Positive, which truncates after
// adding 0.5. For x = 1, n = 1 and r = 0.306853, giving 1.71828 before the final 1 is added.
Double2 expPositive (Double2 x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::exp (a); });
    return Double2 (_mm_add_pd (expm1Positive (x).v, _mm_set1_pd (1.0)));
}

} // namespace kivsuite::dsp
