// Modulation and pitch (41 to 45, 47, 48) measured through signals: the ensemble's voice
// count, the flanger's latency-aligned cancellation and through-zero sweep, the phaser as an
// all-pass, the rotor's spin-up, the tremolo's gain swing, the doubler's detune and the
// frequency shifter's sideband, mirror rejection and frequency accuracy.

#include "catalogue/ProductIds.h"
#include "TimeRig.h"

#include <algorithm>

namespace products = kivsuite::products;

namespace
{
using namespace timetest;

/** Upward zero crossings per second of one side over [first, first + count). */
double crossingsPerSecond (const std::vector<Frame>& signal, bool left, std::size_t first, std::size_t count)
{
    int crossings = 0;
    for (std::size_t n = first + 1; n < first + count; ++n)
    {
        const float a = left ? signal[n - 1].l : signal[n - 1].r;
        const float b = left ? signal[n].l : signal[n].r;
        if (a < 0.0f && b >= 0.0f)
            ++crossings;
    }
    return crossings * rate / static_cast<double> (count);
}

double rms (const std::vector<Frame>& signal, bool left, std::size_t first, std::size_t count)
{
    return kivtest::rms (channel (signal, left), first, count);
}
} // namespace

//==============================================================================
TEST (Ensemble, OneVoiceIsTheCentredLeftLine)
{
    // Voice 0 reads the left input's line and sits in the centre: a right-only input gives
    // silence, a left-only input the same signal on both sides.
    TimeRig leftOnly (products::kelmar, { { "voices", 1.0f }, { "mix", 1.0f } });
    TimeRig rightOnly (products::kelmar, { { "voices", 1.0f }, { "mix", 1.0f } });
    auto input = noise (framesFor (0.3), 0.5f, 61u);
    double rightEnergy = 0.0, leftEnergy = 0.0;
    for (const auto& frame : input)
    {
        const auto r = rightOnly.process ({ 0.0f, frame.r });
        rightEnergy += static_cast<double> (r.l) * r.l + static_cast<double> (r.r) * r.r;
        const auto l = leftOnly.process ({ frame.l, 0.0f });
        leftEnergy += static_cast<double> (l.l) * l.l;
        ASSERT_NEAR (l.l, l.r, 1.0e-6f) << "the same wet signal, blended with different dry sides";
    }
    EXPECT_EQ (rightEnergy, 0.0);
    EXPECT_GT (leftEnergy, 1.0);
}

TEST (Ensemble, VoiceCountRoundsToTheNearest)
{
    TimeRig a (products::kelmar, { { "voices", 2.5f } }), b (41, { { "voices", 3.0f } }), c (41, { { "voices", 2.0f } });
    const auto input = noise (framesFor (0.2), 0.5f, 62u);
    const auto outA = a.run (input), outB = b.run (input), outC = c.run (input);
    bool differsFromTwo = false;
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_TRUE (sameBits (outA[i].l, outB[i].l) && sameBits (outA[i].r, outB[i].r)) << "frame " << i;
        differsFromTwo = differsFromTwo || outA[i].l != outC[i].l;
    }
    EXPECT_TRUE (differsFromTwo);
}

//==============================================================================
TEST (Flanger, StillTapCancelsTheAlignedDryAtPolarityMinusOne)
{
    // Offset and depth 0 in through-zero mode: the tap reads exactly the latency, so the wet
    // signal is the dry signal delayed like the dry path, and polarity -1 at mix 0.5 cancels.
    TimeRig rig (products::lorvic, { { "delay", 0.0f }, { "depth", 0.0f }, { "feedback", 0.0f }, { "throughzero", 1.0f }, { "polarity", -1.0f }, { "mix", 0.5f } });
    ASSERT_EQ (rig.engine.latencySamples(), 576);
    const auto output = rig.run (noise (framesFor (0.3), 0.8f, 63u));
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_TRUE (output[i].l == 0.0f && output[i].r == 0.0f) << "frame " << i;
}

