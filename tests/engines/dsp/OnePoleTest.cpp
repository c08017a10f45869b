// The one-pole low-pass: its pole, the corner limit, and the update's step response.

#include "engines/dsp/OnePole.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dsp = kivsuite::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
} // namespace

TEST (OnePole, PoleAndGainFollowTheCornerUpToItsLimit)
{
    struct Case
    {
        double cornerHz, expectedPole;
    };
    const Case cases[] = {
        { 0.0, 1.0 }, // no corner: the memory holds
        { 1000.0, std::exp (-2.0 * pi * 1000.0 / rate) },
        { 0.45 * rate, std::exp (-2.0 * pi * 0.45) }, // at the limit
        { 30000.0, std::exp (-2.0 * pi * 0.45) },     // above it: limited to 0.45 of the rate
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (dsp::onePoleCoefficient (c.cornerHz, rate), c.expectedPole, 1.0e-15) << c.cornerHz;
        EXPECT_EQ (dsp::onePoleGain (c.cornerHz, rate), static_cast<float> (1.0 - dsp::onePoleCoefficient (c.cornerHz, rate))) << c.cornerHz;
    }
}

TEST (OnePole, StepResponseRisesByOneMinusOneOverEPerTimeConstant)
{
    // A corner of fc has the time constant 1 / (2 pi fc): after that many frames of a unit step
    // the memory stands at 1 - 1/e, and it never overshoots.
    constexpr double cornerHz = 100.0;
    const float gain = dsp::onePoleGain (cornerHz, rate);
    const int frames = static_cast<int> (std::lround (rate / (2.0 * pi * cornerHz)));

    float memory = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        memory = dsp::onePoleFollow (memory, 1.0f, gain);
        ASSERT_LE (memory, 1.0f);
    }
    EXPECT_NEAR (memory, 1.0 - std::exp (-1.0), 2.0e-3);

    EXPECT_EQ (dsp::onePoleFollow (0.25f, 0.25f, gain), 0.25f) << "a settled memory stays put";
    EXPECT_EQ (dsp::onePoleFollow (0.5f, -1.0f, 1.0f), -1.0f) << "a gain of 1 follows at once";
}
