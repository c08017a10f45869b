#pragma once

#include "../dsp/DelayLine.h"
#include "../dsp/Noise.h"
#include "../dsp/OnePole.h"
#include "../dsp/RotationOscillator.h"
#include "LanePairs.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/** Small building blocks shared by every module of the time engine. */
namespace kivsuite::timeblocks
{

/** Memories below this magnitude are stored as exactly 0 so they never decay into denormals. */
inline constexpr float denormalFlushLevel = 1.0e-25f;

inline constexpr double twoPi = 6.283185307179586476925286766559;

/** The value to store in a recursive memory: x itself, or exactly 0 when its magnitude is below
    the flush level or it is not finite. An infinity or NaN left in a memory would poison every
    later frame; stored as 0, the module sounds again on the next finite input. Finite values
    at or above the level pass unchanged. */
inline float flushDenormal (float x) noexcept
{
    const float magnitude = std::fabs (x);
    // Both comparisons are false for NaN.
    return magnitude >= denormalFlushLevel && magnitude <= std::numeric_limits<float>::max() ? x : 0.0f;
}

using dsp::onePoleCoefficient;
using dsp::onePoleFollow;
using dsp::onePoleGain;

/** s += (x - s) * (1 - k), with (1 - k) rounded to float and the update done in float. */
inline float onePoleStep (float memory, float x, double k) noexcept
{
    return onePoleFollow (memory, x, static_cast<float> (1.0 - k));
}

inline double millisecondsToSamples (double ms, double sampleRate) noexcept
{
    return ms * 0.001 * sampleRate;
}

/** Wraps a phase in cycles to [0, 1): phase - floor (phase). A phase that one step moved
    out of [0, 1) is brought back by one cycle, which gives exactly the same value without the
    library call. */
inline double wrapPhase (double phase) noexcept
{
    if (phase >= 0.0 && phase < 1.0)
        return phase;
    if (phase >= 1.0 && phase < 2.0)
        return phase - 1.0;
    if (phase >= -1.0 && phase < 0.0)
        return phase + 1.0;
    return phase - std::floor (phase);
}

/** wrapPhase for a phase known not to be negative (one advanced by a rate that never is):
    the same value, one comparison sooner. */
inline double wrapRisingPhase (double phase) noexcept
{
    if (phase < 1.0)
        return phase;
    if (phase < 2.0)
        return phase - 1.0;
    return phase - std::floor (phase);
}

/** Advances a phase in cycles and wraps it to [0, 1). */
inline double advancePhase (double phase, double rateHz, double sampleRate) noexcept
{
    return wrapPhase (phase + rateHz / sampleRate);
}

/** Sine and cosine of an angle. */
struct Quadrature
{
    double sin = 0.0;
    double cos = 1.0;
};

/** A phase in cycles split into whole quarter turns (0 to 3) and the rest as an angle in
    [-pi/4, pi/4]. The library's sine and cosine take a short fast path for such angles and a
    long range reduction for a whole circle; the split itself is exact (the subtractions are
    of nearby values), so what is lost is only the rounding of the smaller angle. */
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

/** A polynomial's coefficients, highest power first, each stored twice so that a pair of lanes
    loads one whole from memory. A subtracted term is stored negated: a - b and a + (-b) are the
    same IEEE operation. */
template <int count>
struct PolynomialCoefficients
{
    alignas (16) double pairs[count][2];
};

template <typename Real>
inline Real coefficientOf (const double* two) noexcept
{
    return Real::loadAligned (two);
}

template <>
inline double coefficientOf<double> (const double* two) noexcept
{
    return two[0];
}

/** c0 x^(n-1) + ... + c(n-1), by Horner's scheme. */
template <typename Real, int count>
inline Real hornerOf (const PolynomialCoefficients<count>& c, Real x) noexcept
{
    Real p = coefficientOf<Real> (c.pairs[0]);
    for (int i = 1; i < count; ++i)
        p = p * x + coefficientOf<Real> (c.pairs[i]);
    return p;
}

extern const PolynomialCoefficients<7> sineSeries;

extern const PolynomialCoefficients<8> cosineSeries;

/** Sine and cosine of an angle within [-pi/4, pi/4], from their Taylor series to x^15 and
    x^16: the first omitted terms are below 5e-17 there, so both agree with the library's
    values to a few units in the last place, at a fraction of the library's cost (its sine
    pays for range reduction and rounding-mode guards the folded angle does not need). */
template <typename Real>
inline Real sinOfSmallAngle (Real x) noexcept
{
    const Real x2 = x * x;
    return x + x * x2 * hornerOf (sineSeries, x2);
}

template <typename Real>
inline Real cosOfSmallAngle (Real x) noexcept
{
    const Real x2 = x * x;
    return 1.0 + x2 * hornerOf (cosineSeries, x2);
}

extern const PolynomialCoefficients<5> tangentNumerator;
extern const PolynomialCoefficients<5> tangentDenominator;

/** tan x for x within [-pi/4, pi/4], from the ninth convergent of Lambert's continued fraction,
    x P(x^2) / Q(x^2) with both polynomials of degree 4: its error there is below 1e-18, so the
    result is within a few units in the last place of the library's tan, for one division. */
template <typename Real>
inline Real tanOfSmallAngle (Real x) noexcept
{
    const Real x2 = x * x;
    return x * hornerOf (tangentNumerator, x2) / hornerOf (tangentDenominator, x2);
}

/** sin (2 pi phase), phase in cycles (any finite value). */
inline double sinCycles (double phase) noexcept
{
    const auto folded = foldPhase (phase);
    switch (folded.quarter)
    {
        case 0: return sinOfSmallAngle (folded.angle);
        case 1: return cosOfSmallAngle (folded.angle);
        case 2: return -sinOfSmallAngle (folded.angle);
        default: return -cosOfSmallAngle (folded.angle);
    }
}

/** cos (2 pi phase), phase in cycles (any finite value). */
inline double cosCycles (double phase) noexcept
{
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

/** Sines and cosines of two phases side by side, each lane exactly as quadratureOf gives it.
    The phases must lie within +-2^31 cycles (the vector's whole-cycle split is 32 bits wide). */
struct QuadraturePair
{
    DoublePair sin;
    DoublePair cos;
};

inline QuadraturePair quadratureOf (DoublePair phase) noexcept
{
#if KIV_TIME_LANE_PAIRS_SSE2
    // foldPhase on both lanes: whole cycles off, the nearest quarter turn off, the rest an angle.
    const DoublePair fraction = phase - DoublePair (_mm_cvtepi32_pd (_mm_cvttpd_epi32 (phase.v)));
    const DoublePair quarters = fraction * 4.0;
    const auto negative = _mm_cmplt_pd (quarters.v, _mm_setzero_pd());
    const auto quarter = _mm_cvttpd_epi32 (_mm_add_pd (quarters.v, lanesSelect (negative, -0.5, 0.5).v));
    const DoublePair rest = fraction - DoublePair (0.25) * DoublePair (_mm_cvtepi32_pd (quarter));
    const DoublePair angle = twoPi * rest;

    const DoublePair s = sinOfSmallAngle (angle);
    const DoublePair c = cosOfSmallAngle (angle);

    // Quarters 1 and 3 swap sine and cosine; the sine is negative in quarters 2 and 3, the
    // cosine in quarters 1 and 2 (bit 0 differs from bit 1).
    const auto wide = _mm_shuffle_epi32 (quarter, _MM_SHUFFLE (1, 1, 0, 0)); // one quarter per 64-bit lane
    const auto one = _mm_set1_epi32 (1);
    const auto swap = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (wide, one), one));
    const auto sinNegative = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_srli_epi32 (wide, 1), one), one));
    const auto cosNegative = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_xor_si128 (wide, _mm_srli_epi32 (wide, 1)), one), one));
    const auto signBit = _mm_set1_pd (-0.0);
    const auto sines = _mm_xor_pd (lanesSelect (swap, c, s).v, _mm_and_pd (sinNegative, signBit));
    const auto cosines = _mm_xor_pd (lanesSelect (swap, s, c).v, _mm_and_pd (cosNegative, signBit));
    return { DoublePair (sines), DoublePair (cosines) };
