#pragma once

#include "Constants.h"
#include "Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/** The transcendental functions the engines evaluate every frame, inline and at a fraction of
    the library's cost: range reduction to a short interval, then a short series. Each function
    states its range and its error against the standard function. They use no C library maths,
    whose last bits differ between systems, and each scalar form gives the bits of its lane form.

    Every fast function of the engines is declared here, so that one place could later swap any
    of them for the standard function. Where two functions compute the same thing with different
    bits (a float and a double evaluation of tanh, say), both stay, under names that say how. */
// The tables below are defined in FastMaths.cpp. Within one shared object they are read straight
// from their own addresses (not through the global offset table) where the format allows.
#if defined(__ELF__)
#define KIV_DSP_TABLE __attribute__ ((visibility ("hidden")))
#else
#define KIV_DSP_TABLE
#endif

// The exact-maths build (KIV_EXACT_MATH=1) evaluates every function below with the standard
// function it stands for, at the same precision, so that renders can be compared against the
// maths as designed. The normal build compiles none of it.
#ifndef KIV_EXACT_MATH
#define KIV_EXACT_MATH 0
#endif

namespace kivsuite::dsp
{

inline constexpr bool exactMaths = KIV_EXACT_MATH != 0;

/** f applied to a scalar, or to each lane of a lane type in turn (the exact-maths build). */
template <typename Real, typename Function>
KIV_DSP_INLINE Real eachLane (Real x, Function f) noexcept
{
    if constexpr (isLanes<Real>)
    {
        ScalarOf<Real> values[Real::lanes];
        x.store (values);
        for (auto& value : values)
            value = f (value);
        return Real::load (values);
    }
    else
        return f (x);
}

//==============================================================================
// Polynomials

/** A polynomial's coefficients, highest power first, each stored twice so that a pair of lanes
    loads one whole from memory. A subtracted term is stored negated: a - b and a + (-b) are the
    same IEEE operation. The tables are defined out of line, so that the compiler reads each pair
    as one memory operand rather than rebuilding a known constant pair at every use. */
template <int count>
struct PolynomialCoefficients
{
    alignas (16) double pairs[count][2];
};

template <typename Real>
KIV_DSP_INLINE Real coefficientOf (const double* two) noexcept
{
    return Real::loadAligned (two);
}

template <>
KIV_DSP_INLINE double coefficientOf<double> (const double* two) noexcept
{
    return two[0];
}

/** c0 x^(n-1) + ... + c(n-1), by Horner's scheme, on a double or on two double lanes. */
template <typename Real, int count>
KIV_DSP_INLINE Real hornerOf (const PolynomialCoefficients<count>& c, Real x) noexcept
{
    Real p = coefficientOf<Real> (c.pairs[0]);
    for (int i = 1; i < count; ++i)
        p = p * x + coefficientOf<Real> (c.pairs[i]);
    return p;
}

/** The Taylor series of sin x / x - 1 over x^2 (to x^15) and of (cos x - 1) / x^2 (to x^16). */
extern KIV_DSP_TABLE const PolynomialCoefficients<7> sineSeries;
extern KIV_DSP_TABLE const PolynomialCoefficients<8> cosineSeries;

/** Lambert's continued fraction for tan, cut after its ninth level, as x P(x^2) / Q(x^2). */
extern KIV_DSP_TABLE const PolynomialCoefficients<5> tangentNumerator;
extern KIV_DSP_TABLE const PolynomialCoefficients<5> tangentDenominator;

/** 2^f on [-1/2, 1/2], degree 11. */
extern KIV_DSP_TABLE const PolynomialCoefficients<12> exp2Series;

/** sin x / x and cos x to x^4, for steps of at most 2 pi / 1024. */
extern KIV_DSP_TABLE const PolynomialCoefficients<3> smallStepSineSeries;
extern KIV_DSP_TABLE const PolynomialCoefficients<3> smallStepCosineSeries;

//==============================================================================
// Sine, cosine and tangent

/** Sine and cosine of an angle within [-pi/4, pi/4], from their Taylor series to x^15 and
    x^16: the first omitted terms are below 5e-17 there, so both agree with the library's values
    to a few units in the last place. On a double or two double lanes. */
template <typename Real>
KIV_DSP_INLINE Real sinOfSmallAngle (Real x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::sin (a); });
    const Real x2 = x * x;
    return x + x * x2 * hornerOf (sineSeries, x2);
}

template <typename Real>
KIV_DSP_INLINE Real cosOfSmallAngle (Real x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::cos (a); });
    const Real x2 = x * x;
    return 1.0 + x2 * hornerOf (cosineSeries, x2);
}

/** tan x for x within [-pi/4, pi/4], from the ninth convergent of Lambert's continued fraction,
    x P(x^2) / Q(x^2) with both polynomials of degree 4: its error there is below 1e-18, so the
    result is within a few units in the last place of the library's tan, for one division. */
