// The noise generators: each follows its exact sequence and stays within its range.

#include "engines/dsp/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dsp = kivsuite::dsp;

// Each generator advances a 32-bit state passed by reference and returns that state mapped to a
// float or double. The tests follow the state and the value together, against a reference sequence
// or a formula written out here, and then check the range over many steps. The upper end differs:
// the float xorshift may reach 1, the other two stay below it.
TEST (Noise, XorshiftInDoubleIsTheStateScaledToMinusOneToOne)
{
    std::uint32_t state = 73919;
    std::uint32_t reference = 73919;
    double lowest = 1.0, highest = -1.0;
    for (int i = 0; i < 100000; ++i)
    {
        reference ^= reference << 13;
        reference ^= reference >> 17;
        reference ^= reference << 5;
        const double value = dsp::xorshiftNoise (state);
        ASSERT_EQ (state, reference);
        ASSERT_EQ (value, reference * std::ldexp (1.0, -31) - 1.0);
        lowest = std::min (lowest, value);
        highest = std::max (highest, value);
    }
    EXPECT_GE (lowest, -1.0);
    EXPECT_LT (highest, 1.0);
    EXPECT_LT (lowest, -0.99);
    EXPECT_GT (highest, 0.99);
}

TEST (Noise, XorshiftInFloatSpansMinusOneToExactlyOne)
{
    // The state before a given state: each xorshift step is invertible.
    const auto undoLeft = [] (std::uint32_t y, int shift) { std::uint32_t x = y; for (int i = 0; i < 32 / shift + 1; ++i) x = y ^ (x << shift); return x; };
    const auto undoRight = [] (std::uint32_t y, int shift) { std::uint32_t x = y; for (int i = 0; i < 32 / shift + 1; ++i) x = y ^ (x >> shift); return x; };
    // The step shifts left by 13, right by 17 and left by 5, so the undoing runs in reverse order.
    // Each pass of an undo loop settles another group of shift bits: for 5, the five known at the
    // start grow past 32 within seven passes.
    const auto stateBefore = [&] (std::uint32_t state) { return undoLeft (undoRight (undoLeft (state, 5), 17), 13); };

    std::uint32_t top = stateBefore (0xffffffffu);
    EXPECT_EQ (dsp::xorshiftNoiseFloat (top), 1.0f);
    EXPECT_EQ (top, 0xffffffffu);
    // A state with only its low eight bits set must still land on exactly -1.
    std::uint32_t bottom = stateBefore (0x000000ffu);
    EXPECT_EQ (dsp::xorshiftNoiseFloat (bottom), -1.0f);

    std::uint32_t state = 6464791u;
    std::uint32_t same = state;
    double sum = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const float n = dsp::xorshiftNoiseFloat (state);
        ASSERT_EQ (state, dsp::xorshiftStep (same)) << "the float and double forms share one sequence";
        same = state;
        ASSERT_GE (n, -1.0f);
        ASSERT_LE (n, 1.0f);
        // Zero is a fixed point of the xorshift step, so a state that got there would give the
        // same value for ever.
        ASSERT_NE (state, 0u);
        sum += n;
    }
    EXPECT_NEAR (sum / 100000.0, 0.0, 0.01);
}

TEST (Noise, CongruentialFollowsItsSequenceInMinusOneToOne)
{
    std::uint32_t seed = 1;
    const float first = dsp::congruentialNoise (seed);
    EXPECT_EQ (seed, 1u * 1664525u + 1013904223u);
    // The top 24 bits fit a float exactly, so the largest result is just below 1. Seed 1 becomes
    // 1015568748, which gives about -0.527.
    EXPECT_FLOAT_EQ (first, static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);

    for (int i = 0; i < 10000; ++i)
    {
        const float x = dsp::congruentialNoise (seed);
        ASSERT_GE (x, -1.0f);
        ASSERT_LT (x, 1.0f);
    }
}
