// The shared parameter limits and the "values unchanged" test.

#include "engines/dsp/ParameterReader.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace dsp = kivsuite::dsp;

namespace
{
// A small made-up spec feeds the limits table, which the tests then read directly and pass on to
// limitInto. The table works in groups of four entries, so its end is a multiple of four and the
// entries past the real parameters have all-zero ranges. The bit comparison takes that same end,
// which is how a caller can tell whether a raw block of values has changed since it was kept.
struct Range
{
    float min, max, defaultValue;
};

// Stands in for a product's spec with just the count and the ranges. Ranges not listed in the
// braces are zero-initialised, so FakeSpec { 12, {} } has twelve zero ranges.
struct FakeSpec
{
    int paramCount;
    Range params[12];
};
} // namespace

TEST (ParameterReader, LimitsComeFromTheSpecAndPadToWholeGroupsOfFour)
{
    const FakeSpec spec { 5, { { 0.0f, 1.0f, 0.5f }, { -24.0f, 24.0f, 0.0f }, { 20.0f, 20000.0f, 1000.0f }, { 0.0f, 100.0f, 50.0f }, { 0.0f, 1.0f, 1.0f } } };
    const dsp::ParameterLimits<32> limits (spec);
    EXPECT_EQ (limits.end, 8u) << "five parameters read as two groups";
    EXPECT_EQ (limits.minimums[1], -24.0f);
    EXPECT_EQ (limits.maximums[2], 20000.0f);
    EXPECT_EQ (limits.defaults[4], 1.0f);
    for (std::size_t i = 5; i < 8; ++i)
    {
        EXPECT_EQ (limits.minimums[i], 0.0f);
        EXPECT_EQ (limits.maximums[i], 0.0f);
        EXPECT_EQ (limits.defaults[i], 0.0f);
    }

    EXPECT_EQ (dsp::ParameterLimits<32> (FakeSpec { 0, {} }).end, 0u);
    EXPECT_EQ (dsp::ParameterLimits<32> (FakeSpec { 12, {} }).end, 12u);
    EXPECT_EQ (dsp::ParameterLimits<8> (FakeSpec { 12, {} }).end, 8u) << "never more than the table holds";
}

TEST (ParameterReader, SameBitsComparesBitsInEveryGroupItIsGiven)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<float, 16> kept {};
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i] = 0.25f * static_cast<float> (i);
    kept[2] = nan;

    for (const std::size_t end : { 4u, 8u, 12u, 16u })
    {
        auto values = kept;
        EXPECT_TRUE (dsp::sameBits (values.data(), kept.data(), end)) << end << ": a NaN that stays is unchanged";

        // This always changes the entry, zero included: entry 3 goes from 0.75 to -1.75. Only -0.5
        // would map to itself, and no entry is negative.
        values[end - 1] = -values[end - 1] - 1.0f;
        EXPECT_FALSE (dsp::sameBits (values.data(), kept.data(), end)) << end << ": the last entry counts";

        if (end < kept.size())
        {
            values = kept;
            values[end] = 99.0f; // beyond the end: not compared
            EXPECT_TRUE (dsp::sameBits (values.data(), kept.data(), end)) << end;
        }
    }

    std::array<float, 8> zero {}, negativeZero {};
    // Index 6 lies in the second group of four, so a comparison that stopped after the first would
    // miss it.
    negativeZero[6] = -0.0f;
    EXPECT_FALSE (dsp::sameBits (negativeZero.data(), zero.data(), 8)) << "-0 differs from +0";
    EXPECT_TRUE (dsp::sameBits (zero.data(), negativeZero.data(), 0)) << "nothing to compare is unchanged";
}

TEST (ParameterReader, LimitIntoClampsRangesAndReplacesNonFiniteValuesByDefaults)
{
    const FakeSpec spec { 5, { { 0.0f, 1.0f, 0.5f }, { -24.0f, 24.0f, 0.0f }, { 20.0f, 20000.0f, 1000.0f }, { 0.0f, 100.0f, 50.0f }, { 0.0f, 1.0f, 1.0f } } };
    const dsp::ParameterLimits<32> limits (spec);
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values are clamped, so 2 becomes 1 and -30 becomes -24. The NaN takes its default of
    // 1000, and negative infinity takes the default 50, not the minimum 0.
    const std::array<float, 8> values { 2.0f, -30.0f, std::numeric_limits<float>::quiet_NaN(), -inf, 0.25f, 7.0f, -7.0f, inf };
    alignas (16) std::array<float, 8> limited {}, kept {};
    dsp::limitInto (values.data(), limits, limited.data(), kept.data());

    const std::array<float, 8> expected { 1.0f, -24.0f, 1000.0f, 50.0f, 0.25f, 0.0f, 0.0f, 0.0f };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (limited[i], expected[i]) << "entry " << i << " (past the product's five the ranges are zero)";
    EXPECT_TRUE (dsp::sameBits (values.data(), kept.data(), limits.end)) << "the values are kept as they came";
}