template <typename Real>
KIV_DSP_INLINE Real tanOfSmallAngle (Real x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::tan (a); });
    const Real x2 = x * x;
    return x * hornerOf (tangentNumerator, x2) / hornerOf (tangentDenominator, x2);
}

/** Sine and cosine of an angle. */
struct Quadrature
{
    double sin = 0.0;
    double cos = 1.0;
};

/** The sines and cosines of two angles side by side. */
struct QuadraturePair
{
    Double2 sin;
    Double2 cos;
};

/** A phase in cycles split into whole quarter turns (0 to 3) and the rest as an angle in
    [-pi/4, pi/4]. The split itself is exact (the subtractions are of nearby values), so what is
    lost is only the rounding of the smaller angle. */
struct FoldedPhase
{
    int quarter = 0;
    double angle = 0.0;
};

inline FoldedPhase foldPhase (double phase) noexcept
{
    const double fraction = phase - static_cast<double> (static_cast<long long> (phase)); // (-1, 1)
    const double quarters = fraction * 4.0;
    const int quarter = static_cast<int> (quarters < 0.0 ? quarters - 0.5 : quarters + 0.5);
    const double rest = fraction - 0.25 * quarter; // within an eighth of a cycle
    return { quarter & 3, twoPi * rest };
}

/** sin (2 pi phase), phase in cycles (any finite value): within a few units in the last place
    of the library's sine of the same angle. */
inline double sinCycles (double phase) noexcept
{
    if constexpr (exactMaths)
        return std::sin (twoPi * phase);
    const auto folded = foldPhase (phase);
    switch (folded.quarter)
    {
        case 0: return sinOfSmallAngle (folded.angle);
        case 1: return cosOfSmallAngle (folded.angle);
        case 2: return -sinOfSmallAngle (folded.angle);
        default: return -cosOfSmallAngle (folded.angle);
    }
}

/** cos (2 pi phase), phase in cycles (any finite value), as accurate as sinCycles. */
inline double cosCycles (double phase) noexcept
{
    if constexpr (exactMaths)
        return std::cos (twoPi * phase);
    const auto folded = foldPhase (phase);
    switch (folded.quarter)
    {
        case 0: return cosOfSmallAngle (folded.angle);
        case 1: return -sinOfSmallAngle (folded.angle);
        case 2: return -cosOfSmallAngle (folded.angle);
        default: return sinOfSmallAngle (folded.angle);
    }
}

/** Sine and cosine of 2 pi phase, phase in cycles (any finite value). */
inline Quadrature quadratureOf (double phase) noexcept
{
    if constexpr (exactMaths)
        return Quadrature { std::sin (twoPi * phase), std::cos (twoPi * phase) };
    const auto folded = foldPhase (phase);
    const double s = sinOfSmallAngle (folded.angle);
    const double c = cosOfSmallAngle (folded.angle);
    switch (folded.quarter)
    {
        case 0: return { s, c };
        case 1: return { c, -s };
        case 2: return { -s, -c };
        default: return { -c, s };
    }
}

/** quadratureOf on both lanes, each exactly as the scalar form gives it. The phases must lie
    within +-2^31 cycles (the whole-cycle split is 32 bits wide). */
inline QuadraturePair quadratureOf (Double2 phase) noexcept
{
    if constexpr (exactMaths)
        return QuadraturePair { eachLane (phase, [] (double p) { return std::sin (twoPi * p); }), eachLane (phase, [] (double p) { return std::cos (twoPi * p); }) };
    const auto choose = [] (__m128d mask, __m128d whenTrue, __m128d whenFalse) { return _mm_or_pd (_mm_and_pd (mask, whenTrue), _mm_andnot_pd (mask, whenFalse)); };

    // foldPhase on both lanes: whole cycles off, the nearest quarter turn off, the rest an angle.
    const Double2 fraction = phase - truncatedToWhole (phase);
    const Double2 quarters = fraction * 4.0;
    const auto negative = _mm_cmplt_pd (quarters.v, _mm_setzero_pd());
    const auto quarter = _mm_cvttpd_epi32 (_mm_add_pd (quarters.v, choose (negative, _mm_set1_pd (-0.5), _mm_set1_pd (0.5))));
    const Double2 rest = fraction - Double2 (0.25) * Double2 (_mm_cvtepi32_pd (quarter));
    const Double2 angle = twoPi * rest;

    const Double2 s = sinOfSmallAngle (angle);
    const Double2 c = cosOfSmallAngle (angle);

    // Quarters 1 and 3 swap sine and cosine; the sine is negative in quarters 2 and 3, the
    // cosine in quarters 1 and 2 (bit 0 differs from bit 1).
    const auto wide = _mm_shuffle_epi32 (quarter, _MM_SHUFFLE (1, 1, 0, 0)); // one quarter per 64-bit lane
    const auto one = _mm_set1_epi32 (1);
    const auto swap = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (wide, one), one));
    const auto sinNegative = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_srli_epi32 (wide, 1), one), one));
    const auto cosNegative = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_xor_si128 (wide, _mm_srli_epi32 (wide, 1)), one), one));
    const auto signBit = _mm_set1_pd (-0.0);
    const auto sines = _mm_xor_pd (choose (swap, c.v, s.v), _mm_and_pd (sinNegative, signBit));
    const auto cosines = _mm_xor_pd (choose (swap, s.v, c.v), _mm_and_pd (cosNegative, signBit));
    return { Double2 (sines), Double2 (cosines) };
}

