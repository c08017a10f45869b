#pragma once

// A time-family engine with its parameter vector, set by parameter id, and stereo frames for
// the time module tests: impulses, seeded noise and sines (from the tests' signal kit), energy
// envelopes and the level of one frequency (from the measurement kit) on either side.

#include "engines/time/TimeEngine.h"
#include "support/Measurements.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace timetest
{
constexpr double rate = 48000.0;
constexpr double pi = kivtest::pi;

struct Frame
{
    float l = 0.0f;
    float r = 0.0f;
};

using Setting = std::pair<const char*, float>;

/** One prepared engine and its parameter vector, starting from the catalogue defaults. */
class TimeRig
{
public:
    explicit TimeRig (int id, std::initializer_list<Setting> settings = {}, double sampleRate = rate)
        : engine (id)
    {
        engine.prepare (sampleRate);
        const auto& spec = engine.getSpec();
        for (int i = 0; i < spec.paramCount; ++i)
            values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
        for (const auto& [name, value] : settings)
            set (name, value);
    }

    /** Sets a parameter by its catalogue id; fails the test for an unknown id. */
    void set (const char* name, float value)
    {
        const int index = indexOf (name);
        ASSERT_GE (index, 0) << "product " << engine.getProductId() << " has no parameter \"" << name << "\"";
        values[static_cast<std::size_t> (index)] = value;
    }

    int indexOf (const char* name) const
    {
        const auto& spec = engine.getSpec();
        for (int i = 0; i < spec.paramCount; ++i)
            if (std::strcmp (spec.params[i].id, name) == 0)
                return i;
        return -1;
    }

    bool has (const char* name) const { return indexOf (name) >= 0; }

    Frame process (Frame in)
    {
        engine.process (in.l, in.r, values.data());
        return in;
    }

    std::vector<Frame> run (const std::vector<Frame>& input)
    {
        std::vector<Frame> output;
        output.reserve (input.size());
        for (const auto& frame : input)
            output.push_back (process (frame));
        return output;
    }

    /** Feeds silence for `frames` frames and returns the output. */
    std::vector<Frame> silence (int frames) { return run (std::vector<Frame> (static_cast<std::size_t> (frames))); }

    kivsuite::TimeEngine engine;
    std::array<float, kivsuite::maxParameters> values {};
};

inline int framesFor (double seconds, double sampleRate = rate)
{
    return static_cast<int> (seconds * sampleRate);
}

/** A unit impulse at frame 0 on the chosen sides, then silence. */
inline std::vector<Frame> impulse (int frames, float left = 1.0f, float right = 1.0f)
{
    std::vector<Frame> signal (static_cast<std::size_t> (frames > 0 ? frames : 1));
    signal.front() = { left, right };
    return signal;
}

/** Seeded white noise in [-amplitude, amplitude), independent per side. */
inline std::vector<Frame> noise (int frames, float amplitude = 0.5f, std::uint32_t seed = 12345)
{
    std::vector<Frame> signal (static_cast<std::size_t> (frames));
    kivtest::Noise source (seed, amplitude);
    for (auto& frame : signal)
    {
        frame.l = source.next();
        frame.r = source.next();
    }
    return signal;
}

/** A sine of `frequency` with its own amplitude on each side. */
inline std::vector<Frame> sineFrames (double frequency, int frames, float left = 0.5f, float right = 0.5f, double sampleRate = rate)
{
    std::vector<Frame> signal (static_cast<std::size_t> (frames));
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const float x = kivtest::sine (frequency, static_cast<int> (i), sampleRate);
        signal[i] = { left * x, right * x };
    }
    return signal;
}

/** One side of a stereo signal. */
inline std::vector<float> channel (const std::vector<Frame>& signal, bool left)
{
    std::vector<float> side (signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        side[i] = left ? signal[i].l : signal[i].r;
    return side;
}

/** Level in dB of one side's component at a frequency, over [first, first + count), with a Hann
    window: -6 dB for a full-scale sine. */
inline double levelDb (const std::vector<Frame>& signal, bool left, double frequency, std::size_t first, std::size_t count, double sampleRate = rate)
{
    return kivtest::hannLevelDb (channel (signal, left), frequency, first, count, sampleRate);
}

/** Sum of squares of both sides over [first, first + count). */
inline double energy (const std::vector<Frame>& signal, std::size_t first, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = first; i < first + count && i < signal.size(); ++i)
        sum += static_cast<double> (signal[i].l) * signal[i].l + static_cast<double> (signal[i].r) * signal[i].r;
    return sum;
}

/** Time for a 60 dB fall, from a straight-line fit to the energy envelope (dB, 10 ms windows)
    between `fromSeconds` and `toSeconds`. */
inline double decayTimeSeconds (const std::vector<Frame>& signal, double fromSeconds, double toSeconds, double sampleRate = rate)
{
    const auto window = static_cast<std::size_t> (0.01 * sampleRate);
    double sumT = 0.0, sumY = 0.0, sumTT = 0.0, sumTY = 0.0;
    int n = 0;
    for (double t = fromSeconds; t + 0.01 <= toSeconds; t += 0.01)
    {
        const auto first = static_cast<std::size_t> (t * sampleRate);
        const double y = 10.0 * std::log10 (energy (signal, first, window) + 1.0e-300);
        sumT += t;
        sumY += y;
        sumTT += t * t;
        sumTY += t * y;
        ++n;
    }
    const double slope = (n * sumTY - sumT * sumY) / (n * sumTT - sumT * sumT); // dB per second
    return -60.0 / slope;
}

inline bool isSubnormal (float x)
{
    return x != 0.0f && std::fabs (x) < 1.17549435e-38f;
}

inline bool sameBits (float a, float b)
{
    std::uint32_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

} // namespace timetest
