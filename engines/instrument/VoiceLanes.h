#pragma once

#include "../dsp/FastMaths.h"
#include "../dsp/Flush.h"
#include "../dsp/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/** The synthesis steps that voices run side by side, four voices to a value: each lane gives
    exactly the bits of the scalar step it stands for (the same operations in the same order),
    so a voice sounds the same whichever lane it runs in. Built for AVX2 where the engine runs
    its wide build, as two SSE registers elsewhere. */
namespace kivsuite::voicelanes
{

using Voices = dsp::Double4;
inline constexpr int lanes = Voices::lanes;

/** dsp::sinCyclesBranchless lane by lane: std::min (a, b) is `b < a ? b : a`, which is
    dsp::minimum (b, a), and std::max (a, b) is dsp::maximum (b, a). */
template <typename Real>
KIV_DSP_INLINE Real sinCycles (Real cycles) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (cycles, [] (double c) { return dsp::sinCyclesBranchless (c); });
    const Real shift (dsp::roundingShift);
    const Real r = cycles - ((cycles + shift) - shift);
    const Real upper = dsp::minimum (Real (0.5) - r, r);
    const Real folded = dsp::maximum (Real (-0.5) - upper, upper);

    const Real x = Real (dsp::twoPi) * folded;
    const Real y = x * x;
    const Real y2 = y * y;
    const Real y4 = y2 * y2;
    const Real p01 = Real (-0.1666666666666665) + y * Real (0.008333333333325933);
    const Real p23 = Real (-0.00019841269836469024) + y * Real (2.7557318055685783e-06);
    const Real p45 = Real (-2.505197292154555e-08) + y * Real (1.6050972244135636e-10);
    const Real p6 (-7.40805488954261e-13);
    const Real p = (p01 + y2 * p23) + y4 * (p45 + y2 * p6);
    return x + x * y * p;
}

/** dsp::expByTable lane by lane, the table read lane by lane. The whole number k comes from the
    bits of the shifted sum that rounds it (its mantissa holds 2^51 + k), since SSE and AVX2 have
    no conversion of doubles to 64-bit integers. */
template <typename Real>
KIV_DSP_INLINE Real expOf (Real x) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (x, [] (double a) { return dsp::expByTable (a); });
    constexpr double stepsPerNat = 46.16624130844683;
    constexpr double natsPerStepHigh = 0.021660849392446835;
    constexpr double natsPerStepLow = 5.145609244655338e-14;

    const Real shifted = x * Real (stepsPerNat) + Real (dsp::roundingShift);
    const Real k = shifted - Real (dsp::roundingShift);
    const Real r = (x - k * Real (natsPerStepHigh)) - k * Real (natsPerStepLow);
    const Real series = Real (1.0) + r * (Real (1.0) + r * (Real (1.0 / 2.0) + r * (Real (1.0 / 6.0) + r * (Real (1.0 / 24.0) + r * (Real (1.0 / 120.0) + r * Real (1.0 / 720.0))))));

    using Bits = typename Real::Bits;
    constexpr std::uint64_t mantissaBits = (std::uint64_t { 1 } << 52) - 1;
    const Bits whole = (dsp::toBits (shifted) & mantissaBits) - (std::uint64_t { 1 } << 51);
    const Bits step = whole & std::uint64_t { 31 };
    const Bits octaveBits = ((whole - step) << 47) + (std::uint64_t { 1023 } << 52);
    double steps[Real::lanes];
    for (int j = 0; j < Real::lanes; ++j)
        steps[j] = dsp::expTableSteps[step[j] & 31u];
    const Real table = Real::load (steps);
    const Real value = series * table * dsp::fromBits<Real> (octaveBits);

    // The ends as the scalar step has them: 0 below -708, x itself at -708 and for NaN, and
    // infinity above 709.
    const Real result = dsp::select (x > Real (-708.0), value, dsp::select (x < Real (-708.0), Real (0.0), x));
    return dsp::select (x > Real (709.0), Real (std::numeric_limits<double>::infinity()), result);
}

/** dsp::exp2ByTable lane by lane. */
template <typename Real>
KIV_DSP_INLINE Real exp2Of (Real x) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (x, [] (double a) { return dsp::exp2ByTable (a); });
    return expOf (x * Real (dsp::ln2));
}

/** dsp::tanhByTable lane by lane. */
template <typename Real>
KIV_DSP_INLINE Real tanhOf (Real x) noexcept
{
    if constexpr (dsp::exactMaths)
        return dsp::eachLane (x, [] (double a) { return dsp::tanhByTable (a); });
    const Real magnitude = Real (1.0) - Real (2.0) / (expOf (Real (2.0) * dsp::absolute (x)) + Real (1.0));
    return dsp::select (x < Real (0.0), -magnitude, magnitude);
}

/** A lane mask stored as 64-bit words, all ones where it holds. */
template <typename Real = Voices>
KIV_DSP_INLINE typename Real::Mask maskAt (const std::uint64_t* words) noexcept
{
    typename Real::Mask mask;
    std::memcpy (&mask, words, sizeof mask);
    return mask;
}

/** synthblocks::advancePhase lane by lane, for phases in [0, 1) and increments below one
    cycle (every oscillator increment of the lane models is at most 0.45): taking away 1 once is
    then all that advancePhase does. */
template <typename Real>
KIV_DSP_INLINE void advancePhases (Real& phase, Real increment) noexcept
{
    phase += increment;
    phase = dsp::select (phase >= Real (1.0), phase - Real (1.0), phase);
}

/** Each lane rounded to float and back, as a float memory stores it. */
template <typename Real>
KIV_DSP_INLINE Real roundedToFloat (Real x) noexcept
{
    typedef float Floats __attribute__ ((vector_size (sizeof (typename Real::Vector) / 2)));
    return Real (__builtin_convertvector(__builtin_convertvector(x.v, Floats), typename Real::Vector));
}

/** synthblocks::lowPassStep lane by lane: the two float memories (held as doubles) at first
    and second, g per lane, k shared; the input at samples, replaced by the low-pass output. */
template <typename Voices = voicelanes::Voices>
KIV_DSP_INLINE void lowPassSteps (double* first, double* second, Voices g, double k, double* samples) noexcept
{
    constexpr double flushLevel = dsp::instrumentFlushLevel;
    const Voices x = Voices::loadAligned (samples);
    const Voices s1 = Voices::loadAligned (first);
    const Voices s2 = Voices::loadAligned (second);
    const Voices bp = (g * (x - s2) + s1) / (Voices (1.0) + g * (g + Voices (k)));
    const Voices lp = s2 + g * bp;
    dsp::flushed (roundedToFloat (Voices (2.0) * bp - s1), flushLevel).store (first);
    dsp::flushed (roundedToFloat (Voices (2.0) * lp - s2), flushLevel).store (second);
    lp.store (samples);
}

} // namespace kivsuite::voicelanes