#else
    const auto a = quadratureOf (phase.first());
    const auto b = quadratureOf (phase.second());
    return { { a.sin, b.sin }, { a.cos, b.cos } };
#endif
}

/** 2^f for f within [-1/2, 1/2], from a polynomial of degree 11 within 4e-18 of it: within
    one unit in the last place of the library's exp2. */
extern const PolynomialCoefficients<12> exp2Series;

template <typename Real>
inline Real exp2OfSmall (Real f) noexcept
{
    return hornerOf (exp2Series, f);
}

/** Adding 1.5 x 2^52 rounds a double of magnitude below 2^51 to the nearest integer, which
    then sits in the low bits of the sum's mantissa. */
inline constexpr double roundingShift = 6755399441055744.0;

/** The double whose biased exponent field holds the low 12 bits of the integer in `shifted`
    (x + roundingShift) plus 1023: 2^n for n within [-1022, 1023]. */
inline constexpr std::uint64_t exponentBias = std::uint64_t { 1023 } << 52;

/** 2^x for x within [-1000, 1000], as 2^n 2^f with n the nearest integer and f = x - n:
    within two units in the last place of the library's exp2, at a third of its cost. */
inline double exp2Of (double x) noexcept
{
    const double shifted = x + roundingShift;
    const double whole = shifted - roundingShift;
    std::uint64_t bits = 0;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits << 52) + exponentBias;
    double scale = 0.0;
    std::memcpy (&scale, &bits, sizeof scale);
    return exp2OfSmall (x - whole) * scale;
}