/** Sine and cosine of each lane. */
struct SinCosPair
{
    Double2 sine, cosine;
};

namespace sincosdetail
{
    // pi / 2 in two parts: k times the first is exact for the small k used here.
    inline constexpr double halfPiHigh = 1.57079632673412561417;
    inline constexpr double halfPiLow = 6.07710050650619224932e-11;
    inline constexpr double twoOverPi = 0.63661977236758134308;
} // namespace sincosdetail

/** sin x and cos x for 0 <= x <= 2 pi (a phase in radians, or 2 pi f / fs below the Nyquist
    frequency), within a few units in the last place of the library's values: x = k pi / 2 + r
    with |r| <= pi / 4, the series of r, then the quarter k picks and signs them. */
inline void sinCos (double x, double& sine, double& cosine) noexcept
{
    if constexpr (exactMaths)
    {
        sine = std::sin (x);
        cosine = std::cos (x);
        return;
    }
    using namespace sincosdetail;
    const int k = static_cast<int> (x * twoOverPi + 0.5);
    const double r = (x - k * halfPiHigh) - k * halfPiLow;
    const double r2 = r * r;
    const double s = r + r * r2 * hornerOf (sineSeries, r2);
    const double c = 1.0 + r2 * hornerOf (cosineSeries, r2);

    const int quarter = k & 3;
    const double swappedSine = (quarter & 1) != 0 ? c : s;
    const double swappedCosine = (quarter & 1) != 0 ? s : c;
    sine = quarter >= 2 ? -swappedSine : swappedSine;
    cosine = quarter == 1 || quarter == 2 ? -swappedCosine : swappedCosine;
}

/** sinCos of both lanes, each with the bits of the scalar form. */
inline SinCosPair sinCos (Double2 x) noexcept
{
    if constexpr (exactMaths)
        return SinCosPair { eachLane (x, [] (double a) { return std::sin (a); }), eachLane (x, [] (double a) { return std::cos (a); }) };
    using namespace sincosdetail;
    const __m128i k = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (x.v, _mm_set1_pd (twoOverPi)), _mm_set1_pd (0.5)));
    const __m128d kd = _mm_cvtepi32_pd (k);
    const Double2 r (_mm_sub_pd (_mm_sub_pd (x.v, _mm_mul_pd (kd, _mm_set1_pd (halfPiHigh))), _mm_mul_pd (kd, _mm_set1_pd (halfPiLow))));
    const Double2 r2 = r * r;
    const __m128d s = (r + r * r2 * hornerOf (sineSeries, r2)).v;
    const __m128d c = (1.0 + r2 * hornerOf (cosineSeries, r2)).v;

    // Lane masks from the quarter: odd quarters swap sine and cosine, quarters 2 and 3 negate
    // the sine, quarters 1 and 2 the cosine.
    const __m128i quarter = _mm_and_si128 (k, _mm_set1_epi32 (3));
    const auto laneMask = [] (__m128i m) { return _mm_castsi128_pd (_mm_unpacklo_epi32 (m, m)); };
    const __m128d odd = laneMask (_mm_cmpeq_epi32 (_mm_and_si128 (quarter, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const __m128d upper = laneMask (_mm_cmpgt_epi32 (quarter, _mm_set1_epi32 (1)));
    const __m128d middle = laneMask (_mm_cmpeq_epi32 (_mm_sub_epi32 (quarter, _mm_srli_epi32 (quarter, 1)), _mm_set1_epi32 (1)));
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d swappedSine = _mm_or_pd (_mm_and_pd (odd, c), _mm_andnot_pd (odd, s));
    const __m128d swappedCosine = _mm_or_pd (_mm_and_pd (odd, s), _mm_andnot_pd (odd, c));
    return { Double2 (_mm_xor_pd (swappedSine, _mm_and_pd (upper, sign))), Double2 (_mm_xor_pd (swappedCosine, _mm_and_pd (middle, sign))) };
}

//==============================================================================
// Powers of two and of e

/** 2^f for f within [-1/2, 1/2], from a polynomial of degree 11 within 4e-18 of it: within one
    unit in the last place of the library's exp2. */
template <typename Real>
KIV_DSP_INLINE Real exp2OfSmall (Real f) noexcept
{
    return hornerOf (exp2Series, f);
}

/** Adding 1.5 x 2^52 rounds a double of magnitude below 2^51 to the nearest integer, which then
    sits in the low bits of the sum's mantissa. */
inline constexpr double roundingShift = 6755399441055744.0;

/** The double whose biased exponent field holds the low 12 bits of the integer in `shifted`
    (x + roundingShift) plus 1023: 2^n for n within [-1022, 1023]. */
inline constexpr std::uint64_t exponentBias = std::uint64_t { 1023 } << 52;

/** 2^x for x within [-1000, 1000], as 2^n 2^f with n the nearest integer and f = x - n: within
    two units in the last place of the library's exp2, at a third of its cost. */
inline double exp2Of (double x) noexcept
{
    if constexpr (exactMaths)
        return std::exp2 (x);
    const double shifted = x + roundingShift;
    const double whole = shifted - roundingShift;
    std::uint64_t bits = 0;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits << 52) + exponentBias;
    double scale = 0.0;
    std::memcpy (&scale, &bits, sizeof scale);
    return exp2OfSmall (x - whole) * scale;
}

/** exp2Of (double) on both lanes, each with its bits. */
inline Double2 exp2Of (Double2 x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::exp2 (a); });
    const auto shifted = _mm_add_pd (x.v, _mm_set1_pd (roundingShift));
    const Double2 whole (_mm_sub_pd (shifted, _mm_set1_pd (roundingShift)));
    const auto scaleBits = _mm_add_epi64 (_mm_slli_epi64 (_mm_castpd_si128 (shifted), 52),
                                          _mm_set1_epi64x (static_cast<long long> (exponentBias)));
    return exp2OfSmall (x - whole) * Double2 (_mm_castsi128_pd (scaleBits));
}