TEST (Flanger, WetTapSitsAtTheLatencyAndPassesAheadOfIt)
{
    // An impulse's wet response with a still tap: at the latency (576 frames) for offset 0,
    // 5 ms (240 frames) ahead of it for offset -5 in through-zero mode, and 11 ms behind it
    // without through-zero.
    struct Case
    {
        float offsetMs;
        float throughZero;
        std::size_t frame;
    };
    const Case cases[] = { { 0.0f, 1.0f, 576 }, { -5.0f, 1.0f, 336 }, { 0.0f, 0.0f, 576 + 528 } };

    for (const auto& c : cases)
    {
        TimeRig rig (products::lorvic, { { "delay", c.offsetMs }, { "depth", 0.0f }, { "feedback", 0.0f }, { "throughzero", c.throughZero }, { "polarity", 1.0f }, { "mix", 1.0f } });
        const auto output = rig.run (impulse (framesFor (0.05)));
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ (output[i].l, i == c.frame ? 1.0f : 0.0f) << "offset " << c.offsetMs << ", frame " << i;
    }
}

//==============================================================================
TEST (Phaser, WithoutFeedbackOrSweepItIsAnAllPass)
{
    // Sines keep their level through twelve (or two) stages at any frequency.
    for (const float stages : { 12.0f, 2.0f })
    {
        for (const double frequency : { 100.0, 700.0, 3000.0, 12000.0 })
        {
            TimeRig rig (products::marnel, { { "stages", stages }, { "depth", 0.0f }, { "feedback", 0.0f }, { "mix", 1.0f } });
            const auto output = rig.run (sineFrames (frequency, framesFor (0.5)));
            const auto settled = static_cast<std::size_t> (framesFor (0.25));
            const double level = rms (output, true, settled, settled) / (0.5 / std::sqrt (2.0));
            EXPECT_NEAR (20.0 * std::log10 (level), 0.0, 0.01) << stages << " stages at " << frequency << " Hz";
        }
    }
}

TEST (Phaser, FewerStagesKeepTheOthersMemories)
{
    // Twelve stages ring with noise, then two stages run on silence until they are empty. Back
    // at twelve stages, the ten stages that paused still hold their memories and sound.
    TimeRig rig (products::marnel, { { "stages", 12.0f }, { "feedback", 0.0f }, { "depth", 0.0f }, { "mix", 1.0f } });
    rig.run (noise (framesFor (0.2)));
    rig.set ("stages", 2.0f);
    const auto paused = rig.silence (framesFor (1.0));
    EXPECT_EQ (paused.back().l, 0.0f);
    rig.set ("stages", 12.0f);
    const auto resumed = rig.silence (100);
    EXPECT_GT (energy (resumed, 0, resumed.size()), 1.0e-6);
}

//==============================================================================
TEST (Rotor, SpinsUpToSixtyThreePercentInOneAccelerationTime)
{
    struct Case
    {
        float acceleration;
    };
    for (const auto c : { Case { 1.0f }, Case { 0.3f } })
    {
        TimeRig rig (products::nevrin, { { "fast", 0.0f }, { "acceleration", c.acceleration } });
        rig.silence (framesFor (12.0 * c.acceleration));
        EXPECT_NEAR (rig.engine.getRotorSpeed(), 0.75, 1.0e-4) << "settled slow";

        rig.set ("fast", 1.0f);
        rig.silence (framesFor (c.acceleration));
        const double progress = (rig.engine.getRotorSpeed() - 0.75) / (6.3 - 0.75);
        EXPECT_NEAR (progress, 1.0 - std::exp (-1.0), 0.005) << "acceleration " << c.acceleration;
    }
}

TEST (Rotor, HornAndDrumShareTheSignalBySplit)
{
    // Horn balance 1: only the horn (the high band) sounds; 0: only the drum (the low band).
    auto levels = [] (float balance, double frequency) {
        TimeRig rig (products::nevrin, { { "balance", balance }, { "crossover", 800.0f }, { "mix", 1.0f } });
        const auto output = rig.run (sineFrames (frequency, framesFor (1.0)));
        return rms (output, true, static_cast<std::size_t> (framesFor (0.5)), static_cast<std::size_t> (framesFor (0.5)));
    };
    EXPECT_GT (levels (1.0f, 5000.0), 5.0 * levels (1.0f, 60.0));
    EXPECT_GT (levels (0.0f, 60.0), 5.0 * levels (0.0f, 5000.0));
}

