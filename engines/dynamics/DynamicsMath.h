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
    // 2 / ((2k + 1) ln 2) for k = 0..3
    const float series = t * (2.88539008f + t2 * (0.961796694f + t2 * (0.577078017f + t2 * 0.412198583f)));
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
/** tanh on both lanes, the same bits as the scalar tanh for finite lanes (the same
    operations in the same order); an infinite lane gives +-1, and a NaN lane a value of no
    meaning: callers mask such lanes. Out of line, so its constants stay memory operands. */
__m128d tanhPair (__m128d x) noexcept;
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

} // namespace kivsuite::dynamicsmath