/** 2^x in single precision, within 2 ulp of the library's exp2f. x = n + f with n the nearest
    integer and |f| <= 0.5; 2^f from its series to the seventh power (truncation below 5e-9).
    Below -126 the result is 0 and above 127 infinity; NaN stays NaN. */
inline float exp2Of (float x) noexcept
{
    if constexpr (exactMaths)
        return std::exp2 (x);
    if (! (x >= -126.0f))
        return x < -126.0f ? 0.0f : x;
    if (x > 127.0f)
        return HUGE_VALF;

    const int n = _mm_cvtss_si32 (_mm_set_ss (x)); // to nearest, ties to even
    const float f = x - static_cast<float> (n);
    // (ln 2)^k / k! for k = 1..7
    const float p = 1.0f + f * (0.693147181f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f + f * (0.00133335581f + f * (1.54035304e-4f + f * 1.52527338e-5f))))));
    return p * fromBits<float> (static_cast<std::uint32_t> (n + 127) << 23);
}

/** exp2Of (float) on four lanes: the scalar operations lane by lane, so that every lane has the
    bits of the scalar form, its limits included (0 below -126, infinity above 127, NaN stays). */
inline Float4 exp2Of (Float4 lanes) noexcept
{
    if constexpr (exactMaths)
        return eachLane (lanes, [] (float a) { return std::exp2 (a); });
    const __m128 x = lanes.v;
    const auto c = [] (float value) { return _mm_set1_ps (value); };

    const __m128i n = _mm_cvtps_epi32 (x); // to nearest, ties to even
    const __m128 f = _mm_sub_ps (x, _mm_cvtepi32_ps (n));
    __m128 p = _mm_add_ps (c (1.54035304e-4f), _mm_mul_ps (f, c (1.52527338e-5f)));
    p = _mm_add_ps (c (0.00133335581f), _mm_mul_ps (f, p));
    p = _mm_add_ps (c (0.00961812911f), _mm_mul_ps (f, p));
    p = _mm_add_ps (c (0.0555041087f), _mm_mul_ps (f, p));
    p = _mm_add_ps (c (0.240226507f), _mm_mul_ps (f, p));
    p = _mm_add_ps (c (0.693147181f), _mm_mul_ps (f, p));
    p = _mm_add_ps (c (1.0f), _mm_mul_ps (f, p));
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    __m128 result = _mm_mul_ps (p, scale);

    // The lanes beyond the range, where n and the scale mean nothing.
    const __m128 below = _mm_cmplt_ps (x, c (-126.0f));
    const __m128 above = _mm_cmpgt_ps (x, c (127.0f));
    const __m128 notANumber = _mm_cmpunord_ps (x, x);
    result = _mm_andnot_ps (below, result);
    result = _mm_or_ps (_mm_and_ps (above, c (HUGE_VALF)), _mm_andnot_ps (above, result));
    result = _mm_or_ps (_mm_and_ps (notANumber, x), _mm_andnot_ps (notANumber, result));
    return Float4 (result);
}

namespace expdetail
{
    // ln 2 in two parts: n ln2High is exact for the n used here (32 significant bits).
    inline constexpr double ln2High = 0.693147180369123816490;
    inline constexpr double ln2Low = 1.90821492927058770002e-10;

