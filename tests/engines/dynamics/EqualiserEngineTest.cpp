// The equalisers and filters of the dynamics engine (products 11 to 20), measured through
// signals and through the designs their sections receive: transparency at 0 dB, derived
// frequencies and q values, the dynamic bells' gains and meters, mid/side independence, the
// ladder's loop gain and bounds, and the vowel interpolation.

#include "catalogue/ProductIds.h"
#include "DynamicsTestSupport.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "engines/dynamics/EqualiserGraphs.h"
#include "support/DynamicsEngineTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivsuite::DynamicsEngine;
using Access = kivsuite::DynamicsEngineTestAccess;

using namespace dynamicstest;
} // namespace

//==============================================================================
TEST (EqualiserEngine, ZeroDecibelGainsLeaveTheSignalUnchanged)
{
    // 12's high-pass and 14's high-pass always cut, so they are left out (as their boosts are
    // not the point here); every other linear product is the identity apart from rounding.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-0.8f, 0.8f);
    for (const int id : { products::rundel, products::yaskel, products::tessar, products::palomb, products::essary })
    {
        Settings settings (id);
        for (int i = 0; i < settings.spec.paramCount; ++i)
            if (std::strcmp (settings.spec.params[i].unit, "dB") == 0)
                settings.values[static_cast<std::size_t> (i)] = 0.0f;

        auto engine = prepared (id);
        for (int i = 0; i < 24000; ++i)
        {
            const float l = noise (random), r = noise (random);
            const auto out = step (engine, settings, l, r);
            ASSERT_NEAR (out.left, l, 2.0e-6f) << "ID " << id << " frame " << i;
            ASSERT_NEAR (out.right, r, 2.0e-6f) << "ID " << id << " frame " << i;
        }
    }
}

TEST (EqualiserEngine, DerivedFrequenciesAndQValuesReachTheDesigns)
{
    // 16: q 1.1 at 0 dB, 2.45 at +-15 dB; at 32 kHz its 16 kHz band sits at 0.45 fs.
    {
        Settings settings (products::palomb);
        settings.set ("gain1", 15.0f).set ("gain2", -15.0f).set ("gain3", 12.0f);
        auto engine = prepared (products::palomb, 32000.0);
        step (engine, settings, 0.1f, 0.1f);
        EXPECT_NEAR (Access::filter (engine, 0).q, 2.45, 1e-12);
        EXPECT_NEAR (Access::filter (engine, 2).q, 2.45, 1e-12);
        EXPECT_NEAR (Access::filter (engine, 4).q, 2.18, 1e-12);
        EXPECT_EQ (Access::filter (engine, 6).q, 1.1);
        EXPECT_EQ (Access::filter (engine, 22).frequency, 14400.0);
        EXPECT_EQ (Access::filter (engine, 23).frequency, 14400.0);
    }
    // 13 at 44.1 kHz with its shelf at 20 kHz designs it at 19845 Hz.
    {
        Settings settings (products::yaskel);
        settings.set ("frequency", 20000.0f).set ("gain", 6.0f);
        auto engine = prepared (products::yaskel, 44100.0);
        step (engine, settings, 0.1f, 0.1f);
        EXPECT_EQ (Access::filter (engine, 0).frequency, 19845.0);
        EXPECT_EQ (Access::filter (engine, 0).type, static_cast<int> (kivsuite::BiquadType::HighShelf));
    }
    // 11's cut shelves sit 1.8 and 1.3 times above their boost partners.
    {
        Settings settings (products::rundel);
        settings.set ("low_freq", 100.0f).set ("high_freq", 10000.0f).set ("low_cut", 6.0f);
        auto engine = prepared (products::rundel);
        step (engine, settings, 0.1f, 0.1f);
        EXPECT_NEAR (Access::filter (engine, 2).frequency, 180.0, 1e-9);
        EXPECT_EQ (Access::filter (engine, 2).gainDb, -6.0);
        EXPECT_NEAR (Access::filter (engine, 6).frequency, 13000.0, 1e-9);
    }
    // 15's scaled bands are limited like every other design.
    {
        Settings settings (products::tessar);
        settings.set ("frequency", 1.5f);
        auto engine = prepared (products::tessar, 32000.0);
        step (engine, settings, 0.1f, 0.1f);
        EXPECT_NEAR (Access::filter (engine, 6).frequency, 2400.0, 1e-9);
        EXPECT_EQ (Access::filter (engine, 10).frequency, 14400.0);
    }
}

