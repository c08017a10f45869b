// The dynamics engine's span routines against its frames: a span of frames sharing one vector of
// values must leave the same bits (output, meters and every memory the next frame reads) as the
// same frames processed one by one, for input that a host may hand over (faults included) and for
// values that move between spans, out of range and not finite.

#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using kivsuite::DynamicsEngine;
using kivsuite::maxParameters;

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

/** Noise at about -12 dBFS with loud bursts, near silence, silence and the faults a host may
    pass (NaN, the infinities, absurd finite samples, denormals), in both channels. */
std::vector<float> hostileInput (std::mt19937& random, int frames)
{
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    std::uniform_int_distribution<int> pick (0, 999);
    std::vector<float> samples (static_cast<std::size_t> (2 * frames));
    for (int i = 0; i < frames; ++i)
    {
        const int phase = (i / 700) % 5; // stretches of different programme
        for (int c = 0; c < 2; ++c)
        {
            float x = noise (random);
            if (phase == 1)
                x *= 8.0f; // about +6 dBFS: limiters limit, gates open
            else if (phase == 2)
                x *= 1.0e-4f;
            else if (phase == 3)
                x = 0.0f;

            switch (pick (random))
            {
                case 0: x = std::numeric_limits<float>::quiet_NaN(); break;
                case 1: x = std::numeric_limits<float>::infinity(); break;
                case 2: x = -std::numeric_limits<float>::infinity(); break;
                case 3: x = 1.0e30f; break;
                case 4: x = 999.0f; break;
                case 5: x = 1.0e-40f; break;
                default: break;
            }
            samples[static_cast<std::size_t> (2 * i + c)] = x;
        }
    }
    return samples;
}

/** A vector of values for the product: mostly inside the ranges, now and then beyond them or not
    finite (the engine limits and replaces those). */
void randomValues (std::mt19937& random, const kivsuite::ProductSpec& spec, float* values)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> pick (0, 49);
    for (int i = 0; i < maxParameters; ++i)
        values[i] = 0.0f;
    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        float v = param.min + (param.max - param.min) * unit (random);
        switch (pick (random))
        {
            case 0: v = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: v = param.max * 4.0f + 10.0f; break;
            case 2: v = param.min - 100.0f; break;
            case 3: v = param.defaultValue; break;
            default: break;
        }
        values[i] = v;
    }
}

struct SpanCase
{
    int productId;
    double sampleRate;
};

class DynamicsSpanTest : public testing::TestWithParam<SpanCase>
{
};

TEST_P (DynamicsSpanTest, SpansGiveTheBitsOfFrames)
{
    const auto [id, sampleRate] = GetParam();
    const unsigned seed = static_cast<unsigned> (1000 * id) + static_cast<unsigned> (sampleRate);
    SCOPED_TRACE (testing::Message() << "product " << id << " at " << sampleRate << " Hz, seed " << seed);
    std::mt19937 random (seed);

    DynamicsEngine byFrames (id), bySpans (id);
    byFrames.prepare (sampleRate);
    bySpans.prepare (sampleRate);

    constexpr int totalFrames = 12000;
    const auto input = hostileInput (random, totalFrames);
    std::vector<float> frameLeft (totalFrames), frameRight (totalFrames), spanLeft (totalFrames), spanRight (totalFrames);
    for (int i = 0; i < totalFrames; ++i)
    {
        frameLeft[static_cast<std::size_t> (i)] = spanLeft[static_cast<std::size_t> (i)] = input[static_cast<std::size_t> (2 * i)];
        frameRight[static_cast<std::size_t> (i)] = spanRight[static_cast<std::size_t> (i)] = input[static_cast<std::size_t> (2 * i + 1)];
    }

    // Spans of every length a processor cuts (one frame while gliding, up to whole blocks),
    // with the values held for a while, moved, or absent (the defaults).
    const int lengths[] = { 1, 7, 64, 0, 512, 3, 1, 1, 33, 4096, 2, 63, 65, 128, 1, 200 };
    alignas (16) float values[maxParameters] {};
    randomValues (random, byFrames.getSpec(), values);

    int start = 0;
    for (int span = 0; start < totalFrames; ++span)
    {
        const int length = std::min (lengths[static_cast<std::size_t> (span) % std::size (lengths)], totalFrames - start);
        if (span % 3 == 1)
            randomValues (random, byFrames.getSpec(), values);
        const float* given = span % 11 == 5 ? nullptr : values;

        if (span == 40)
        {
            // Prepared again mid-stream (a host's restart, at another rate).
            byFrames.prepare (sampleRate * 2.0);
            bySpans.prepare (sampleRate * 2.0);
        }

        for (int i = start; i < start + length; ++i)
            byFrames.process (frameLeft[static_cast<std::size_t> (i)], frameRight[static_cast<std::size_t> (i)], given);
        bySpans.processSpan (spanLeft.data() + start, spanRight.data() + start, length, given);

        for (int i = start; i < start + length; ++i)
        {
            const auto at = static_cast<std::size_t> (i);
            ASSERT_EQ (bitsOf (frameLeft[at]), bitsOf (spanLeft[at])) << "left, frame " << i << " (span " << span << " of " << length << ")";
            ASSERT_EQ (bitsOf (frameRight[at]), bitsOf (spanRight[at])) << "right, frame " << i << " (span " << span << " of " << length << ")";
        }
        ASSERT_EQ (bitsOf (byFrames.gainReduction()), bitsOf (bySpans.gainReduction())) << "meter after span " << span;
        for (int band = 0; band < DynamicsEngine::bandCount; ++band)
            ASSERT_EQ (bitsOf (byFrames.bandReduction (band)), bitsOf (bySpans.bandReduction (band))) << "band " << band << " after span " << span;
        start += length;
    }
}

std::vector<SpanCase> spanCases()
{
    std::vector<SpanCase> cases;
    for (int id = 2; id <= 20; ++id)
        for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
            cases.push_back ({ id, sampleRate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EveryProduct, DynamicsSpanTest, testing::ValuesIn (spanCases()),
                          [] (const testing::TestParamInfo<SpanCase>& param) {
                              return "product" + std::to_string (param.param.productId) + "_" + std::to_string (static_cast<int> (param.param.sampleRate));
                          });

TEST (DynamicsSpanTest, EmptySpansChangeNothing)
{
    // A span of no frames (or a negative count) touches neither the buffers nor the engine.
    for (int id = 2; id <= 20; ++id)
    {
        DynamicsEngine engine (id), untouched (id);
        engine.prepare (48000.0);
        untouched.prepare (48000.0);
        float left = 0.5f, right = -0.5f;
        engine.processSpan (&left, &right, 0, nullptr);
        engine.processSpan (nullptr, nullptr, -4, nullptr);
        EXPECT_EQ (left, 0.5f);
        EXPECT_EQ (right, -0.5f);

        float a[2] = { 0.3f, -0.2f }, b[2] = { 0.3f, -0.2f };
        engine.process (a[0], a[1], nullptr);
        untouched.process (b[0], b[1], nullptr);
        EXPECT_EQ (bitsOf (a[0]), bitsOf (b[0])) << "product " << id;
        EXPECT_EQ (bitsOf (a[1]), bitsOf (b[1])) << "product " << id;
    }
}
} // namespace