    /** 1 / (k + 1)! for k = 11 down to 0: e^r - 1 = r q (r) with q = 1 + r / 2 + r^2 / 6 + ...
        by Horner's scheme. */
    inline constexpr double expm1Series[12] { 2.0876756987868099e-9, 2.5052108385441720e-8, 2.7557319223985888e-7,
                                              2.7557319223985893e-6, 2.4801587301587302e-5, 1.9841269841269841e-4,
                                              1.3888888888888889e-3, 8.3333333333333332e-3, 4.1666666666666664e-2,
                                              1.6666666666666666e-1, 0.5, 1.0 };
} // namespace expdetail

/** e^x - 1 in double precision for 0 <= x <= 700, with a relative error below 1e-15 against the
    library's expm1. x = n ln 2 + r with |r| <= 0.347 (ln 2 in two parts, so r is exact);
    e^r - 1 = r q (r) from the series to r^12. With n = 0 nothing cancels, so small x keep their
    full precision. */
inline double expm1Positive (double x) noexcept
{
    if constexpr (exactMaths)
        return std::expm1 (x);
    using namespace expdetail;
    const int n = static_cast<int> (x * log2e + 0.5);
    const double r = (x - n * ln2High) - n * ln2Low;
    double q = expm1Series[0];
    for (int k = 1; k < 12; ++k)
        q = expm1Series[k] + r * q;
    const double rq = r * q;
    if (n == 0)
        return rq;
    return fromBits<double> (static_cast<std::uint64_t> (n + 1023) << 52) * (1.0 + rq) - 1.0;
}

namespace expdetail
{
    /** The constants of the two-lane exponential forms, each in both lanes (the series last).
        Deliberately not
        const: compilers then read each pair as one memory operand, where a constant pair is
        rebuilt from a scalar at every use. Nothing writes to them. */
    enum : int
    {
        signBit,
        largest,
        two,
        log2eIndex,
        half,
        one,
        ln2HighIndex,
        ln2LowIndex,
        firstTerm,
        termCount = 12
    };
    alignas (16) extern KIV_DSP_TABLE double pairConstants[firstTerm + termCount][2];

    KIV_DSP_INLINE __m128d load (int index) noexcept { return _mm_load_pd (pairConstants[index]); }
} // namespace expdetail

/** expm1Positive on both lanes with the same operations: each lane has the scalar bits for
    0 <= x <= 700. */
KIV_DSP_INLINE Double2 expm1Positive (Double2 lanes) noexcept
{
    if constexpr (exactMaths)
        return eachLane (lanes, [] (double a) { return std::expm1 (a); });
    using namespace expdetail;
    const __m128d x = lanes.v;
    const __m128i n32 = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (x, load (log2eIndex)), load (half)));
    const __m128d n = _mm_cvtepi32_pd (n32);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, load (ln2HighIndex))), _mm_mul_pd (n, load (ln2LowIndex)));

    __m128d q = load (firstTerm);
    for (int k = 1; k < termCount; ++k)
        q = _mm_add_pd (load (firstTerm + k), _mm_mul_pd (r, q));
    const __m128d rq = _mm_mul_pd (r, q);

    // 2^n from n + 1023 in the exponent field of each lane (n >= 0 here).
    const __m128i biased = _mm_add_epi64 (_mm_unpacklo_epi32 (n32, _mm_setzero_si128()), _mm_set_epi32 (0, 1023, 0, 1023));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (biased, 52));
    const __m128d scaled = _mm_sub_pd (_mm_mul_pd (scale, _mm_add_pd (load (one), rq)), load (one));

    const __m128d small = _mm_cmpeq_pd (n, _mm_setzero_pd());
    return Double2 (_mm_or_pd (_mm_and_pd (small, rq), _mm_andnot_pd (small, scaled)));
}

/** e^x of both lanes for 0 <= x <= 700, within a few units in the last place: e^x - 1 from
    expm1Positive's series, plus 1. */
Double2 expPositive (Double2 x) noexcept;

//==============================================================================
// Branchless sine and a table exponential (the instrument voices' forms)

/** sin(2 pi cycles) for any finite argument (a non-finite one gives NaN), within 1e-15 of the
    library's sine; its bits differ from sinCycles, which folds to an eighth of a cycle. The argument is
    reduced in cycles and folded into a quarter wave without branches; there a polynomial of
    degree 15, fitted to the sine over the quarter wave (Chebyshev), is accurate to 1e-15. It
    costs a fraction of a library sine, never stalls on a mispredicted branch, and gives the
    same result on every platform. */
