// Mid/side coding round trips, and the balance law turns down only the far channel.

#include "engines/dsp/MidSide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dsp = kivsuite::dsp;

// Pairs are encoded and decoded again at two scales, then the balance is applied to a pair of ones
// so that the outputs are the channel gains themselves. Decoding takes no scale, so what the
// encoder's scale leaves over is the caller's to undo.
TEST (MidSide, HalfScaleIsUndoneExactlyAndOrthonormalScaleWithItsOwnScale)
{
    // These values and their halved sums are exact in binary, which is why the half-scale trip can
    // be compared without a tolerance.
    const float pairs[][2] = { { 0.75f, -0.25f }, { 1.0f, 1.0f }, { -0.5f, 0.5f }, { 0.0f, 0.0f } };
    for (const auto& p : pairs)
    {
        const auto half = dsp::midSideOf (p[0], p[1], 0.5f);
        EXPECT_EQ (half.mid, 0.5f * (p[0] + p[1]));
        EXPECT_EQ (half.side, 0.5f * (p[0] - p[1]));
        float l = 0.0f, r = 0.0f;
        dsp::leftRightOf (half.mid, half.side, l, r);
        EXPECT_EQ (l, p[0]);
        EXPECT_EQ (r, p[1]);

        constexpr float orthonormal = 0.70710677f;
        const auto unit = dsp::midSideOf (p[0], p[1], orthonormal);
        dsp::leftRightOf (unit.mid, unit.side, l, r);
        // Encoding at scale s and decoding returns 2s times the input; another factor s gives 2s²
        // = 1 for s = 0.7071.
        EXPECT_NEAR (l * orthonormal, p[0], 1.0e-6f);
        EXPECT_NEAR (r * orthonormal, p[1], 1.0e-6f);
    }

    // A mono signal has no side; a signal in one channel only has mid and side alike.
    EXPECT_EQ (dsp::midSideOf (0.3f, 0.3f, 0.5f).side, 0.0f);
    const auto leftOnly = dsp::midSideOf (0.8f, 0.0f, 0.5f);
    EXPECT_EQ (leftOnly.mid, leftOnly.side);
}

TEST (MidSide, BalanceTurnsDownTheFarChannelOnly)
{
    struct Case
    {
        float balance, left, right;
    };
    // The far channel's gain is 1 - |balance|: 0.25 leaves the left at 0.75.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { 0.25f, 0.75f, 1.0f },
        { 1.0f, 0.0f, 1.0f },
        { -0.5f, 1.0f, 0.5f },
        { -1.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        float l = 1.0f, r = 1.0f;
        dsp::applyBalance (c.balance, l, r);
        EXPECT_EQ (l, c.left) << c.balance;
        EXPECT_EQ (r, c.right) << c.balance;
    }
}
