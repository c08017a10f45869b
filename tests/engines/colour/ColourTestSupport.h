#pragma once

// Signals and measurements for the colour engine tests: parameter vectors built from the
// catalogue, sines, seeded noise and the level of a frequency in a recorded signal.

#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "support/ProductSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace colourtest
{
inline constexpr double pi = 3.14159265358979323846;
inline constexpr double rate = 48000.0;

/** A colour product's parameter vector at its catalogue defaults, with named overrides. */
using Settings = kivtest::ProductSettings<kivsuite::makeColourSpec>;

/** Every colour product's ID. */
inline const std::vector<int>& colourIds()
{
    static const std::vector<int> ids { 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 49, 50, 51, 52, 53, 54 };
    return ids;
}

/** Seeded white noise in [-level, level). */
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

inline float sine (double frequency, int frame, double sampleRate = rate, double amplitude = 1.0)
{
    return static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * frame / sampleRate));
}

/** Runs the engine over a mono or stereo signal and records both outputs. */
struct Recording
{
    std::vector<float> left, right;
};

template <typename Source>
Recording run (kivsuite::ColourEngine& engine, const Settings& settings, int frames, Source&& source)
{
    Recording out;
    out.left.reserve (static_cast<std::size_t> (frames));
    out.right.reserve (static_cast<std::size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        float l = 0.0f, r = 0.0f;
        source (i, l, r);
        engine.process (l, r, settings.data());
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
}

/** Amplitude of one frequency in signal[from, to) (a single-bin DFT, rectangular window; use
    whole periods). */
inline double amplitudeAt (const std::vector<float>& signal, double frequency, std::size_t from, std::size_t to, double sampleRate = rate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = from; n < to; ++n)
    {
        const double phase = 2.0 * pi * frequency * static_cast<double> (n) / sampleRate;
        re += signal[n] * std::cos (phase);
        im += signal[n] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / static_cast<double> (to - from);
}

inline double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** Average frequency from the rising zero crossings in signal[from, to). */
inline double zeroCrossingFrequency (const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate = rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < to; ++n)
    {
        if (signal[n - 1] < 0.0f && signal[n] >= 0.0f)
        {
            const double exact = static_cast<double> (n - 1) + signal[n - 1] / (signal[n - 1] - signal[n]);
            if (first < 0.0)
                first = exact;
            else
                ++crossings;
            last = exact;
        }
    }
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

inline kivsuite::ColourEngine& prepared (kivsuite::ColourEngine& engine, double sampleRate = rate)
{
    engine.prepare (sampleRate);
    return engine;
}
} // namespace colourtest