/** exp2Of on both lanes. */
inline DoublePair exp2Of (DoublePair x) noexcept
{
#if KIV_TIME_LANE_PAIRS_SSE2
    const auto shifted = _mm_add_pd (x.v, _mm_set1_pd (roundingShift));
    const DoublePair whole (_mm_sub_pd (shifted, _mm_set1_pd (roundingShift)));
    const auto scaleBits = _mm_add_epi64 (_mm_slli_epi64 (_mm_castpd_si128 (shifted), 52),
                                          _mm_set1_epi64x (static_cast<long long> (exponentBias)));
    return exp2OfSmall (x - whole) * DoublePair (_mm_castsi128_pd (scaleBits));
#else
    return { exp2Of (x.first()), exp2Of (x.second()) };
#endif
}

/** Sine and cosine of 2 pi phase for a phase that advances by an increment every frame: one
    complex rotation per frame in place of a fresh sine and cosine. The value is taken afresh
    from the exact phase every 256 frames and whenever the increment changes, so the rotation's
    rounding never builds up beyond a few parts in 1e14 of full scale. An increment is rotated
    by only once it has held for two frames: a parameter gliding every frame costs one fresh
    sine and cosine per frame, as without the rotation. Audio thread. */
class RotatingQuadrature
{
public:
    /** `phase` is the phase in cycles after this frame's advance, `increment` that advance. */
    Quadrature next (double phase, double increment) noexcept
    {
        if (! rotation.anchorDue() && increment == stepKey)
        {
            return rotation.rotate ([this] (SineCosine& value) -> Quadrature
            {
                // (sin, cos) <- (sin x cs + cos x ss, cos x cs + sin x (-ss)): the sine and
                // cosine of the sum, both lanes at once.
                const DoublePair v = DoublePair::load (value.data());
                const DoublePair turned = v * DoublePair::load (stepCos) + v.swapped() * DoublePair::load (stepSin);
                turned.store (value.data());
                return { turned.first(), turned.second() };
            });
        }

        const auto fresh = quadratureOf (phase);
        auto& value = rotation.anchor();
        value[0] = fresh.sin;
        value[1] = fresh.cos;
        if (! (increment == stepKey))
        {
            if (! (increment == pendingKey))
            {
                pendingKey = increment;
                rotation.reset();
                return fresh;
            }
            stepKey = increment;
            const auto step = quadratureOf (increment);
            stepCos[0] = stepCos[1] = step.cos;
            stepSin[0] = step.sin;
            stepSin[1] = -step.sin;
        }
        return fresh;
    }

