#pragma once

#include "DelayLine.h"

#include <cmath>
#include <cstdint>
#include <limits>

/** Small building blocks shared by every module of the time engine. */
namespace kivsuite::timeblocks
{

/** Memories below this magnitude are stored as exactly 0 so they never decay into denormals. */
inline constexpr float denormalFlushLevel = 1.0e-25f;

inline constexpr double twoPi = 6.283185307179586476925286766559;

/** The highest corner a one-pole may take, as a fraction of the sample rate. */
inline constexpr double maximumCornerRatio = 0.45;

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

/** One-pole low-pass pole k = exp(-2 pi fc / rate), the corner limited to 0.45 of the rate. */
inline double onePoleCoefficient (double cornerHz, double sampleRate) noexcept
{
    const auto limited = std::fmin (cornerHz, maximumCornerRatio * sampleRate);
    return std::exp (-twoPi * limited / sampleRate);
}

/** s += (x - s) * (1 - k), with (1 - k) rounded to float and the update done in float. */
inline float onePoleStep (float memory, float x, double k) noexcept
{
    return memory + (x - memory) * static_cast<float> (1.0 - k);
}

/** The gain (1 - k) of a one-pole low-pass at a corner, rounded to float as the update uses it. */
inline float onePoleGain (double cornerHz, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - onePoleCoefficient (cornerHz, sampleRate));
}

/** s += (x - s) * gain, in float: the one-pole update with a precomputed gain. */
inline float onePoleFollow (float memory, float x, float gain) noexcept
{
    return memory + (x - memory) * gain;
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

/** Sine and cosine of 2 pi phase, for a phase in cycles (one library call for both). */
inline Quadrature quadratureOf (double phase) noexcept
{
    const double angle = twoPi * phase;
    return { std::sin (angle), std::cos (angle) };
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

/** Linear congruential generator; returns a float in [-1, 1). */
inline float nextNoise (std::uint32_t& seed) noexcept
{
    constexpr std::uint32_t multiplier = 1664525u;
    constexpr std::uint32_t increment = 1013904223u;
    constexpr float scale = 1.0f / 8388608.0f; // 2^-23: the top 24 bits map to [0, 2)

    seed = seed * multiplier + increment;
    return static_cast<float> (seed >> 8) * scale - 1.0f;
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
inline float allPass (DelayLine& line, DelayLine::Tap tap, float a, float x) noexcept
{
    const float y = line.read (tap) - a * x;
    line.write (flushDenormal (x + a * y));
    return y;
}

} // namespace kivsuite::timeblocks
