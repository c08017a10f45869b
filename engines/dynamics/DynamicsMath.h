#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #include <xmmintrin.h>
 #define KIV_DYNAMICS_SSE2 1
#endif

// Whether hot loops may also be built for AVX2 and chosen at run time: with GCC on x86 outside
// Windows, as the colour engine's wide shaper. The wide build runs the same operations in the
// three-operand encoding (no fused multiply-add), so both builds give the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && ! defined(_WIN32) && ! defined(__clang__) && KIV_DYNAMICS_SSE2
 #define KIV_DYNAMICS_WIDE 1
#else
 #define KIV_DYNAMICS_WIDE 0
#endif

#if defined(__GNUC__)
 #define KIV_DYNAMICS_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define KIV_DYNAMICS_ALWAYS_INLINE inline
#endif

/** The transcendental functions the dynamics engine evaluates every frame (levels, gains, soft
    curves), inline and at a fraction of the library's cost, each within a few units in the last
    place of its precision. Range reduction to a power of two and a short series; the limits of
    each function are given with it. */
namespace kivsuite::dynamicsmath
{

inline float bitsToFloat (std::uint32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

inline std::uint32_t floatToBits (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline double bitsToDouble (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

/** 2 / ((2k + 1) ln 2) for k = 0..3: log2 (m) = t (c0 + t^2 (c1 + t^2 (c2 + t^2 c3))). */
inline constexpr float log2Series[4] { 2.88539008f, 0.961796694f, 0.577078017f, 0.412198583f };

/** log2 (x) for positive normal floats (callers floor their input well above the denormals).
    x = m 2^e with m in [0.707, 1.414); log2 (m) = 2 / ln 2 atanh (t), t = (m - 1) / (m + 1),
    |t| <= 0.172, from the odd series to t^7 (truncation below 5e-8). */
inline float log2 (float x) noexcept
{
    constexpr std::uint32_t mantissaMask = 0x007fffffu;
    constexpr std::uint32_t exponentOfOne = 0x3f800000u;
    constexpr float sqrtTwo = 1.41421356f;

    const std::uint32_t bits = floatToBits (x);
    int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 127;
    float m = bitsToFloat ((bits & mantissaMask) | exponentOfOne);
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

/** 2^x in single precision. x = n + f with n the nearest integer and |f| <= 0.5; 2^f from its
    series to the seventh power (truncation below 5e-9). Below -126 the result is 0 and above
    127 infinity; NaN stays NaN. */
inline float exp2 (float x) noexcept
{
    if (! (x >= -126.0f))
        return x < -126.0f ? 0.0f : x;
    if (x > 127.0f)
        return HUGE_VALF;

#if KIV_DYNAMICS_SSE2
    const int n = _mm_cvtss_si32 (_mm_set_ss (x)); // to nearest, ties to even
#else
    const int n = static_cast<int> (std::nearbyint (x));
#endif
    const float f = x - static_cast<float> (n);
    // (ln 2)^k / k! for k = 1..7
    const float p = 1.0f + f * (0.693147181f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f + f * (0.00133335581f + f * (1.54035304e-4f + f * 1.52527338e-5f))))));
    return p * bitsToFloat (static_cast<std::uint32_t> (n + 127) << 23);
}

/** e^x - 1 in double precision for 0 <= x <= 700. x = n ln 2 + r with |r| <= 0.347 (ln 2 in
    two parts, so r is exact); e^r - 1 = r q (r) from the series to r^12 (truncation below 1e-15
    relative). With n = 0 nothing cancels, so small x keep their full precision. */
inline double expm1Positive (double x) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2High = 0.693147180369123816490; // 32 significant bits: n ln2High is exact
    constexpr double ln2Low = 1.90821492927058770002e-10;

    const int n = static_cast<int> (x * log2e + 0.5);
    const double r = (x - n * ln2High) - n * ln2Low;
    // 1 / (k + 1)! for k = 0..11: e^r - 1 = r (1 + r / 2 + r^2 / 6 + ...)
    const double q = 1.0 + r * (0.5 + r * (1.6666666666666666e-1 + r * (4.1666666666666664e-2 + r * (8.3333333333333332e-3 + r * (1.3888888888888889e-3 + r * (1.9841269841269841e-4 + r * (2.4801587301587302e-5 + r * (2.7557319223985893e-6 + r * (2.7557319223985888e-7 + r * (2.5052108385441720e-8 + r * 2.0876756987868099e-9))))))))));
    const double rq = r * q;
    if (n == 0)
        return rq;
    return bitsToDouble (static_cast<std::uint64_t> (n + 1023) << 52) * (1.0 + rq) - 1.0;
}

#if KIV_DYNAMICS_SSE2
/** log2 of four positive normal floats: the operations of log2 (float) lane by lane, so every
    lane has the bits the scalar function gives. */
inline __m128 log2Quad (__m128 x) noexcept
{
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
    return _mm_add_ps (_mm_cvtepi32_ps (exponent), series);
}
#endif

#if KIV_DYNAMICS_SSE2
/** tanh on both lanes, the same bits as the scalar tanh for finite lanes (the same
    operations in the same order); an infinite lane gives +-1, and a NaN lane a value of no
    meaning: callers mask such lanes. Out of line, so its constants stay memory operands. */
__m128d tanhPair (__m128d x) noexcept;

/** The lanes of `nearZero` (tanh by the continued fraction) whose x lies within [-1, 1], and
    tanhPair of x in the others. Out of line, so that the common case, every lane near zero,
    keeps nothing across a call. */
__m128d tanhBeyondOne (__m128d x, __m128d nearZero) noexcept;
#endif

/** tanh in single precision to within one unit in the last place: an odd polynomial below
    0.625, 1 - 2 / (e^2|x| + 1) above it (no cancellation there). NaN stays NaN; beyond 9 the
    result rounds to +-1. */
inline float tanh (float x) noexcept
{
    constexpr float log2e = 1.44269504f;

    const float z = std::fabs (x);
    if (z < 0.625f)
    {
        const float s = x * x;
        return ((((-5.70498872745e-3f * s + 2.06390887954e-2f) * s - 5.37397155531e-2f) * s + 1.33314422036e-1f) * s - 3.33332819422e-1f) * s * x + x;
    }
    if (! (z <= 9.0f))
        return std::copysign (z > 9.0f ? 1.0f : z, x);
    return std::copysign (1.0f - 2.0f / (exp2 (2.0f * log2e * z) + 1.0f), x);
}

/** tanh in double precision from e^2|x| - 1 = m: tanh |x| = m / (m + 2), with a relative error
    of a few units in the last place at every size of x. Beyond 20 the result rounds to +-1;
    NaN stays NaN. */
inline double tanh (double x) noexcept
{
    const double z = std::fabs (x);
    if (! (z <= 20.0))
        return std::copysign (z > 20.0 ? 1.0 : z, x);
    const double m = expm1Positive (2.0 * z);
    return std::copysign (m / (m + 2.0), x);
}

//==============================================================================
/** Two doubles that go through the same operations side by side: the left and right channel
    of a stereo section pair, or the mid and side signal. With SSE2 both lanes run in one
    register; otherwise lane by lane. Either way each lane gets exactly the operations written
    (no fused multiply-add), so both forms give the same bits. */
struct DoublePair
{
#if KIV_DYNAMICS_SSE2
    __m128d v;

