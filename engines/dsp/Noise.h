#pragma once

#include <cstdint>

/** The suite's noise generators: 32-bit states advanced one step per value, with the mapping
    of the state to a sample each family's design fixes. The generators differ in sequence and
    in range, so each stays a named variant. */
namespace kivsuite::dsp
{

/** 32-bit xorshift (13, 17, 5): a full-period sequence of every non-zero state. */
inline std::uint32_t xorshiftStep (std::uint32_t state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

/** Advances a xorshift state and returns the new state scaled to [-1, 1), in double. */
inline double xorshiftNoise (std::uint32_t& state) noexcept
{
    constexpr double scale = 1.0 / 2147483648.0; // 2^-31

    state = xorshiftStep (state);
    return static_cast<double> (state) * scale - 1.0;
}

/** Advances a xorshift state and returns its top 24 bits in float, scaled by a constant just
    above 2^-23 so that the largest state lands on exactly 1: the range is [-1, 1]. */
inline float xorshiftNoiseFloat (std::uint32_t& state) noexcept
{
    state = xorshiftStep (state);
    return static_cast<float> (state >> 8) * 1.192093e-7f - 1.0f;
}

/** Linear congruential generator (1664525, 1013904223); returns its top 24 bits as a float in
    [-1, 1). */
inline float congruentialNoise (std::uint32_t& seed) noexcept
{
    constexpr std::uint32_t multiplier = 1664525u;
    constexpr std::uint32_t increment = 1013904223u;
    constexpr float scale = 1.0f / 8388608.0f; // 2^-23: the top 24 bits map to [0, 2)

    seed = seed * multiplier + increment;
    return static_cast<float> (seed >> 8) * scale - 1.0f;
}

} // namespace kivsuite::dsp