    /** Takes the next value afresh from the phase. */
    void reset() noexcept
    {
        rotation.reset();
        stepKey = std::numeric_limits<double>::quiet_NaN();
        pendingKey = std::numeric_limits<double>::quiet_NaN();
    }

private:
    using SineCosine = std::array<double, 2>; // sin, cos: one pair of lanes

    dsp::RotationOscillator<SineCosine> rotation;
    double stepCos[2] { 1.0, 1.0 }; // the step's cos in both lanes
    double stepSin[2] {};           // the step's sin, then its negation
    double stepKey = std::numeric_limits<double>::quiet_NaN();
    double pendingKey = std::numeric_limits<double>::quiet_NaN();
};

/** Below this magnitude tanh is taken from its series (terms to x^7, the next below 1e-16 of
    x there); above it e^(2x) - 1 loses at most a few parts in 1e14 to cancellation. */
inline constexpr double tanhSeriesLimit = 1.0 / 64.0;

/** Sines and cosines of two phases that advance by small increments every frame, which may
    change from frame to frame (a rotor spinning up): each frame rotates the last values by the
    increments, whose sines and cosines come from short series. The increments must stay within
    1/1024 of a cycle, where the series' first omitted terms are below 1e-16 of the result. The
    values are taken afresh from the exact phases every 256 frames, so the rotation's rounding
    never builds up beyond a few parts in 1e14. Audio thread. */
extern const PolynomialCoefficients<3> smallStepSineSeries;
extern const PolynomialCoefficients<3> smallStepCosineSeries;

class SmallStepRotation
{
public:
    /** `phases` are the phases in cycles after this frame's advance, `increments` that advance. */
    QuadraturePair next (DoublePair phases, DoublePair increments) noexcept
    {
        if (! rotation.anchorDue())
        {
            const DoublePair x = twoPi * increments;
            const DoublePair x2 = x * x;
            const DoublePair stepSin = x * hornerOf (smallStepSineSeries, x2);
            const DoublePair stepCos = hornerOf (smallStepCosineSeries, x2);
            return rotation.rotate ([&] (SinesCosines& value)
            {
                const DoublePair s = DoublePair::load (value.sines);
                const DoublePair c = DoublePair::load (value.cosines);
                const QuadraturePair turned { s * stepCos + c * stepSin, c * stepCos - s * stepSin };
                turned.sin.store (value.sines);
                turned.cos.store (value.cosines);
                return turned;
            });
        }

        const auto fresh = quadratureOf (phases);
        auto& value = rotation.anchor();
        fresh.sin.store (value.sines);
        fresh.cos.store (value.cosines);
        return fresh;
    }

    /** Takes the next values afresh from the phases. */
    void reset() noexcept { rotation.reset(); }

private:
    struct SinesCosines
    {
        double sines[2] {};
        double cosines[2] { 1.0, 1.0 };
    };

    dsp::RotationOscillator<SinesCosines> rotation;
};

/** tanh of a float, in double: (e - 1) / (e + 1) with e = e^(2x) from exp2Of, or its series for
    small arguments; correctly rounded to float almost always (the double result is within a
    few parts in 1e14), at a third of the library's cost. Beyond |x| = 9 the float result is
    exactly +-1, which also covers infinite arguments. */