    static DoublePair of (double lane0, double lane1) noexcept { return { _mm_set_pd (lane1, lane0) }; }
    static DoublePair both (double x) noexcept { return { _mm_set1_pd (x) }; }
    static DoublePair load (const double* lanes) noexcept { return { _mm_loadu_pd (lanes) }; }
    static DoublePair ofFloats (float lane0, float lane1) noexcept { return { _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, lane1, lane0)) }; }
    void store (double* lanes) const noexcept { _mm_storeu_pd (lanes, v); }
    double lane0() const noexcept { return _mm_cvtsd_f64 (v); }
    double lane1() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    /** Both lanes rounded to float. */
    void toFloats (float& lane0, float& lane1) const noexcept
    {
        const __m128 f = _mm_cvtpd_ps (v);
        lane0 = _mm_cvtss_f32 (f);
        lane1 = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 1));
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
#else
    double v[2];

    static DoublePair of (double lane0, double lane1) noexcept { return { { lane0, lane1 } }; }
    static DoublePair both (double x) noexcept { return { { x, x } }; }
    static DoublePair load (const double* lanes) noexcept { return { { lanes[0], lanes[1] } }; }
    static DoublePair ofFloats (float lane0, float lane1) noexcept { return { { lane0, lane1 } }; }
    void store (double* lanes) const noexcept { lanes[0] = v[0]; lanes[1] = v[1]; }
    double lane0() const noexcept { return v[0]; }
    double lane1() const noexcept { return v[1]; }

    void toFloats (float& lane0, float& lane1) const noexcept
    {
        lane0 = static_cast<float> (v[0]);
        lane1 = static_cast<float> (v[1]);
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1] } }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1] } }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1] } }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { { a.v[0] / b.v[0], a.v[1] / b.v[1] } }; }
#endif
};

