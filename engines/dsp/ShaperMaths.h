#pragma once

#include "FastMaths.h"
#include "Lanes.h"

#include <cstdint>
#include <type_traits>

/** The transcendental functions of the waveshapers (tanh, atan, exp and the sine fold), written
    once as templates over a lane type: a float, or four or eight floats (four lanes are SSE2,
    eight lanes are meant only for code built for AVX2). The oversampled shaper evaluates two
    channels' steps at once; the scalar form serves the constants that must match the per-sample
    shapes exactly (a shape's value at silence). Every function is forced inline, so that code
    built for AVX2 gets its own copy.

    Both forms run the same IEEE single-precision operations in the same order, so they give the
    same bits on every platform; they do not depend on the C library's maths, whose last bits
    differ between systems. Accuracy against the exact functions is within 3 ulp. Their tanh
    differs in its bits from the shared float tanh (the exponential here is a polynomial of its
    own), with the same coefficients near zero. */
namespace kivsuite::dsp::shaper
{

using dsp::Float4;
using dsp::Float8;
using Bits4 = dsp::Float4::Bits;

using dsp::absolute;
using dsp::BitsOf;
using dsp::fromBits;
using dsp::maximum;
using dsp::minimum;
using dsp::select;
using dsp::toBits;

//==============================================================================
/** The constants of the maths below, each in all four lanes. They live in one table defined in
    ShaperMaths.cpp, out of the compiler's sight: given their values, it would rebuild each vector
    from a float at every use (a load and a shuffle) instead of reading it whole. */
struct ShapeConstants
{
    Bits4 exponentBias;
    Float4 zero, one, two, minusOne;
    Float4 roundingShifter;                    // 1.5 * 2^23
    Float4 expLowest, expHighest;              // where e^y stays a normal float
    Float4 log2e, ln2High, ln2Low;             // ln 2 split so that k * ln2High is exact
    Float4 exp5, exp4, exp3, exp2, exp1, exp0; // e^r - 1 - r over r^2, minimax on |r| <= ln 2 / 2
    Float4 tanhLimit;                          // below it tanh uses its own polynomial
    Float4 tanh4, tanh3, tanh2, tanh1, tanh0;  // (tanh x - x) / x^3 in x^2, minimax on |x| < 0.625
    Float4 tanThreeEighthsPi, tanEighthPi, halfPi, quarterPi;
    Float4 atan3, atan2, atan1, atan0;                          // (atan x - x) / x^3 in x^2 on |x| <= tan(pi / 8)
    Float4 foldHalfPi, foldTwoOverPi, inversePi, piHigh, piLow; // pi split so that n * piHigh is exact
};

extern const ShapeConstants shapeConstants;

/** A four-lane value as a lane type: the vector itself, twice over, or its first lane. */
template <typename T>
KIV_DSP_INLINE T lane (const Float4& constant) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return constant[0];
    else if constexpr (std::is_same_v<T, Float8>)
        return Float8 (__builtin_shufflevector (constant.v, constant.v, 0, 1, 2, 3, 0, 1, 2, 3));
    else
        return constant;
}

template <typename T>
KIV_DSP_INLINE BitsOf<T> lane (const Bits4& constant) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return constant[0];
    else if constexpr (std::is_same_v<T, Float8>)
        return __builtin_shufflevector (constant, constant, 0, 1, 2, 3, 0, 1, 2, 3);
    else
        return constant;
}

/** x rounded to the nearest integer (ties to even) for |x| < 2^22, also returned as an integer
    modulo 2^32: adding 1.5 * 2^23 pushes the fraction out of the mantissa, and the integer is
    then the difference of the bit patterns. */
template <typename T>
KIV_DSP_INLINE T roundToInteger (T x, BitsOf<T>& integer) noexcept
{
    const T shifter = lane<T> (shapeConstants.roundingShifter);
    const T shifted = x + shifter;
    integer = toBits (shifted) - toBits (shifter);
    return shifted - shifter;
}