inline double sinCyclesBranchless (double cycles) noexcept
{
    if constexpr (exactMaths)
        return std::sin (twoPi * cycles);
    // Adding and taking away 1.5 * 2^52 rounds to the nearest integer in the default rounding
    // mode, so r lies in [-0.5, 0.5]. sin(2 pi r) = sin(2 pi (0.5 - r)) = sin(2 pi (-0.5 - r))
    // folds it into [-0.25, 0.25]; every subtraction here is exact.
    const double r = cycles - ((cycles + roundingShift) - roundingShift);
    const double upper = std::min (r, 0.5 - r);
    const double folded = std::max (upper, -0.5 - upper);

    // sin x = x + x y p(y), y = x^2, with p evaluated in pairs (Estrin's scheme) so that the
    // steps can run side by side.
    const double x = twoPi * folded;
    const double y = x * x;
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double p01 = -0.1666666666666665 + y * 0.008333333333325933;
    const double p23 = -0.00019841269836469024 + y * 2.7557318055685783e-06;
    const double p45 = -2.505197292154555e-08 + y * 1.6050972244135636e-10;
    const double p6 = -7.40805488954261e-13;
    const double p = (p01 + y2 * p23) + y4 * (p45 + y2 * p6);
    return x + x * y * p;
}

/** 2^(j / 32) for j = 0..31, correctly rounded. */
inline constexpr double expTableSteps[32] = {
    1.0,
    1.0218971486541166,
    1.0442737824274138,
    1.0671404006768237,
    1.0905077326652577,
    1.1143867425958924,
    1.1387886347566916,
    1.1637248587775775,
    1.189207115002721,
    1.215247359980469,
    1.241857812073484,
    1.2690509571917332,
    1.2968395546510096,
    1.3252366431597413,
    1.3542555469368927,
    1.383909881963832,
    1.4142135623730951,
    1.4451808069770467,
    1.4768261459394993,
    1.5091644275934228,
    1.5422108254079407,
    1.5759808451078865,
    1.6104903319492543,
    1.645755478153965,
    1.681792830507429,
    1.718619298122478,
    1.7562521603732995,
    1.7947090750031072,
    1.8340080864093424,
    1.8741676341103,
    1.9152065613971474,
    1.9571441241754002,
};

/** e^x to within two units in the last place of the library's exp, for the decays and sweeps that run per voice
    and per sample, at about half the cost of the library call: x = (k / 32) ln 2 + r with
    |r| <= ln 2 / 64, e^r by its series to r^6, 2^(k / 32) from the table and the exponent
    bits. Below -708 it gives 0 (no denormal results), above 709 infinity; NaN stays NaN. */
inline double expByTable (double x) noexcept
{
    constexpr double stepsPerNat = 46.16624130844683;        // 32 / ln 2
    constexpr double natsPerStepHigh = 0.021660849392446835; // ln 2 / 32 in 36 bits, so that
    constexpr double natsPerStepLow = 5.145609244655338e-14; // k times it is exact, and the rest

    if (! (x > -708.0))
        return x < -708.0 ? 0.0 : x;
    if (x > 709.0)
        return std::numeric_limits<double>::infinity();
    if constexpr (exactMaths)
        return std::exp (x);

    const double k = (x * stepsPerNat + roundingShift) - roundingShift;
    const double r = (x - k * natsPerStepHigh) - k * natsPerStepLow;
    const double series = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0))))));

    // k = 32 octave + step, step in 0..31, octave in -1022..1022 over the range above.
    const auto whole = static_cast<std::int64_t> (k);
    const auto step = static_cast<std::uint64_t> (whole) & 31u;
    const auto octave = (whole - static_cast<std::int64_t> (step)) / 32;
    const auto bits = static_cast<std::uint64_t> (octave + 1023) << 52;
    double octaveScale = 0.0;
    std::memcpy (&octaveScale, &bits, sizeof (octaveScale));
    return series * expTableSteps[step] * octaveScale;
}

/** 2^x through expByTable, as accurate as it is for x ln 2. */
inline double exp2ByTable (double x) noexcept
{
    if constexpr (exactMaths)
        return std::exp2 (x);
    return expByTable (x * ln2);
}

/** tanh(x) = 1 - 2 / (e^(2|x|) + 1) with the sign of x, e^x from expByTable: one exponential,
    absolute error below 1e-16 against the library's tanh everywhere (which is what a sample needs), saturating to exactly 1. */
inline double tanhByTable (double x) noexcept
{
    if constexpr (exactMaths)
        return std::tanh (x);
    const double magnitude = 1.0 - 2.0 / (expByTable (2.0 * std::fabs (x)) + 1.0);
    return x < 0.0 ? -magnitude : magnitude;
}

//==============================================================================
// Logarithm

/** 2 / ((2k + 1) ln 2) for k = 0..3: log2 (m) = t (c0 + t^2 (c1 + t^2 (c2 + t^2 c3))). */
inline constexpr float log2Series[4] { 2.88539008f, 0.961796694f, 0.577078017f, 0.412198583f };

/** log2 (x) for positive normal floats (callers floor their input well above the denormals),
    within 2e-7 of the library's log2f. x = m 2^e with m in [0.707, 1.414);
    log2 (m) = 2 / ln 2 atanh (t), t = (m - 1) / (m + 1), |t| <= 0.172, from the odd series to
    t^7 (truncation below 5e-8). */
