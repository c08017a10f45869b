#pragma once

// Shared helpers of the instrument engine tests: parameter vectors set by catalogue id, and
// rendering a number of frames into two channel vectors.

#include "catalogue/ProductSpec.h"
#include "engines/instrument/InstrumentEngine.h"
#include "support/Measurements.h"
#include "support/ProductSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kivtest
{

inline constexpr double instrumentRate = 48000.0;

/** A product's parameter vector at its defaults, with some values set by catalogue id. */
using InstrumentValues = kivtest::ProductSettings<kivsuite::makeProductSpec>;

struct StereoRender
{
    std::vector<float> left, right;

    float peak() const { return std::max (kivtest::peak (left), kivtest::peak (right)); }

    bool allFinite() const
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                return false;
        return true;
    }

    double rms (std::size_t from = 0) const
    {
        double sum = 0.0;
        for (std::size_t i = from; i < left.size(); ++i)
            sum += 0.5 * (static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i]);
        return left.size() > from ? std::sqrt (sum / static_cast<double> (left.size() - from)) : 0.0;
    }
};

/** Runs the engine for a number of frames, its input frames filled with garbage it must ignore. */
inline StereoRender renderFrames (kivsuite::InstrumentEngine& engine, int frames, const float* values)
{
    StereoRender out;
    out.left.resize (static_cast<std::size_t> (frames));
    out.right.resize (static_cast<std::size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        float l = 0.25f, r = -0.5f;
        engine.process (l, r, values);
        out.left[static_cast<std::size_t> (i)] = l;
        out.right[static_cast<std::size_t> (i)] = r;
    }
    return out;
}

inline int secondsToFrames (double seconds) { return static_cast<int> (std::lround (seconds * instrumentRate)); }

/** Frequency of a MIDI note in equal temperament, A4 = 440 Hz. */
inline double noteHz (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }

} // namespace kivtest