TEST (EqualiserEngine, DynamicBellsReachTheirRangeEighteenDecibelsAboveThreshold)
{
    struct Case
    {
        float threshold, amplitude, range;
        float expectedBand0, expectedMeter;
    };
    // A 120 Hz tone at -6 dBFS: 34 dB over -40 (full range), under 0 dBFS (no gain).
    const Case cases[] = { { -40.0f, 0.5f, -6.0f, -6.0f, 6.0f },
                           { -40.0f, 0.5f, -18.0f, -18.0f, 18.0f },
                           { 0.0f, 0.5f, -6.0f, 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        Settings settings (products::vintro);
        settings.set ("threshold", c.threshold).set ("range1", c.range).set ("range2", 0.0f).set ("range3", 0.0f).set ("range4", 0.0f);
        auto engine = prepared (products::vintro);
        for (int i = 0; i < 24000; ++i)
            step (engine, settings, sine (120.0, i, rate, c.amplitude), sine (120.0, i, rate, c.amplitude));
        EXPECT_EQ (engine.bandReduction (0), c.expectedBand0) << "threshold " << c.threshold << " range " << c.range;
        EXPECT_EQ (engine.gainReduction(), c.expectedMeter) << "threshold " << c.threshold << " range " << c.range;
    }

    // Signed band values; the meter shows the deepest cut, or 0 when every active band boosts.
    {
        Settings settings (products::vintro);
        settings.set ("threshold", -60.0f).set ("range1", 4.0f).set ("range2", -9.0f).set ("range3", 5.0f).set ("range4", -2.0f);
        auto engine = prepared (products::vintro);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        for (int i = 0; i < 24000; ++i)
        {
            const float x = noise (random);
            step (engine, settings, x, x);
        }
        EXPECT_EQ (engine.bandReduction (0), 4.0f);
        EXPECT_EQ (engine.bandReduction (1), -9.0f);
        EXPECT_EQ (engine.bandReduction (2), 5.0f);
        EXPECT_EQ (engine.bandReduction (3), -2.0f);
        EXPECT_EQ (engine.gainReduction(), 9.0f);

        settings.set ("range2", 3.0f).set ("range4", 1.0f);
        for (int i = 0; i < 4800; ++i)
        {
            const float x = noise (random);
            step (engine, settings, x, x);
        }
        EXPECT_EQ (engine.gainReduction(), 0.0f);
    }

    // Between threshold and full range the gain is proportional: a 120 Hz tone 9 dB over the
    // threshold (as the band's detector reads it) cuts by half the range.
    {
        Settings settings (products::vintro);
        settings.set ("range1", -12.0f).set ("range2", 0.0f).set ("range3", 0.0f).set ("range4", 0.0f);
        auto probe = prepared (products::vintro);
        for (int i = 0; i < 24000; ++i)
            step (probe, settings.set ("threshold", 0.0f), sine (120.0, i, rate, 0.1f), sine (120.0, i, rate, 0.1f));
        const float detectorDb = kivsuite::levelDb (Access::state (probe, 0));

        auto engine = prepared (products::vintro);
        settings.set ("threshold", detectorDb - 9.0f);
        for (int i = 0; i < 24000; ++i)
            step (engine, settings, sine (120.0, i, rate, 0.1f), sine (120.0, i, rate, 0.1f));
        EXPECT_NEAR (engine.bandReduction (0), -6.0f, 0.3f);
    }
}

TEST (EqualiserEngine, MidSideShelvesLeaveMonoUnchangedWhenOnlySideGainsMove)
{
    Settings settings (products::essary);
    settings.set ("side_low", 12.0f).set ("side_high", -18.0f).set ("low_freq", 300.0f).set ("high_freq", 3000.0f);
    auto engine = prepared (products::essary);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);
    double sideEnergyIn = 0.0, sideEnergyOut = 0.0;
    for (int i = 0; i < 24000; ++i)
    {
        const float x = noise (random);
        const auto out = step (engine, settings, x, x);
        ASSERT_NEAR (out.left, x, 1.0e-6f) << "frame " << i;
        ASSERT_NEAR (out.right, x, 1.0e-6f) << "frame " << i;
    }

    // The same settings on a side-only signal do change it.
    auto sideOnly = prepared (products::essary);
    for (int i = 0; i < 24000; ++i)
    {
        const float x = sine (100.0, i, rate, 0.1f);
        const auto out = step (sideOnly, settings, x, -x);
        if (i >= 12000)
        {
            sideEnergyIn += static_cast<double> (x) * x;
            sideEnergyOut += static_cast<double> (out.left) * out.left;
        }
    }
    EXPECT_GT (10.0 * std::log10 (sideEnergyOut / sideEnergyIn), 9.0);
}