inline float log2Of (float x) noexcept
{
    if constexpr (exactMaths)
        return std::log2 (x);
    constexpr std::uint32_t mantissaMask = 0x007fffffu;
    constexpr std::uint32_t exponentOfOne = 0x3f800000u;
    constexpr float sqrtTwo = 1.41421356f;

    const std::uint32_t bits = toBits (x);
    int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    float m = fromBits<float> ((bits & mantissaMask) | exponentOfOne);
    if (m > sqrtTwo)
    {
        m *= 0.5f;
        ++exponent;
    }

    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (log2Series[0] + t2 * (log2Series[1] + t2 * (log2Series[2] + t2 * log2Series[3])));
    return static_cast<float> (exponent) + series;
}

/** log2Of on four floats: the scalar operations lane by lane, so every lane has its bits. */
inline Float4 log2Of (Float4 lanes) noexcept
{
    if constexpr (exactMaths)
        return eachLane (lanes, [] (float a) { return std::log2 (a); });
    const __m128 x = lanes.v;
    const __m128i bits = _mm_castps_si128 (x);
    __m128i exponent = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const __m128 above = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    m = _mm_or_ps (_mm_and_ps (above, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (above, m));
    exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (above)); // a true mask is -1

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 t2 = _mm_mul_ps (t, t);
    const auto c = [] (float value) { return _mm_set1_ps (value); };
    const __m128 inner = _mm_add_ps (c (log2Series[2]), _mm_mul_ps (t2, c (log2Series[3])));
    const __m128 series = _mm_mul_ps (t, _mm_add_ps (c (log2Series[0]), _mm_mul_ps (t2, _mm_add_ps (c (log2Series[1]), _mm_mul_ps (t2, inner)))));
    return Float4 (_mm_add_ps (_mm_cvtepi32_ps (exponent), series));
}

//==============================================================================
// Hyperbolic tangent

/** (tanh x - x) / x^3 as a polynomial in x^2, highest power first: a minimax fit in single
    precision on |x| < 0.625. */
inline constexpr float tanhSeries[5] { -5.70498872745e-3f, 2.06390887954e-2f, -5.37397155531e-2f, 1.33314422036e-1f, -3.33332819422e-1f };

/** Below this magnitude the float tanh uses tanhSeries; above it 1 - 2 / (e^2|x| + 1). */
inline constexpr float tanhSeriesLimit = 0.625f;

/** tanh in single precision to within one unit in the last place of the library's tanhf: an
    odd polynomial below 0.625, 1 - 2 / (e^2|x| + 1) above it (no cancellation there). NaN stays
    NaN; beyond 9 the result rounds to +-1. */
inline float tanh (float x) noexcept
{
    if constexpr (exactMaths)
        return std::tanh (x);
    constexpr float log2eFloat = 1.44269504f;

    const float z = std::fabs (x);
    if (z < tanhSeriesLimit)
    {
        const float s = x * x;
        return ((((tanhSeries[0] * s + tanhSeries[1]) * s + tanhSeries[2]) * s + tanhSeries[3]) * s + tanhSeries[4]) * s * x + x;
    }
    if (! (z <= 9.0f))
        return std::copysign (z > 9.0f ? 1.0f : z, x);
    return std::copysign (1.0f - 2.0f / (exp2Of (2.0f * log2eFloat * z) + 1.0f), x);
}

/** tanh in double precision from e^2|x| - 1 = m: tanh |x| = m / (m + 2), with a relative error
    of a few units in the last place against the library's tanh at every size of x. Beyond 20
    the result rounds to +-1; NaN stays NaN. */
inline double tanh (double x) noexcept
{
    if constexpr (exactMaths)
        return std::tanh (x);
    const double z = std::fabs (x);
    if (! (z <= 20.0))
        return std::copysign (z > 20.0 ? 1.0 : z, x);
    const double m = expm1Positive (2.0 * z);
    return std::copysign (m / (m + 2.0), x);
}

/** tanh (double) on both lanes, the same bits for finite lanes (the same operations in the
    same order); an infinite lane gives +-1, and a NaN lane a value of no meaning: callers mask
    such lanes. Out of line, so its constants stay memory operands. */
Double2 tanhByExponential (Double2 x) noexcept;

namespace tanhdetail
{
    /** The lanes of `nearZero` whose x lies within [-1, 1], and tanhByExponential of x in the
        others. Out of line, so that the common case, every lane near zero, keeps nothing across
        a call; in registers of the SSE type, which the compiler keeps off the common path. */
    __m128d beyondOne (__m128d x, __m128d nearZero) noexcept;
} // namespace tanhdetail

/** tanh for |x| <= 1 from the eighth convergent of Lambert's continued fraction
    tanh x = x / (1 + x^2 / (3 + x^2 / (5 + ...))): relative error below 3e-17 there, so the
    result is within a few units in the last place of the library's tanh. Used beyond 1 it loses
    accuracy quickly; callers switch to the exponential form there. */
