#pragma once

// The colour engine tests' rig: parameter vectors built from the catalogue and a recording of
// the engine's output, with the tests' signal and measurement kits at hand.

#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "support/Measurements.h"
#include "support/ProductSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace colourtest
{
inline constexpr double pi = kivtest::pi;
using kivtest::amplitudeAt;
using kivtest::decibels;
using kivtest::Noise;
using kivtest::sine;
using kivtest::zeroCrossingFrequency;
inline constexpr double rate = 48000.0;

/** A colour product's parameter vector at its catalogue defaults, with named overrides. */
using Settings = kivtest::ProductSettings<kivsuite::makeColourSpec>;

/** Every colour product's ID. */
inline const std::vector<int>& colourIds()
{
    static const std::vector<int> ids { 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 49, 50, 51, 52, 53, 54 };
    return ids;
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

inline kivsuite::ColourEngine& prepared (kivsuite::ColourEngine& engine, double sampleRate = rate)
{
    engine.prepare (sampleRate);
    return engine;
}
} // namespace colourtest
