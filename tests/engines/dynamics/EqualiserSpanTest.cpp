// The span routines of the equalisers and filters (products 11 to 20) against the per-frame
// routine: spans of every awkward length, with the values moving between spans, through the
// plain and the AVX2 builds, must give the per-frame output bit for bit, meters included.
// Hostile frames (NaN, infinities, 3e30, denormals) reach the sanitising and the flushes.

#include "catalogue/ProductIds.h"
#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using kivsuite::DynamicsEngine;
using namespace dynamicstest;

/** A frame of noise at a level that changes every few hundred frames, with a hostile sample
    now and then. */
float inputSample (std::mt19937& random, int frame, int channel)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float level = (frame / 300) % 4 == 3 ? 20.0f : ((frame / 300) % 4 == 2 ? 1.0e-30f : 0.5f);
    const float x = level * noise (random);
    if (frame % 701 == 13 + channel)
        return std::numeric_limits<float>::quiet_NaN();
    if (frame % 907 == 400 + channel)
        return channel == 0 ? std::numeric_limits<float>::infinity() : 3.0e30f;
    if (frame >= 3000 && frame < 3400)
        return 0.0f; // silence: the memories decay and flush
    return x;
}

/** Settings a span starts with: the defaults, every parameter at one end or a seeded draw. */
Settings settingsFor (int id, int variant, std::mt19937& random)
{
    Settings s (id);
    std::uniform_real_distribution<float> share (0.0f, 1.0f);
    for (int i = 0; i < s.spec.paramCount; ++i)
    {
        const auto& param = s.spec.params[i];
        const float value = variant == 1 ? param.min : (variant == 2 ? param.max : param.min + share (random) * (param.max - param.min));
        if (variant != 0)
            s.values[static_cast<std::size_t> (i)] = value;
    }
    return s;
}
} // namespace

TEST (EqualiserSpan, SpansGiveTheFrameByFrameBitsInBothBuilds)
{
    constexpr int spanLengths[] = { 1, 7, 64, 65, 1, 130, 300, 2, 511 };
    constexpr int totalFrames = 4200;

    for (int id = kivsuite::products::rundel; id <= kivsuite::products::kaspen; ++id)
        for (const bool wide : { false, true })
            for (const double sampleRate : { 44100.0, 96000.0 })
            {
                auto frameEngine = prepared (id, sampleRate), spanEngine = prepared (id, sampleRate);
                if (spanEngine.setWideLadder (wide) != wide)
                    continue; // no AVX2 build here: the plain run covers it

                std::mt19937 random (static_cast<unsigned> (id * 131 + (wide ? 7 : 0)));
                std::vector<float> left (totalFrames), right (totalFrames);
                for (int t = 0; t < totalFrames; ++t)
                {
                    left[static_cast<std::size_t> (t)] = inputSample (random, t, 0);
                    right[static_cast<std::size_t> (t)] = inputSample (random, t, 1);
                }

                int start = 0, span = 0;
                while (start < totalFrames)
                {
                    const int frames = std::min (spanLengths[span % std::size (spanLengths)], totalFrames - start);
                    // Defaults, both ends and random values in turn; a null vector now and then.
                    const auto settings = settingsFor (id, span % 5 < 3 ? span % 5 : 3, random);
                    const float* values = span % 11 == 10 ? nullptr : settings.data();

                    std::vector<float> expectL (left.begin() + start, left.begin() + start + frames);
                    std::vector<float> expectR (right.begin() + start, right.begin() + start + frames);
                    for (int t = 0; t < frames; ++t)
                        frameEngine.process (expectL[static_cast<std::size_t> (t)], expectR[static_cast<std::size_t> (t)], values);
                    spanEngine.processSpan (left.data() + start, right.data() + start, frames, values);

                    for (int t = 0; t < frames; ++t)
                    {
                        const auto i = static_cast<std::size_t> (start + t);
                        ASSERT_EQ (0, std::memcmp (&left[i], &expectL[static_cast<std::size_t> (t)], sizeof (float)))
                            << "ID " << id << (wide ? " wide" : " plain") << " rate " << sampleRate << " frame " << i << ": " << left[i] << " vs " << expectL[static_cast<std::size_t> (t)];
                        ASSERT_EQ (0, std::memcmp (&right[i], &expectR[static_cast<std::size_t> (t)], sizeof (float)))
                            << "ID " << id << (wide ? " wide" : " plain") << " rate " << sampleRate << " frame " << i;
                    }
                    ASSERT_EQ (frameEngine.gainReduction(), spanEngine.gainReduction()) << "ID " << id << " span " << span;
                    for (int band = 0; band < DynamicsEngine::bandCount; ++band)
                        ASSERT_EQ (frameEngine.bandReduction (band), spanEngine.bandReduction (band)) << "ID " << id << " band " << band;

                    start += frames;
                    ++span;
                }

                // An empty span changes nothing.
                float l = 0.25f, r = -0.25f;
                spanEngine.processSpan (&l, &r, 0, nullptr);
                EXPECT_EQ (0.25f, l);
            }
}