inline Double2 tanhNearZero (Double2 x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::tanh (a); });
    const Double2 s = x * x;
    const auto c = [] (double value) { return Double2 (value); };
    const Double2 numerator = x * ((((s + c (990.0)) * s + c (135135.0)) * s + c (4729725.0)) * s + c (34459425.0));
    const Double2 denominator = (((c (45.0) * s + c (13860.0)) * s + c (945945.0)) * s + c (16216200.0)) * s + c (34459425.0);
    return numerator / denominator;
}

/** tanh of each lane in double precision, within a few units in the last place of the
    library's tanh: the continued fraction up to magnitude 1, the exponential form above. Its
    bits differ from tanh (double) below 1. Ordinary levels stay below 1, where this costs a
    third of the exponential form. Lanes must not be NaN. */
inline Double2 tanh (Double2 x) noexcept
{
    if constexpr (exactMaths)
        return eachLane (x, [] (double a) { return std::tanh (a); });
    const __m128d near = _mm_cmple_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), x.v), _mm_set1_pd (1.0));
    const Double2 fraction = tanhNearZero (x);
    if (_mm_movemask_pd (near) == 3)
        return fraction;
    return Double2 (tanhdetail::beyondOne (x.v, fraction.v));
}

/** Below this magnitude tanhViaDouble takes tanh from its series (terms to x^7, the next below
    1e-16 of x there); above it e^(2x) - 1 loses at most a few parts in 1e14 to cancellation. */
inline constexpr double tanhViaDoubleSeriesLimit = 1.0 / 64.0;

/** tanh of a float, evaluated in double: (e - 1) / (e + 1) with e = e^(2x) from exp2Of, or its
    series for small arguments; correctly rounded to float almost always (the double result is
    within a few parts in 1e14 of the library's tanh), at a third of the library's cost. Beyond
    |x| = 9 the float result is exactly +-1, which also covers infinite arguments. */
inline float tanhViaDouble (float x) noexcept
{
    if constexpr (exactMaths)
        return static_cast<float> (std::tanh (static_cast<double> (x)));
    constexpr float saturation = 9.0f;
    constexpr double twoLog2e = 2.8853900817779268; // 2 / ln 2: e^(2x) = 2^(x 2 / ln 2)
    const float magnitude = std::fabs (x);
    if (! (magnitude < saturation))
        return x > 0.0f ? 1.0f : -1.0f;

    const auto d = static_cast<double> (x);
    if (magnitude < tanhViaDoubleSeriesLimit)
    {
        const double d2 = d * d;
        return static_cast<float> (d + d * d2 * (-1.0 / 3.0 + d2 * (2.0 / 15.0 + d2 * (-17.0 / 315.0))));
    }
    const double e = exp2Of (d * twoLog2e);
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

//==============================================================================
// Decibels

/** 20 log10 (2): decibels per doubling of a level. */
inline constexpr float decibelsPerOctave = 6.0205999132796239f;

/** Decibels to a linear gain, 10^(0.05 dB), in single precision; evaluated as
    2^(dB log2 (10) / 20), exactly 1 at 0 dB. Its relative error against the exact value is
    below 2.4e-7 + 1.5e-8 |dB| (the argument's rounding to float dominates at large |dB|), as
    the library's powf of the same float argument. */
inline float decibelsToGain (float dB) noexcept
{
    if constexpr (exactMaths)
        return std::pow (10.0f, 0.05f * dB);
    constexpr float octavesPerDecibel = 0.16609640474436813f; // log2 (10) / 20
    return exp2Of (octavesPerDecibel * dB);
}

/** decibelsToGain on four lanes, each with the bits of the scalar form. */
inline Float4 decibelsToGain (Float4 dB) noexcept
{
    if constexpr (exactMaths)
        return eachLane (dB, [] (float a) { return std::pow (10.0f, 0.05f * a); });
    constexpr float octavesPerDecibel = 0.16609640474436813f; // log2 (10) / 20
    return exp2Of (Float4 (octavesPerDecibel) * dB);
}

/** 10^(0.05 dB) through the library's pow in single precision, for coefficients computed when
    a parameter changes; within the same bound as decibelsToGain, with other bits. */
inline float decibelsToGainByPow (float dB) noexcept
{
    return std::pow (10.0f, 0.05f * dB);
}

/** A positive normal gain in dB, 20 log10 (gain), evaluated as 20 log10 (2) x log2 (gain):
    within 1e-4 dB of the library's value. */
inline float gainToDecibels (float gain) noexcept
{
    if constexpr (exactMaths)
        return 20.0f * std::log10 (gain);
    return decibelsPerOctave * log2Of (gain);
}

/** gainToDecibels on four lanes, each with the bits of the scalar form. */
inline Float4 gainToDecibels (Float4 gain) noexcept
{
    if constexpr (exactMaths)
        return eachLane (gain, [] (float a) { return 20.0f * std::log10 (a); });
    return Float4 (decibelsPerOctave) * log2Of (gain);
}

} // namespace kivsuite::dsp

// The waveshapers' tanh, atan, e^x and sine fold over one, four or eight float lanes.
#include "ShaperMaths.h"