//==============================================================================
TEST (Tremolo, GainSwingsBetweenOneAndOneMinusDepth)
{
    struct Case
    {
        float shape;
        float depth;
        float pan;
        float phase;
    };
    const Case cases[] = { { 0.0f, 0.8f, 0.0f, 0.0f }, { 1.0f, 0.6f, 0.0f, 90.0f }, { 0.0f, 1.0f, 1.0f, 0.0f }, { 0.5f, 0.5f, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        TimeRig rig (products::ombrel, { { "rate", 4.0f }, { "shape", c.shape }, { "depth", c.depth }, { "pan", c.pan }, { "phase", c.phase }, { "mix", 1.0f } });
        float lowest = 2.0f, highest = -1.0f;
        for (int n = 0; n < framesFor (0.5); ++n)
        {
            const auto gain = rig.process ({ 1.0f, 1.0f });
            lowest = std::min ({ lowest, gain.l, gain.r });
            highest = std::max ({ highest, gain.l, gain.r });
            ASSERT_GE (std::min (gain.l, gain.r), 1.0f - c.depth - 1.0e-6f) << "shape " << c.shape;
            ASSERT_LE (std::max (gain.l, gain.r), 1.0f + 1.0e-6f) << "shape " << c.shape;
            if (c.pan >= 0.5f)
            {
                ASSERT_NEAR (gain.l + gain.r, 2.0f - c.depth, 1.0e-6f) << "auto-pan mirrors the sides";
            }
        }
        if (c.shape == 0.0f)
        {
            // The sine reaches both ends of its swing.
            EXPECT_NEAR (lowest, 1.0f - c.depth, 1.0e-4f);
            EXPECT_NEAR (highest, 1.0f, 1.0e-4f);
        }
    }
}

//==============================================================================
TEST (Doubler, DetunesTheVoicesInOppositeDirections)
{
    // Spread 1 puts voice 0 (left input, shifted down) on the left and voice 1 on the right.
    TimeRig rig (products::quorin, { { "detune", 30.0f }, { "spread", 1.0f }, { "balance", 0.0f }, { "mix", 1.0f } });
    const auto output = rig.run (sineFrames (1000.0, framesFor (2.5)));
    const auto first = static_cast<std::size_t> (framesFor (0.5));
    const auto count = static_cast<std::size_t> (framesFor (2.0));
    EXPECT_NEAR (crossingsPerSecond (output, true, first, count), 1000.0 * std::exp2 (-30.0 / 1200.0), 2.0);
    EXPECT_NEAR (crossingsPerSecond (output, false, first, count), 1000.0 * std::exp2 (30.0 / 1200.0), 2.0);
}

TEST (Doubler, NoDetuneReadsOneTapHalfAWindowBehind)
{
    // At detune 0 the window phase stays at 0: the crossfade weight is 0 and only the second
    // tap sounds, half a window (35 / 2 ms) after the base delay (18 ms): one unshifted copy.
    TimeRig rig (products::quorin, { { "detune", 0.0f }, { "delay", 18.0f }, { "window", 35.0f }, { "spread", 1.0f }, { "balance", 0.0f }, { "mix", 1.0f } });
    const auto output = rig.run (impulse (framesFor (0.1), 1.0f, 0.0f));
    const auto tap = static_cast<std::size_t> ((18.0 + 17.5) * 0.001 * rate);
    for (std::size_t i = 1; i < output.size(); ++i)
        ASSERT_EQ (output[i].l, i == tap ? 1.0f : 0.0f) << "frame " << i;
}

//==============================================================================
TEST (FrequencyShifter, MovesAToneWithTheMirrorImageSixtyDecibelsDown)
{
    struct Case
    {
        float shift;
        double wanted;
        double mirror;
    };
    for (const auto& c : { Case { 100.0f, 1100.0, 900.0 }, Case { -100.0f, 900.0, 1100.0 }, Case { 250.0f, 1250.0, 750.0 } })
    {
        TimeRig rig (products::rasmel, { { "shift", c.shift }, { "fine", 0.0f }, { "ring", 0.0f }, { "mix", 1.0f } });
        const auto output = rig.run (sineFrames (1000.0, framesFor (0.6)));
        const auto first = static_cast<std::size_t> (framesFor (0.1));
        const auto count = static_cast<std::size_t> (framesFor (0.5));
        for (const bool left : { true, false })
        {
            const double wanted = levelDb (output, left, c.wanted, first, count);
            const double mirror = levelDb (output, left, c.mirror, first, count);
            const double original = levelDb (output, left, 1000.0, first, count);
            // A 0.5 sine reads -12 dB through the Hann window.
            EXPECT_NEAR (wanted, -12.04, 0.1) << "shift " << c.shift;
            EXPECT_GT (wanted - mirror, 60.0) << "shift " << c.shift;
            EXPECT_GT (wanted - original, 60.0) << "shift " << c.shift;
        }
    }
}

TEST (FrequencyShifter, RingBlendGivesBothSidebands)
{
    TimeRig rig (products::rasmel, { { "shift", 100.0f }, { "ring", 1.0f }, { "mix", 1.0f } });
    const auto output = rig.run (sineFrames (1000.0, framesFor (0.6)));
    const auto first = static_cast<std::size_t> (framesFor (0.1));
    const auto count = static_cast<std::size_t> (framesFor (0.5));
    // Ring modulation by a cosine: half the amplitude in each sideband.
    EXPECT_NEAR (levelDb (output, true, 1100.0, first, count), -18.06, 0.1);
    EXPECT_NEAR (levelDb (output, true, 900.0, first, count), -18.06, 0.1);
}

TEST (FrequencyShifter, NoShiftIsTheInputDelayedBySixtyFourFrames)
{
    TimeRig rig (products::rasmel, { { "shift", 0.0f }, { "fine", 0.0f }, { "ring", 0.0f }, { "output", -6.0f }, { "mix", 1.0f } });
    ASSERT_EQ (rig.engine.latencySamples(), 64);
    const float gain = std::pow (10.0f, 0.05f * -6.0f);
    const auto input = noise (framesFor (0.1), 0.5f, 71u);
    const auto output = rig.run (input);
    for (std::size_t i = 0; i < output.size(); ++i)
    {
        const Frame expected = i >= 64 ? input[i - 64] : Frame {};
        ASSERT_NEAR (output[i].l, expected.l * gain, 1.0e-6f) << "frame " << i;
        ASSERT_NEAR (output[i].r, expected.r * gain, 1.0e-6f) << "frame " << i;
    }
}

TEST (FrequencyShifter, ShiftFineAndOffsetAddUpWithoutDrift)
{
    // A DC input comes out as the oscillator itself, cos (2 pi f t). Over ten seconds it must
    // follow the exact sum of the three settings: formed in float, the sum below would be off
    // by several 1e-5 Hz and the phase would drift by more than the tolerance.
    const float shift = 1234.567f, fine = 0.0123f, stereo = -37.77f;
    const double left = static_cast<double> (shift) + static_cast<double> (fine);
    const double right = left + static_cast<double> (stereo);
    ASSERT_GT (std::fabs (static_cast<double> (shift + fine) - left), 2.0e-5) << "the settings must round in float";

    TimeRig rig (products::rasmel, { { "shift", shift }, { "fine", fine }, { "stereo", stereo }, { "ring", 0.0f }, { "output", 0.0f }, { "mix", 1.0f } });
    const int frames = framesFor (10.0);
    double worst = 0.0;
    for (int n = 0; n < frames; ++n)
    {
        const auto out = rig.process ({ 1.0f, 1.0f });
        if (n < 200)
            continue;
        // The phase advances before it is used: frame n plays phase (n + 1) f / rate.
        const auto expected = [n] (double f) {
            const long double cycles = static_cast<long double> (n + 1) * static_cast<long double> (f) / static_cast<long double> (rate);
            return std::cos (2.0 * pi * static_cast<double> (cycles - std::floor (cycles)));
        };
        worst = std::max ({ worst, std::fabs (out.l - expected (left)), std::fabs (out.r - expected (right)) });
    }
    EXPECT_LT (worst, 1.0e-4);
}