TEST (EqualiserEngine, LadderLoopGainAndBoundedOutputAtEveryDrive)
{
    Settings settings (products::drovel);
    settings.set ("resonance", 1.0f);
    auto engine = prepared (products::drovel);
    step (engine, settings, 0.1f, 0.1f);
    EXPECT_EQ (Access::ladderLoopGain (engine), 3.95);

    // The stages are tanh curves, so whatever the drive the output stays within a few times
    // the output gain and compensation (1.5 x 4 at the top of both).
    for (const float drive : { 0.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f })
        for (const float resonance : { 0.0f, 0.5f, 1.0f })
            for (const float cutoff : { 20.0f, 3000.0f, 20000.0f })
            {
                Settings s (products::drovel);
                s.set ("drive", drive).set ("resonance", resonance).set ("cutoff", cutoff).set ("output", 12.0f).set ("tracking", 4.0f);
                auto ladder = prepared (products::drovel);
                float largest = 0.0f;
                for (int i = 0; i < 9600; ++i)
                {
                    const float x = i < 4800 ? sine (110.0, i, rate, 1.0f) : (i % 64 == 0 ? 1.0f : 0.0f);
                    const auto out = step (ladder, s, x, -x);
                    ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
                    largest = std::max ({ largest, std::fabs (out.left), std::fabs (out.right) });
                }
                EXPECT_LT (largest, 4.0f * 1.5f * 3.99f) << "drive " << drive << " resonance " << resonance << " cutoff " << cutoff;
                EXPECT_GT (largest, 0.0f);
            }
}

TEST (EqualiserEngine, WideLadderGivesThePlainLaddersBits)
{
    // Where the processor runs the ladder's AVX2 build, it gives exactly the plain build's
    // output: at the defaults and both ends of every range, with ordinary, huge and non-finite
    // input that reaches the exponential tanh and the memory flush.
    if (! DynamicsEngine (products::drovel).setWideLadder (true))
        GTEST_SKIP() << "no AVX2 ladder on this processor or in this build";

    const Settings defaults (products::drovel);
    Settings allLow (products::drovel), allHigh (19);
    for (int i = 0; i < defaults.spec.paramCount; ++i)
    {
        allLow.set (defaults.spec.params[i].id, defaults.spec.params[i].min);
        allHigh.set (defaults.spec.params[i].id, defaults.spec.params[i].max);
    }
    std::mt19937 random (19);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (const Settings* settings : { &defaults, static_cast<const Settings*> (&allLow), static_cast<const Settings*> (&allHigh) })
    {
        auto wide = prepared (products::drovel), plain = prepared (products::drovel);
        ASSERT_TRUE (wide.setWideLadder (true));
        ASSERT_FALSE (plain.setWideLadder (false));
        for (int i = 0; i < 9600; ++i)
        {
            const float scale = i % 2000 < 1000 ? 0.5f : (i % 2000 < 1600 ? 20.0f : 3.0e30f);
            const float l = i % 1001 == 7 ? std::numeric_limits<float>::quiet_NaN() : scale * noise (random);
            const float r = i % 997 == 5 ? -std::numeric_limits<float>::infinity() : (i > 8000 ? 0.0f : scale * noise (random));
            const auto a = step (wide, *settings, l, r);
            const auto b = step (plain, *settings, l, r);
            ASSERT_EQ (0, std::memcmp (&a, &b, sizeof a)) << "frame " << i;
        }
    }
}

