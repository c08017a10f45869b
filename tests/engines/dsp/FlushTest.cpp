// The memory flush: tiny and non-finite values stored as 0, everything else unchanged, with the
// same rule on scalars and on every lane.

#include "engines/dsp/Flush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace kivsuite::dsp;

// One table of edge values, each marked as kept or zeroed, drives both the scalar flush and the
// lane types, so both are held to the same rule. The scalar test walks the table directly; the
// lane test loads it in sliding windows and compares bit patterns. Two further tests pick their
// own values: one lies between the families' levels, the other takes the flush apart into zeroing
// below a level and zeroing what is not finite.
template <typename S>
struct FlushCase
{
    S input;
    bool kept; // at the time family's level
};

template <typename S>
std::vector<FlushCase<S>> flushCases()
{
    // The level itself is kept and half of it is zeroed, so the limit is inclusive: a magnitude
    // equal to the level survives.
    const auto level = static_cast<S> (timeFlushLevel);
    return { { S (0.5), true },
             { S (-0.5), true },
             { level, true },
             { -level, true },
             { level * S (0.5), false },
             { std::numeric_limits<S>::denorm_min(), false },
             { std::numeric_limits<S>::max(), true },
             { -std::numeric_limits<S>::max(), true },
             { std::numeric_limits<S>::infinity(), false },
             { -std::numeric_limits<S>::infinity(), false },
             { std::numeric_limits<S>::quiet_NaN(), false },
             { S (0), false } };
}

template <typename L>
void expectLanesFlushLikeScalars()
{
    using S = typename L::Value;
    const auto cases = flushCases<S>();
    // Sliding the start by one each time brings every case into every lane. With 12 cases, start
    // 11 loads cases 11, 0, 1 and so on up to 6.
    for (std::size_t start = 0; start < cases.size(); ++start)
    {
        S values[8];
        for (int i = 0; i < 8; ++i)
            values[i] = cases[(start + static_cast<std::size_t> (i)) % cases.size()].input;
        const L flushedLanes = flushed (L::load (values), static_cast<S> (timeFlushLevel));
        for (int i = 0; i < L::lanes; ++i)
        {
            const auto& c = cases[(start + static_cast<std::size_t> (i)) % cases.size()];
            const S expected = c.kept ? c.input : S (0);
            // Comparing bits makes a flushed lane hold +0 exactly; a plain float comparison would
            // also accept -0, for example from negative infinity.
            EXPECT_EQ (toBits (flushedLanes[i]), toBits (expected)) << "lanes " << L::lanes << ", input " << c.input;
        }
    }
}

TEST (Flush, ScalarsKeepOrdinaryValuesAndZeroTinyOrNonFiniteOnes)
{
    for (const auto& c : flushCases<float>())
    {
        const float f = flushed (c.input, timeFlushLevel);
        EXPECT_EQ (toBits (f), toBits (c.kept ? c.input : 0.0f)) << c.input;
    }
    for (const auto& c : flushCases<double>())
    {
        // The table is built round timeFlushLevel, so its verdicts hold here only while
        // dynamicsFlushLevel is above half that level and not above the level itself.
        const double d = flushed (c.input, static_cast<double> (dynamicsFlushLevel));
        EXPECT_EQ (toBits (d), toBits (c.kept ? c.input : 0.0)) << c.input;
    }
}

TEST (Flush, EveryLaneFollowsTheScalarRule)
{
    expectLanesFlushLikeScalars<Float2>();
    expectLanesFlushLikeScalars<Float4>();
    expectLanesFlushLikeScalars<Float8>();
    expectLanesFlushLikeScalars<Double2>();
    expectLanesFlushLikeScalars<Double4>();
    expectLanesFlushLikeScalars<Double8>();
}

TEST (Flush, EachFamilyFlushesAtItsOwnLevel)
{
    const float between = 1.0e-22f;
    EXPECT_EQ (flushed (between, colourFlushLevel), 0.0f);
    EXPECT_EQ (flushed (between, timeFlushLevel), between);
    EXPECT_EQ (flushed (between, dynamicsFlushLevel), between);
    EXPECT_EQ (flushed (between, instrumentFlushLevel), between);
}

TEST (Flush, ZeroingBelowALevelLetsNonFiniteValuesThrough)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Float4 x (1.0e-30f, -inf, std::nanf (""), -0.25f);
    const Float4 zeroed = zeroedBelow (x, timeFlushLevel);
    EXPECT_EQ (zeroed[0], 0.0f);
    EXPECT_EQ (zeroed[1], -inf);
    EXPECT_TRUE (std::isnan (zeroed[2]));
    EXPECT_EQ (zeroed[3], -0.25f);
    EXPECT_TRUE (std::isnan (zeroedBelow (std::nanf (""), timeFlushLevel)));

    // The other half of the rule looks at finiteness alone, so 1.0e-30 survives here although
    // zeroedBelow cleared it.
    const Float4 finite = finiteOrZero (x);
    EXPECT_EQ (finite[0], 1.0e-30f);
    EXPECT_EQ (finite[1], 0.0f);
    EXPECT_EQ (finite[2], 0.0f);
    EXPECT_EQ (finite[3], -0.25f);
    EXPECT_EQ (finiteOrZero (inf), 0.0f);
}
} // namespace
