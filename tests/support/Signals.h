#pragma once

// The tests' test signals: sines and seeded white noise, the same numbers in every test
// program. Header-only and free of JUCE, so the core tests and the plug-in tests both use it.

#include <cmath>
#include <cstdint>

namespace kivtest
{

inline constexpr double pi = 3.14159265358979323846;

/** Sample n of a sine of `frequency` Hz at `sampleRate`, scaled by `amplitude` after rounding
    the unit sine to float. */
inline float sine (double frequency, int n, double sampleRate, float amplitude = 1.0f)
{
    return amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * n / sampleRate));
}

/** Seeded white noise in [-level, level): a 32-bit linear congruential generator, its top 24
    bits scaled to the range. */
class Noise
{
public:
    explicit Noise (std::uint32_t seed, float noiseLevel = 1.0f) : state (seed), level (noiseLevel) {}

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return level * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }

private:
    std::uint32_t state;
    float level;
};

} // namespace kivtest