/** Each lane kept when its magnitude lies in [smallest, largest], else 0: the memory flush of
    two lanes (NaN lanes become 0 too). */
inline DoublePair keepWithin (DoublePair x, double smallest, double largest) noexcept
{
#if KIV_DYNAMICS_SSE2
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), x.v);
    const __m128d keep = _mm_and_pd (_mm_cmpge_pd (magnitude, _mm_set1_pd (smallest)), _mm_cmple_pd (magnitude, _mm_set1_pd (largest)));
    return { _mm_and_pd (keep, x.v) };
#else
    DoublePair result = x;
    for (double& lane : result.v)
    {
        const double magnitude = std::fabs (lane);
        lane = magnitude >= smallest && magnitude <= largest ? lane : 0.0;
    }
    return result;
#endif
}

/** tanh for |x| <= 1 from the eighth convergent of Lambert's continued fraction
    tanh x = x / (1 + x^2 / (3 + x^2 / (5 + ...))): relative error below 3e-17 there, so the
    result is within a few units in the last place (the rounding of the evaluation). Used
    beyond 1 it loses accuracy quickly; callers switch to tanh there. */
inline DoublePair tanhNearZero (DoublePair x) noexcept
{
    const DoublePair s = x * x;
    const auto c = [] (double value) { return DoublePair::both (value); };
    const DoublePair numerator = x * ((((s + c (990.0)) * s + c (135135.0)) * s + c (4729725.0)) * s + c (34459425.0));
    const DoublePair denominator = (((c (45.0) * s + c (13860.0)) * s + c (945945.0)) * s + c (16216200.0)) * s + c (34459425.0);
    return numerator / denominator;
}

/** tanh of each lane in double precision, within a few units in the last place: the continued
    fraction up to magnitude 1, the exponential form above (as tanh (double)). Ordinary levels
    stay below 1, where this costs a third of the exponential form. Lanes must not be NaN. */
inline DoublePair tanh (DoublePair x) noexcept
{
#if KIV_DYNAMICS_SSE2
    const __m128d near = _mm_cmple_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), x.v), _mm_set1_pd (1.0));
    const DoublePair fraction = tanhNearZero (x);
    if (_mm_movemask_pd (near) == 3)
        return fraction;
    return { tanhBeyondOne (x.v, fraction.v) };
#else
    const DoublePair fraction = tanhNearZero (x);
    DoublePair result = fraction;
    for (std::size_t lane = 0; lane < 2; ++lane)
        if (! (std::fabs (x.v[lane]) <= 1.0))
            result.v[lane] = tanh (x.v[lane]);
    return result;
#endif
}

//==============================================================================
/** Sine and cosine of each lane. */
struct SinCosPair
{
    DoublePair sine, cosine;
};

