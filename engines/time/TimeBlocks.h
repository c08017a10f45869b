#pragma once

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

inline double millisecondsToSamples (double ms, double sampleRate) noexcept
{
    return ms * 0.001 * sampleRate;
}

/** Advances a phase in cycles and wraps it to [0, 1). */
inline double advancePhase (double phase, double rateHz, double sampleRate) noexcept
{
    phase += rateHz / sampleRate;
    return phase - std::floor (phase);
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

} // namespace kivsuite::timeblocks
