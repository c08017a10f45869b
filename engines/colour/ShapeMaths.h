#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

/** The transcendental functions of the waveshapers (tanh, atan, exp and the sine fold), written
    once as templates over a lane type: a float, or four floats in one vector (GCC and Clang
    vector extensions, which become SSE2 on x86-64). The oversampled shaper evaluates two
    channels' steps at once; the scalar form serves the constants that must match the
    per-sample shapes exactly (a shape's value at silence).

    Both forms run the same IEEE single-precision operations in the same order, so they give the
    same bits on every platform; they do not depend on the C library's maths, whose last bits
    differ between systems. Accuracy against the exact functions is within 3 ulp. */
namespace kivsuite::shapemaths
{

#if ! defined(__GNUC__)
 #error "The colour engine's shapers need GCC or Clang vector extensions"
#endif

/** Four floats in one vector. The shaper evaluates two channels' oversampled steps in one, and
    the engine keeps its left and right memories in lanes 0 and 1 of one. */
using Float4 = float __attribute__ ((vector_size (16)));
using Bits4 = std::uint32_t __attribute__ ((vector_size (16)));
using Mask4 = std::int32_t __attribute__ ((vector_size (16)));

/** Bit patterns and comparison masks of a lane type. */
template <typename T>
struct LaneTraits;

template <>
struct LaneTraits<float>
{
    using Bits = std::uint32_t;
};

template <>
struct LaneTraits<Float4>
{
    using Bits = Bits4;
};

template <typename T>
using BitsOf = typename LaneTraits<T>::Bits;

//==============================================================================
template <typename T>
inline T splat (float x) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return x;
    else
        return T {} + x;
}

template <typename T>
inline BitsOf<T> toBits (T x) noexcept
{
    BitsOf<T> bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

template <typename T>
inline T fromBits (BitsOf<T> bits) noexcept
{
    T x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

inline float select (bool mask, float a, float b) noexcept { return mask ? a : b; }
inline Float4 select (Mask4 mask, Float4 a, Float4 b) noexcept { return mask ? a : b; }

template <typename T>
inline T absolute (T x) noexcept
{
    return fromBits<T> (toBits (x) & 0x7fffffffu);
}

/** The smaller of a and b; b when a is NaN. */
template <typename T>
inline T minimum (T a, T b) noexcept
{
    return select (a < b, a, b);
}

/** The larger of a and b; b when a is NaN. */
template <typename T>
inline T maximum (T a, T b) noexcept
{
    return select (a > b, a, b);
}

/** x rounded to the nearest integer (ties to even) for |x| < 2^22, also returned as an integer
    modulo 2^32: adding 1.5 * 2^23 pushes the fraction out of the mantissa. */
template <typename T>
inline T roundToInteger (T x, BitsOf<T>& integer) noexcept
{
    constexpr float shifter = 12582912.0f;      // 1.5 * 2^23
    constexpr std::uint32_t shifterBits = 0x4b400000u;

    const T shifted = x + shifter;
    integer = toBits (shifted) - shifterBits;
    return shifted - shifter;
}

//==============================================================================
/** e^y. Arguments are limited to [-87, 88], where the result stays a normal float. */
template <typename T>
inline T exponential (T y) noexcept
{
    constexpr float log2e = 1.44269504088896341f;
    constexpr float ln2High = 0.693359375f;   // ln 2 split so that k * ln2High is exact
    constexpr float ln2Low = -2.12194440e-4f;

    y = minimum (maximum (y, splat<T> (-87.0f)), splat<T> (88.0f));

    // y = k ln 2 + r with |r| <= ln 2 / 2; e^r from a minimax polynomial, 2^k from the exponent
    // bits. The polynomial is evaluated in pairs of terms (Estrin) to shorten its dependency
    // chain.
    BitsOf<T> k;
    const T kf = roundToInteger (y * log2e, k);
    const T r = (y - kf * ln2High) - kf * ln2Low;
    const T r2 = r * r;

    const T high = 1.9875691500e-4f * r + 1.3981999507e-3f;
    const T middle = 8.3334519073e-3f * r + 4.1665795894e-2f;
    const T low = 1.6666665459e-1f * r + 5.0000001201e-1f;
    const T p = ((high * r2 + middle) * r2 + low) * r2 + r + 1.0f;

    return p * fromBits<T> ((k + 127u) << 23);
}

/** tanh x: an odd polynomial near 0, 1 - 2 / (e^2|x| + 1) beyond; exactly +-1 where tanh rounds
    to it. */
template <typename T>
inline T hyperbolicTangent (T x) noexcept
{
    constexpr float polynomialLimit = 0.625f;

    const T a = absolute (x);
    const T z = x * x;
    T near = splat<T> (-5.70498872745e-3f);
    near = near * z + 2.06390887954e-2f;
    near = near * z - 5.37397155531e-2f;
    near = near * z + 1.33314422036e-1f;
    near = near * z - 3.33332819422e-1f;
    near = near * z * x + x;

    const T e = exponential (a + a);
    const T far = 1.0f - 2.0f / (e + 1.0f);

    return select (a < polynomialLimit, near, select (x < 0.0f, -far, far));
}

/** atan x: reduced to |x| <= tan(pi / 8) around 0, pi / 4 or pi / 2, then an odd polynomial. */
template <typename T>
inline T arcTangent (T x) noexcept
{
    constexpr float tanThreeEighthsPi = 2.414213562373095f;
    constexpr float tanEighthPi = 0.4142135623730950f;
    constexpr float halfPi = 1.5707963267948966f;
    constexpr float quarterPi = 0.7853981633974483f;

    const T a = absolute (x);
    const auto beyond = a > tanThreeEighthsPi;
    const auto middle = a > tanEighthPi;
    const T reduced = select (beyond, -1.0f / a, select (middle, (a - 1.0f) / (a + 1.0f), a));
    const T base = select (beyond, splat<T> (halfPi), select (middle, splat<T> (quarterPi), splat<T> (0.0f)));

    const T z = reduced * reduced;
    T p = splat<T> (8.05374449538e-2f);
    p = p * z - 1.38776856032e-1f;
    p = p * z + 1.99777106478e-1f;
    p = p * z - 3.33329491539e-1f;
    const T result = base + (p * z * reduced + reduced);

    return select (x < 0.0f, -result, result);
}

/** (2 / pi) asin(sin(pi / 2 v)), with pi / 2 and 2 / pi as the floats 1.5707964 and
    0.63661975: a triangle wave through (0, 0) and (1, 1) with period 4. sin(u) = (-1)^n sin(w)
    with w = u - n pi in [-pi / 2, pi / 2], so asin(sin(u)) = (-1)^n w. Inputs so large that the
    reduction loses its integer (|v| beyond 2^22) still give a value in [-1, 1]. */
template <typename T>
inline T triangleFold (T v) noexcept
{
    constexpr float halfPi = 1.5707964f;
    constexpr float twoOverPi = 0.63661975f;
    constexpr float inversePi = 0.318309886f;
    constexpr float piHigh = 3.140625f; // pi split so that n * piHigh is exact
    constexpr float piLow = 9.67653589793e-4f;

    const T u = halfPi * v;
    BitsOf<T> n;
    const T nf = roundToInteger (u * inversePi, n);
    T w = (u - nf * piHigh) - nf * piLow;
    w = minimum (maximum (w, splat<T> (-halfPi)), splat<T> (halfPi));
    w = fromBits<T> (toBits (w) ^ (n << 31));
    return twoOverPi * w;
}

} // namespace kivsuite::shapemaths