inline float tanhOf (float x) noexcept
{
    constexpr float saturation = 9.0f;
    constexpr double twoLog2e = 2.8853900817779268; // 2 / ln 2: e^(2x) = 2^(x 2 / ln 2)
    const float magnitude = std::fabs (x);
    if (! (magnitude < saturation))
        return x > 0.0f ? 1.0f : -1.0f;

    const auto d = static_cast<double> (x);
    if (magnitude < tanhSeriesLimit)
    {
        const double d2 = d * d;
        return static_cast<float> (d + d * d2 * (-1.0 / 3.0 + d2 * (2.0 / 15.0 + d2 * (-17.0 / 315.0))));
    }
    const double e = exp2Of (d * twoLog2e);
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

/** sin (a + b) from the sines and cosines of a and b: a fixed offset from a running phase costs
    two multiplies instead of another library call. */
inline double sinOfSum (const Quadrature& a, const Quadrature& b) noexcept
{
    return a.sin * b.cos + a.cos * b.sin;
}

/** max (x, floor) and min (x, ceiling) for values known not to be NaN, without a library call. */
inline double atLeast (double x, double floor) noexcept
{
    return x < floor ? floor : x;
}

inline double atMost (double x, double ceiling) noexcept
{
    return x > ceiling ? ceiling : x;
}

inline float decibelsToGain (float dB) noexcept
{
    return std::pow (10.0f, 0.05f * dB);
}

/** Ceiling of every recirculating loop gain: keeps the longest decays stable. */
inline constexpr double loopGainCeiling = 0.9995;

/** Gain of a loop of `delaySamples` so that it falls by 60 dB in `decaySeconds`:
    10^(-3 D / (decay x rate)), capped at 0.9995; computed in double, used as float. */
inline float loopGain (double delaySamples, double decaySeconds, double sampleRate) noexcept
{
    const double gain = std::pow (10.0, -3.0 * delaySamples / (decaySeconds * sampleRate));
    return static_cast<float> (std::fmin (gain, loopGainCeiling));
}

/** Schroeder all-pass on a delay line: y = line(d) - a x, then the line takes x + a y. Reads
    before it writes; the stored value is flushed, so the stage never rings on in denormals or
    keeps a non-finite value. */
inline float allPass (dsp::DelayLine& line, dsp::DelayLine::Tap tap, float a, float x) noexcept
{
    const float y = line.read (tap) - a * x;
    line.write (flushDenormal (x + a * y));
    return y;
}

/** The line's tapFor of two delays at once, each tap exactly as tapFor makes it. */
inline void tapsFor (const dsp::DelayLine& line, DoublePair delays, dsp::DelayLine::Tap& first, dsp::DelayLine::Tap& second) noexcept
{
#if KIV_TIME_LANE_PAIRS_SSE2
    auto d = _mm_max_pd (_mm_set1_pd (1.0), delays.v);
    d = _mm_min_pd (_mm_set1_pd (line.longestDelay()), d);
    const auto whole = _mm_cvttpd_epi32 (d);
    const auto fraction = _mm_sub_pd (d, _mm_cvtepi32_pd (whole));
    const auto between = _mm_cmpneq_pd (fraction, _mm_setzero_pd());
    // One slot further back and the older slot's weight where the delay falls between two.
    const auto slotsBack = _mm_sub_epi32 (whole, _mm_shuffle_epi32 (_mm_castpd_si128 (between), _MM_SHUFFLE (2, 0, 2, 0)));
    const auto weights = _mm_cvtpd_ps (_mm_and_pd (between, _mm_sub_pd (_mm_set1_pd (1.0), fraction)));
    first = { _mm_cvtsi128_si32 (slotsBack), _mm_cvtss_f32 (weights) };
    second = { _mm_cvtsi128_si32 (_mm_shuffle_epi32 (slotsBack, _MM_SHUFFLE (1, 1, 1, 1))),
               _mm_cvtss_f32 (_mm_shuffle_ps (weights, weights, _MM_SHUFFLE (1, 1, 1, 1))) };
#else
    first = line.tapFor (delays.first());
    second = line.tapFor (delays.second());
#endif
}

} // namespace kivsuite::timeblocks