TEST (EqualiserEngine, LadderWithoutTrackingIgnoresTheEnvelope)
{
    Settings fast (products::drovel), slow (19);
    fast.set ("tracking", 0.0f).set ("response", 1.0f).set ("resonance", 0.7f);
    slow.set ("tracking", 0.0f).set ("response", 500.0f).set ("resonance", 0.7f);
    auto a = prepared (products::drovel), b = prepared (products::drovel);
    bool moved = false;
    for (int i = 0; i < 12000; ++i)
    {
        const float x = sine (220.0, i, rate, i < 6000 ? 0.9f : 0.05f);
        const auto outA = step (a, fast, x, x);
        const auto outB = step (b, slow, x, x);
        ASSERT_EQ (outA.left, outB.left) << "frame " << i;
        moved = moved || outA.left != x;
    }
    EXPECT_TRUE (moved);

    // With tracking the envelope opens the filter: more of a 6 kHz tone passes a 1 kHz cutoff.
    const auto level = [] (float tracking) {
        Settings s (products::drovel);
        s.set ("cutoff", 1000.0f).set ("tracking", tracking).set ("drive", 0.0f).set ("resonance", 0.0f);
        auto engine = prepared (products::drovel);
        double energy = 0.0;
        for (int i = 0; i < 9600; ++i)
        {
            const auto out = step (engine, s, sine (6000.0, i, rate, 0.8f), sine (6000.0, i, rate, 0.8f));
            if (i >= 4800)
                energy += static_cast<double> (out.left) * out.left;
        }
        return 10.0 * std::log10 (energy);
    };
    EXPECT_GT (level (4.0f) - level (0.0f), 12.0);
}

TEST (EqualiserEngine, VowelFormantsInterpolateGeometrically)
{
    struct Case
    {
        float vowel, morph, shift;
        std::array<double, 3> expected;
    };
    const Case cases[] = {
        { 2.5f, 0.0f, 0.0f, { std::sqrt (300.0 * 500.0), std::sqrt (2200.0 * 800.0), std::sqrt (3000.0 * 2600.0) } },
        { 4.0f, 1.0f, 0.0f, { 350.0, 650.0, 2400.0 } },
        { 0.0f, -1.0f, 0.0f, { 800.0, 1150.0, 2900.0 } },
        { 1.0f, 0.0f, 12.0f, { 800.0, 3400.0, 5200.0 } },
        { 0.25f, 0.0f, -12.0f, { 0.5 * std::pow (800.0, 0.75) * std::pow (400.0, 0.25), 0.5 * std::pow (1150.0, 0.75) * std::pow (1700.0, 0.25), 0.5 * std::pow (2900.0, 0.75) * std::pow (2600.0, 0.25) } },
    };
    for (const auto& c : cases)
    {
        Settings settings (products::kaspen);
        settings.set ("vowel", c.vowel).set ("morph", c.morph).set ("depth", 0.0f).set ("shift", c.shift);
        auto engine = prepared (products::kaspen);
        step (engine, settings, 0.1f, 0.1f);
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR (Access::filter (engine, 2 * i).frequency, c.expected[i], 1e-9 * c.expected[i])
                << "vowel " << c.vowel << " morph " << c.morph << " formant " << i;
            EXPECT_EQ (Access::filter (engine, 2 * i).type, static_cast<int> (kivsuite::BiquadType::BandPass));
        }
    }

    // The LFO sweeps the position over vowel +- depth: from vowel 1 (400 Hz) through vowel 2
    // (300 Hz, the lowest first formant) to vowel 3 (500 Hz).
    Settings moving (products::kaspen);
    moving.set ("vowel", 2.0f).set ("depth", 1.0f).set ("rate", 4.0f);
    auto engine = prepared (products::kaspen);
    step (engine, moving, 0.1f, 0.1f);
    const double start = Access::filter (engine, 0).frequency;
    double lowest = start, highest = start;
    for (int i = 1; i <= 12000; ++i)
    {
        step (engine, moving, 0.1f, 0.1f);
        lowest = std::min (lowest, Access::filter (engine, 0).frequency);
        highest = std::max (highest, Access::filter (engine, 0).frequency);
    }
    EXPECT_NEAR (lowest, 300.0, 1e-6);
    EXPECT_NEAR (highest, 500.0, 1.0);
}