namespace sincosdetail
{
    // pi / 2 in two parts: k times the first is exact for the small k used here.
    inline constexpr double halfPiHigh = 1.57079632673412561417;
    inline constexpr double halfPiLow = 6.07710050650619224932e-11;
    inline constexpr double twoOverPi = 0.63661977236758134308;

    // The Taylor series of sin r (to r^15) and cos r (to r^16) for |r| <= pi / 4, where the
    // first omitted terms are below 5e-17: (-1)^k / (2k + 1)! and (-1)^k / (2k)!, highest first.
    inline constexpr double sineTerms[7] { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                           -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 };
    inline constexpr double cosineTerms[8] { 1.0 / 20922789888000.0, -1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0,
                                             1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0, -0.5 };
} // namespace sincosdetail

/** sin x and cos x for 0 <= x <= 2 pi (a phase in radians, or 2 pi f / fs below the Nyquist
    frequency), within a few units in the last place of the library's values: x = k pi / 2 + r
    with |r| <= pi / 4, the series of r, then the quarter k picks and signs them. */
inline void sinCos (double x, double& sine, double& cosine) noexcept
{
    using namespace sincosdetail;
    const int k = static_cast<int> (x * twoOverPi + 0.5);
    const double r = (x - k * halfPiHigh) - k * halfPiLow;
    const double r2 = r * r;
    double ps = sineTerms[0], pc = cosineTerms[0];
    for (int i = 1; i < 7; ++i)
        ps = ps * r2 + sineTerms[i];
    for (int i = 1; i < 8; ++i)
        pc = pc * r2 + cosineTerms[i];
    const double s = r + r * r2 * ps;
    const double c = 1.0 + r2 * pc;

    const int quarter = k & 3;
    const double swappedSine = (quarter & 1) != 0 ? c : s;
    const double swappedCosine = (quarter & 1) != 0 ? s : c;
    sine = quarter >= 2 ? -swappedSine : swappedSine;
    cosine = quarter == 1 || quarter == 2 ? -swappedCosine : swappedCosine;
}

/** sinCos of both lanes, each with the bits of the scalar form. */
inline SinCosPair sinCos (DoublePair x) noexcept
{
#if KIV_DYNAMICS_SSE2
    using namespace sincosdetail;
    const __m128i k = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (x.v, _mm_set1_pd (twoOverPi)), _mm_set1_pd (0.5)));
    const __m128d kd = _mm_cvtepi32_pd (k);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x.v, _mm_mul_pd (kd, _mm_set1_pd (halfPiHigh))), _mm_mul_pd (kd, _mm_set1_pd (halfPiLow)));
    const __m128d r2 = _mm_mul_pd (r, r);
    __m128d ps = _mm_set1_pd (sineTerms[0]), pc = _mm_set1_pd (cosineTerms[0]);
    for (int i = 1; i < 7; ++i)
        ps = _mm_add_pd (_mm_mul_pd (ps, r2), _mm_set1_pd (sineTerms[i]));
    for (int i = 1; i < 8; ++i)
        pc = _mm_add_pd (_mm_mul_pd (pc, r2), _mm_set1_pd (cosineTerms[i]));
    const __m128d s = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, r2), ps));
    const __m128d c = _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (r2, pc));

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
    return { { _mm_xor_pd (swappedSine, _mm_and_pd (upper, sign)) }, { _mm_xor_pd (swappedCosine, _mm_and_pd (middle, sign)) } };
#else
    SinCosPair result;
    sinCos (x.v[0], result.sine.v[0], result.cosine.v[0]);
    sinCos (x.v[1], result.sine.v[1], result.cosine.v[1]);
    return result;
#endif
}

/** e^x of both lanes for 0 <= x <= 700, within a few units in the last place: e^x - 1 from
    expm1Positive's series, plus 1. */
DoublePair expPositive (DoublePair x) noexcept;

} // namespace kivsuite::dynamicsmath
