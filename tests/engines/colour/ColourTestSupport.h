#pragma once

// The colour engine tests' rig: parameter vectors built from the catalogue and a recording of
// the engine's output, with the tests' signal and measurement kits at hand.

#include "catalogue/ProductSpec.h"
#include "engines/colour/ColourEngine.h"
#include "support/Measurements.h"
#include "support/ProductSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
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

/** As run, but through processSpan in spans of the given lengths, taken in turn. */
template <typename Source>
Recording runSpans (kivsuite::ColourEngine& engine, const Settings& settings, int frames, const std::vector<int>& spanLengths, Source&& source)
{
    Recording out;
    out.left.resize (static_cast<std::size_t> (frames));
    out.right.resize (static_cast<std::size_t> (frames));
    for (int i = 0; i < frames; ++i)
        source (i, out.left[static_cast<std::size_t> (i)], out.right[static_cast<std::size_t> (i)]);

    for (int start = 0, span = 0; start < frames; ++span)
    {
        const int length = std::min (spanLengths[static_cast<std::size_t> (span) % spanLengths.size()], frames - start);
        engine.processSpan (out.left.data() + start, out.right.data() + start, length, settings.data());
        start += length;
    }
    return out;
}

inline kivsuite::ColourEngine& prepared (kivsuite::ColourEngine& engine, double sampleRate = rate)
{
    engine.prepare (sampleRate);
    return engine;
}
} // namespace colourtest
