// The modulation and width products' span routines against their frame routine: the same bits
// for spans of every length round the routines' groups of frames, at the settings that pick a
// different path inside a routine (balance either way, stage counts odd and even, through-zero,
// the rotor's speeds), with the settings switching between spans and faulty input inside them.

#include "TimeRig.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using timetest::Setting;

struct SpanCase
{
    int id;
    std::vector<Setting> first;  // the settings of the even spans
    std::vector<Setting> second; // and of the odd ones
};

std::vector<SpanCase> spanCases()
{
    return {
        { 46, { { "rotation", 0.0f } }, { { "rotation", 0.4f }, { "width", 2.0f }, { "bassmono", 0.5f } } },
        { 46, { { "rotation", -1.0f }, { "width", 0.0f } }, { { "rotation", 1.0f }, { "output", -18.0f }, { "mix", 0.3f } } },
        { 46, { { "frequency", 40.0f }, { "mix", 0.0f } }, { { "frequency", 500.0f }, { "output", 12.0f } } },
        { 41, { { "voices", 1.0f } }, { { "voices", 6.0f }, { "width", 1.5f } } },
        { 41, { { "voices", 2.5f }, { "depth", 0.0f } }, { { "voices", 4.0f }, { "rate", 7.0f } } },
        { 42, { { "throughzero", 1.0f }, { "feedback", 0.9f } }, { { "throughzero", 0.0f }, { "feedback", -0.9f }, { "polarity", -1.0f } } },
        { 42, { { "depth", 0.0f }, { "delay", 0.0f } }, { { "delay", -5.0f }, { "rate", 5.0f } } },
        // The ranges' ends: the tap swept to its nearest and furthest (clamped) and a fast sweep.
        { 42, { { "delay", -100.0f }, { "depth", 100.0f }, { "rate", 100.0f }, { "throughzero", 1.0f } }, { { "delay", 100.0f }, { "depth", 100.0f }, { "throughzero", 0.0f }, { "feedback", 1.0f } } },
        { 43, { { "stages", 2.0f } }, { { "stages", 12.0f }, { "feedback", 0.85f } } },
        { 43, { { "stages", 5.0f }, { "feedback", -0.85f } }, { { "stages", 3.0f }, { "spread", 180.0f } } },
        { 44, { { "fast", 1.0f }, { "acceleration", 0.1f } }, { { "fast", 0.0f }, { "balance", 0.0f } } },
        { 44, { { "drive", 4.0f }, { "mic", 1.0f } }, { { "crossover", 2000.0f }, { "balance", 1.0f } } },
        { 45, { { "pan", 1.0f }, { "shape", 1.0f } }, { { "pan", 0.0f }, { "phase", 90.0f }, { "depth", 1.0f } } },
        { 47, { { "detune", 0.0f } }, { { "detune", 25.0f }, { "balance", -1.0f } } },
        { 47, { { "balance", 1.0f }, { "window", 10.0f } }, { { "spread", 0.0f }, { "delay", 1.0f } } },
        { 48, { { "shift", 0.0f }, { "fine", 0.0f }, { "ring", 0.0f } }, { { "shift", 300.0f }, { "ring", 1.0f } } },
        { 48, { { "shift", -200.0f }, { "stereo", 20.0f } }, { { "output", -18.0f }, { "mix", 0.5f } } },
    };
}

/** The product's defaults with the settings that it has; names it lacks are skipped, so one
    table serves products whose parameters differ. */
std::array<float, 32> valuesFor (int id, const std::vector<Setting>& settings)
{
    timetest::TimeRig rig (id);
    for (const auto& [name, value] : settings)
        if (rig.has (name))
            rig.set (name, value);
    return rig.values;
}

/** Seeded noise with faults among it: NaN, the infinities, the largest float and a sample just
    beyond the input ceiling, on one side or both, then ordinary input again, and a loud passage. */
std::vector<timetest::Frame> faultyNoise (int frames)
{
    auto input = timetest::noise (frames, 0.7f, 4321);
    const float faults[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), -1000.5f };
    int at = 37;
    for (const float fault : faults)
    {
        input[static_cast<std::size_t> (at)].l = fault;
        input[static_cast<std::size_t> (at + 101)].r = fault;
        input[static_cast<std::size_t> (at + 203)] = { fault, fault };
        at += 409;
    }
    // A hot passage, well within the input ceiling, that drives the saturating stages to their
    // limits.
    for (std::size_t i = 2200; i < 2400; ++i)
    {
        input[i].l *= 30.0f;
        input[i].r *= 30.0f;
    }
    return input;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace

TEST (ModulationSpans, SameBitsAsFrameByFrame)
{
    // Lengths round the four-frame groups and the shell's chunk, and single frames.
    const int lengths[] = { 1, 4, 3, 5, 64, 7, 8, 1, 1, 63, 65, 2, 128, 9, 6, 200 };
    const int frameCount = 2600;
    const auto input = faultyNoise (frameCount);

    // The flanger's sweep both ways: its plain build and, where the machine has one, its AVX2
    // build (the same engine twice otherwise).
    for (const bool wide : { false, true })
    {
        for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
        {
            for (const auto& test : spanCases())
            {
                SCOPED_TRACE ("product " + std::to_string (test.id) + " at " + std::to_string (rate) + " Hz" + (wide ? ", wide" : ", plain"));
                const std::array<std::array<float, 32>, 2> values { valuesFor (test.id, test.first), valuesFor (test.id, test.second) };

                kivsuite::TimeEngine byFrame (test.id), bySpan (test.id);
                byFrame.prepare (rate);
                bySpan.prepare (rate);
                bySpan.setWideSweep (wide);

                std::vector<float> left (frameCount), right (frameCount);
                for (int i = 0; i < frameCount; ++i)
                {
                    left[static_cast<std::size_t> (i)] = input[static_cast<std::size_t> (i)].l;
                    right[static_cast<std::size_t> (i)] = input[static_cast<std::size_t> (i)].r;
                }
                std::vector<float> expectedL = left, expectedR = right;

                int start = 0;
                for (int span = 0; start < frameCount; ++span)
                {
                    const int length = std::min (lengths[static_cast<std::size_t> (span) % std::size (lengths)], frameCount - start);
                    // The settings switch every third span, so some runs of spans share them.
                    const float* v = values[static_cast<std::size_t> ((span / 3) % 2)].data();
                    for (int i = start; i < start + length; ++i)
                        byFrame.process (expectedL[static_cast<std::size_t> (i)], expectedR[static_cast<std::size_t> (i)], v);
                    bySpan.processSpan (left.data() + start, right.data() + start, length, v);
                    start += length;
                }

                int mismatches = 0;
                for (std::size_t i = 0; i < left.size(); ++i)
                {
                    if (bitsOf (left[i]) != bitsOf (expectedL[i]) || bitsOf (right[i]) != bitsOf (expectedR[i]))
                    {
                        if (++mismatches <= 3)
                            ADD_FAILURE() << "frame " << i << ": span " << left[i] << ", " << right[i] << "; frames " << expectedL[i] << ", " << expectedR[i];
                    }
                }
                EXPECT_EQ (mismatches, 0);
            }
        }
    }
}

TEST (ModulationSpans, EmptySpanAndNullValuesMatchTheFrameRoutine)
{
    // An empty span changes nothing; null values take the defaults, as process does.
    for (int id = 41; id <= 48; ++id)
    {
        SCOPED_TRACE ("product " + std::to_string (id));
        kivsuite::TimeEngine byFrame (id), bySpan (id);
        byFrame.prepare (48000.0);
        bySpan.prepare (48000.0);
        const auto input = timetest::noise (300, 0.5f, 99);

        float unused = 0.25f;
        bySpan.processSpan (&unused, &unused, 0, nullptr);
        EXPECT_EQ (unused, 0.25f);

        std::vector<float> left, right;
        for (const auto& frame : input)
        {
            left.push_back (frame.l);
            right.push_back (frame.r);
        }
        bySpan.processSpan (left.data(), right.data(), static_cast<int> (left.size()), nullptr);
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            float l = input[i].l, r = input[i].r;
            byFrame.process (l, r, nullptr);
            ASSERT_EQ (bitsOf (l), bitsOf (left[i])) << "frame " << i;
            ASSERT_EQ (bitsOf (r), bitsOf (right[i])) << "frame " << i;
        }
    }
}