//==============================================================================
/** e^y. Arguments are limited to [-87, 88], where the result stays a normal float. */
template <typename T>
KIV_DSP_INLINE T exponential (T y) noexcept
{
    const auto& k = shapeConstants;
    y = minimum (maximum (y, lane<T> (k.expLowest)), lane<T> (k.expHighest));
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (y, [] (float a) { return std::exp (a); });

    // y = n ln 2 + r with |r| <= ln 2 / 2; e^r from a polynomial, 2^n from the exponent bits. The
    // polynomial is evaluated in pairs of terms (Estrin) to shorten its dependency chain.
    BitsOf<T> n;
    const T nf = roundToInteger (y * lane<T> (k.log2e), n);
    const T r = (y - nf * lane<T> (k.ln2High)) - nf * lane<T> (k.ln2Low);
    const T r2 = r * r;

    const T high = lane<T> (k.exp5) * r + lane<T> (k.exp4);
    const T middle = lane<T> (k.exp3) * r + lane<T> (k.exp2);
    const T low = lane<T> (k.exp1) * r + lane<T> (k.exp0);
    const T p = ((high * r2 + middle) * r2 + low) * r2 + r + lane<T> (k.one);

    return p * fromBits<T> ((n + lane<T> (k.exponentBias)) << 23);
}

/** tanh x: an odd polynomial near 0, 1 - 2 / (e^2|x| + 1) beyond; exactly +-1 where tanh rounds
    to it. */
template <typename T>
KIV_DSP_INLINE T hyperbolicTangent (T x) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (x, [] (float a) { return std::tanh (a); });
    const auto& k = shapeConstants;
    const T a = absolute (x);
    const T z = x * x;
    T near = lane<T> (k.tanh4);
    near = near * z + lane<T> (k.tanh3);
    near = near * z + lane<T> (k.tanh2);
    near = near * z + lane<T> (k.tanh1);
    near = near * z + lane<T> (k.tanh0);
    near = near * z * x + x;

    const T one = lane<T> (k.one);
    const T far = one - lane<T> (k.two) / (exponential (a + a) + one);

    return select (a < lane<T> (k.tanhLimit), near, select (x < lane<T> (k.zero), -far, far));
}

/** atan x: reduced to |x| <= tan(pi / 8) around 0, pi / 4 or pi / 2, then an odd polynomial. */
template <typename T>
KIV_DSP_INLINE T arcTangent (T x) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (x, [] (float a) { return std::atan (a); });
    const auto& k = shapeConstants;
    const T one = lane<T> (k.one);
    const T a = absolute (x);
    const auto beyond = a > lane<T> (k.tanThreeEighthsPi);
    const auto middle = a > lane<T> (k.tanEighthPi);
    const T reduced = select (beyond, lane<T> (k.minusOne) / a, select (middle, (a - one) / (a + one), a));
    const T base = select (beyond, lane<T> (k.halfPi), select (middle, lane<T> (k.quarterPi), lane<T> (k.zero)));

    const T z = reduced * reduced;
    T p = lane<T> (k.atan3);
    p = p * z + lane<T> (k.atan2);
    p = p * z + lane<T> (k.atan1);
    p = p * z + lane<T> (k.atan0);
    const T result = base + (p * z * reduced + reduced);

    return select (x < lane<T> (k.zero), -result, result);
}

/** (2 / pi) asin(sin(pi / 2 v)), with pi / 2 and 2 / pi as the floats 1.5707964 and
    0.63661975: a triangle wave through (0, 0) and (1, 1) with period 4. sin(u) = (-1)^n sin(w)
    with w = u - n pi in [-pi / 2, pi / 2], so asin(sin(u)) = (-1)^n w. Inputs so large that the
    reduction loses its integer (|v| beyond 2^22) still give a value in [-1, 1]. */
template <typename T>
KIV_DSP_INLINE T triangleFold (T v) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (v, [] (float a) { return 0.63661975f * std::asin (std::sin (1.5707964f * a)); });
    const auto& k = shapeConstants;
    const T halfPi = lane<T> (k.foldHalfPi);

    const T u = halfPi * v;
    BitsOf<T> n;
    const T nf = roundToInteger (u * lane<T> (k.inversePi), n);
    T w = (u - nf * lane<T> (k.piHigh)) - nf * lane<T> (k.piLow);
    w = minimum (maximum (w, -halfPi), halfPi);
    w = fromBits<T> (toBits (w) ^ (n << 31));
    return lane<T> (k.foldTwoOverPi) * w;
}

} // namespace kivsuite::dsp::shaper
