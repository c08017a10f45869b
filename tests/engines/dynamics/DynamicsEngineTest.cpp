// The dynamics engine frame and its products 2 to 10, measured through signals: steady levels,
// steps, single peaks, tones in and out of a band, non-finite and huge samples, and every
// parameter at the ends of its range.

#include "catalogue/ProductIds.h"
#include "DynamicsTestSupport.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "support/DynamicsEngineTestAccess.h"
#include "support/ProductTable.h"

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

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// Both bounds are inclusive, so loops over them run while id <= lastProduct. The parameterised
// tests take their IDs from the catalogue instead and do not read these two.
constexpr int firstProduct = 2;
constexpr int lastProduct = 20;

/** Seeded noise with a slow swell, peaking near `peak`, so followers rise and fall. */
std::vector<Frame> programme (int frames, unsigned seed, float peak = 0.8f)
{
    // The seed fixes the generator's sequence, but the standard leaves the arithmetic of
    // uniform_real_distribution to the library. Tests therefore compare two engines fed the same
    // signal, or check bounds, and store no expected samples.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<Frame> signal (static_cast<std::size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        // The swell runs between 0.10 and 1.00 three times a second. At 48 kHz a cycle lasts 16000
        // frames and first peaks at frame 4000, so even a 4800-frame programme reaches full level
        // once.
        const auto swell = static_cast<float> (0.55 + 0.45 * std::sin (2.0 * pi * 3.0 * i / rate));
        // Elements of a braced list are evaluated left to right, so the left channel takes its
        // random value first. The two channels share the swell but carry independent noise.
        signal[static_cast<std::size_t> (i)] = { peak * swell * uniform (random), peak * swell * uniform (random) };
    }
    return signal;
}

bool sameBits (float a, float b)
{
    // Comparing bytes is stricter than == in one way and looser in another: +0 and -0 differ,
    // while two NaNs with the same bits match. Tests that must exclude NaN check isfinite
    // separately.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

//==============================================================================
// The frame
//==============================================================================
TEST (DynamicsEngine, PrepareLimitsTheRateAndSizesTheLimiter)
{
    // The sizes follow from the rate in use: latency is 10 ms, the ring holds one sample more, and
    // the leaves are the smallest power of two that holds the ring. At 8000 Hz that gives 80, 81
    // and 128.
    struct Case
    {
        double requested, used;
        int latency;
        std::size_t ring, leaves;
    };
    // A rate that is not finite or lies below 8000 Hz falls back to 44100 rather than to the
    // nearest limit, so 7999 gives 44100 but 8000 is kept. A huge finite rate is clamped to 1.0e7
    // instead, which gives 100000 frames of latency.
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 44100.0, 441, 442, 512 },
        { std::numeric_limits<double>::infinity(), 44100.0, 441, 442, 512 },
        { -48000.0, 44100.0, 441, 442, 512 },
        { 7999.0, 44100.0, 441, 442, 512 },
        { 8000.0, 8000.0, 80, 81, 128 },
        { 44100.0, 44100.0, 441, 442, 512 },
        { 48000.0, 48000.0, 480, 481, 512 },
        { 96000.0, 96000.0, 960, 961, 1024 },
        { 192000.0, 192000.0, 1920, 1921, 2048 },
        { 1.0e12, 1.0e7, 100000, 100001, 131072 }, // far beyond any interface: limited
    };

    DynamicsEngine limiter (products::ostrel);
    DynamicsEngine compressor (products::torvik);
    // The same two engines go through all the rows in turn, so the ring has to shrink (442 to 81)
    // as well as grow. A size left over from the previous prepare would fail the next row.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        limiter.prepare (c.requested);
        EXPECT_EQ (limiter.getSampleRate(), c.used);
        EXPECT_EQ (limiter.latencySamples(), c.latency);
        EXPECT_EQ (Access::ringSize (limiter), c.ring);
        EXPECT_EQ (Access::treeLeaves (limiter), c.leaves);
        // A binary tree with 512 leaves has 1023 nodes, so a flat array of twice the leaf count
        // holds it with one entry to spare.
        EXPECT_EQ (Access::treeSize (limiter), 2 * c.leaves);

        compressor.prepare (c.requested);
        EXPECT_EQ (compressor.getSampleRate(), c.used);
        // The compressor is the control: it has no lookahead, so prepare must neither report a
        // delay nor allocate a ring for it at any rate.
        EXPECT_EQ (compressor.latencySamples(), 0);
        EXPECT_EQ (Access::ringSize (compressor), 0u);
    }
}

namespace
{
/** One test per dynamics product. */
class DynamicsEngineProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (DynamicsEngineProduct, ConstructionAndPrepareLeaveGainSlotsAtUnityAndTheRestAtZero)
{
    const int id = GetParam();
    DynamicsEngine engine (id);
    EXPECT_EQ (engine.getSampleRate(), 44100.0);
    EXPECT_EQ (engine.latencySamples(), 0) << "the limiter has no ring before prepare";

    // The first round checks the state left by the constructor. The engine then runs on a loud
    // signal and is prepared again, so the second round checks that prepare clears what processing
    // left behind.
    for (int round = 0; round < 2; ++round)
    {
        // Slots 8 to 15 hold multiplicative gains, whose resting value is 1; starting them at 0
        // would mute the first frames. The other slots rest at 0.
        for (std::size_t slot = 0; slot < DynamicsEngine::stateCount; ++slot)
            EXPECT_EQ (Access::state (engine, slot), slot >= 8 && slot <= 15 ? 1.0f : 0.0f) << "ID " << id << " slot " << slot;
        EXPECT_FALSE (Access::gateOpen (engine));
        EXPECT_EQ (Access::holdCounter (engine), 0);
        EXPECT_EQ (Access::feedbackLevel (engine), 0.0f);
        EXPECT_EQ (engine.gainReduction(), 0.0f);

        const Settings settings (id);
        for (const auto& frame : programme (4800, 7))
            step (engine, settings.data(), frame.left, frame.right);
        engine.prepare (rate);
    }
}

TEST_P (DynamicsEngineProduct, ParametersAreLimitedAndNonFiniteOnesUseTheirDefaults)
{
    const int id = GetParam();

    const auto signal = programme (9600, 11);
    const Settings defaults (id);
    Settings nonFinite (id), tooLow (id), tooHigh (id), lowest (id), highest (id);
    for (int i = 0; i < defaults.spec.paramCount; ++i)
    {
        const auto slot = static_cast<std::size_t> (i);
        // Even parameters get NaN and odd ones minus infinity. Minus infinity must not be mistaken
        // for a very low value: it has to give the default, while the finite -1.0e30 below has to
        // give the minimum.
        nonFinite.values[slot] = i % 2 == 0 ? notANumber : -inf;
        tooLow.values[slot] = -1.0e30f;
        tooHigh.values[slot] = 1.0e30f;
        lowest.values[slot] = defaults.spec.params[i].min;
        highest.values[slot] = defaults.spec.params[i].max;
    }

    struct Pair
    {
        const float* given;
        const float* meant;
        const char* what;
    };
    // Each row pairs the values handed to one engine with the in-range values they must be
    // equivalent to. A null pointer stands for a full set of defaults.
    const Pair pairs[] = { { nullptr, defaults.data(), "null values" }, { nonFinite.data(), defaults.data(), "non-finite values" }, { tooLow.data(), lowest.data(), "values below the range" }, { tooHigh.data(), highest.data(), "values above the range" } };
    for (const auto& pair : pairs)
    {
        auto a = prepared (id), b = prepared (id);
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            const auto x = step (a, pair.given, signal[i].left, signal[i].right);
            const auto y = step (b, pair.meant, signal[i].left, signal[i].right);
            // The outputs must match bit for bit, and so must the meter, which can reveal a
            // difference in the detector that has not yet reached the output. ASSERT ends the test
            // at the first differing frame instead of reporting thousands.
            ASSERT_TRUE (sameBits (x.left, y.left) && sameBits (x.right, y.right) && sameBits (a.gainReduction(), b.gainReduction()))
                << "ID " << id << ", " << pair.what << ", frame " << i;
        }
    }
}

TEST (DynamicsEngine, NonFiniteInputIsProcessedAsSilence)
{
    auto signal = programme (4800, 13);
    // The range reaches past both ends of the product IDs, so the engine's pass-through for
    // unknown IDs is held to the same rule: non-finite input comes out as silence there too.
    for (int id = 0; id <= 22; ++id)
    {
        auto a = prepared (id), b = prepared (id);
        const Settings settings (id);
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            // The periods 17 and 23 make the channels fail mostly one at a time, which shows that
            // a bad sample on one side leaves the other side alone. They first coincide at frame
            // 258 and then every 391 frames. Frame 3 puts minus infinity on the left and frame 20
            // a NaN.
            const bool poisoned = i % 17 == 3;
            const float left = poisoned ? (i % 2 == 0 ? notANumber : -inf) : signal[i].left;
            const float right = i % 23 == 5 ? inf : signal[i].right;
            const auto x = step (a, settings.data(), left, right);
            const auto y = step (b, settings.data(), poisoned ? 0.0f : left, i % 23 == 5 ? 0.0f : right);
            ASSERT_TRUE (sameBits (x.left, y.left) && sameBits (x.right, y.right)) << "ID " << id << " frame " << i;
            // The bit comparison would accept two equal NaNs, so finiteness needs its own check.
            ASSERT_TRUE (std::isfinite (x.left) && std::isfinite (x.right)) << "ID " << id << " frame " << i;
        }
    }
}

TEST (DynamicsEngine, IdsWithoutAProductPassTheirInput)
{
    // These IDs lie below, just outside and far above the products. The comparison is exact, so
    // pass-through may not add rounding of its own, and neither meter nor latency may report
    // anything.
    for (const int id : { -3, 0, 1, 21, 99 })
    {
        auto engine = prepared (id);
        const Settings settings (id);
        for (const auto& frame : programme (2400, 17))
        {
            const auto out = step (engine, settings.data(), frame.left, frame.right);
            ASSERT_EQ (out.left, frame.left) << "ID " << id;
            ASSERT_EQ (out.right, frame.right) << "ID " << id;
        }
        EXPECT_EQ (engine.gainReduction(), 0.0f) << "ID " << id;
        EXPECT_EQ (engine.latencySamples(), 0) << "ID " << id;
    }
}

TEST_P (DynamicsEngineProduct, SecondPrepareStartsAfreshAtTheNewRate)
{
    const int id = GetParam();

    const auto loud = programme (24000, 19);
    const auto after = programme (9600, 23, 0.3f);
    const Settings settings (id);
    // The first engine is driven hard at 44.1 kHz so that its followers, filters and delay lines
    // are full of old signal and its cached coefficients belong to the old rate. Both must be gone
    // after the change to 96 kHz.
    auto used = prepared (id, 44100.0);
    for (const auto& frame : loud)
        step (used, settings.data(), frame.left, frame.right);
    used.prepare (96000.0);

    // The meters are read before another frame is processed, so prepare itself has to clear them;
    // waiting for the next step to overwrite them is not enough.
    EXPECT_EQ (used.gainReduction(), 0.0f) << "ID " << id;
    for (int band = 0; band < DynamicsEngine::bandCount; ++band)
        EXPECT_EQ (used.bandReduction (band), 0.0f) << "ID " << id;
    EXPECT_FALSE (Access::gateOpen (used)) << "ID " << id;
    EXPECT_EQ (Access::state (used, 8), 1.0f) << "ID " << id;

    auto fresh = prepared (id, 96000.0);
    // The follow-up signal is quieter, at a peak near 0.3 against 0.8, so a reduction carried over
    // from the loud part would show up as a difference from the fresh engine.
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        const auto x = step (used, settings.data(), after[i].left, after[i].right);
        const auto y = step (fresh, settings.data(), after[i].left, after[i].right);
        ASSERT_TRUE (sameBits (x.left, y.left) && sameBits (x.right, y.right) && sameBits (used.gainReduction(), fresh.gainReduction()))
            << "ID " << id << " frame " << i;
    }
}

TEST_P (DynamicsEngineProduct, CachedCoefficientsGiveTheSameOutputAsRecomputingEveryFrame)
{
    const int id = GetParam();

    // Parameters jump to new random values every 997 frames, so the caches both hit and miss.
    constexpr unsigned seed = 29;
    const auto signal = programme (48000, seed);
    SCOPED_TRACE ("ID " + std::to_string (id) + ", seed " + std::to_string (seed));
    // This generator is separate from the one inside programme(), so the parameter draws do not
    // depend on how many samples the signal consumed. Over 48000 frames the parameters are drawn
    // 49 times, first at frame 0.
    std::mt19937 random (seed);
    Settings settings (id);
    auto cached = prepared (id), recomputed = prepared (id);

    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        if (i % 997 == 0)
            for (int p = 0; p < settings.spec.paramCount; ++p)
            {
                const auto& param = settings.spec.params[p];
                settings.values[static_cast<std::size_t> (p)] = std::uniform_real_distribution<float> (param.min, param.max) (random);
            }

        // Forgetting before each step makes the second engine compute its coefficients anew for
        // every frame. A cache key that misses a parameter would leave the first engine on stale
        // coefficients after a jump, and the outputs would part.
        recomputed.forgetCoefficients();
        const auto x = step (cached, settings.data(), signal[i].left, signal[i].right);
        const auto y = step (recomputed, settings.data(), signal[i].left, signal[i].right);
        ASSERT_TRUE (sameBits (x.left, y.left) && sameBits (x.right, y.right) && sameBits (cached.gainReduction(), recomputed.gainReduction()))
            << "frame " << i;
    }
}

TEST_P (DynamicsEngineProduct, EveryParameterAtItsEndsKeepsTheOutputFiniteAndBounded)
{
    const int id = GetParam();

    // Ordinary input (peaks below 1) with non-finite samples mixed in; the loudest settings of
    // any product (gains, make-up, output) stay well inside 60 dB.
    constexpr float bound = 1000.0f;
    const Settings defaults (id);
    const int count = defaults.spec.paramCount;
    // Pattern 0 puts every parameter at its minimum and pattern 1 at its maximum. Patterns 2 and 3
    // alternate, with the even ones high and then the odd ones high, so that any two neighbouring
    // parameters meet in all four combinations of ends.
    for (int pattern = 0; pattern < 4; ++pattern)
    {
        Settings settings (id);
        for (int i = 0; i < count; ++i)
        {
            const bool high = pattern == 0 ? false : pattern == 1 ? true
                                                                  : (i % 2 == 0) == (pattern == 2);
            settings.values[static_cast<std::size_t> (i)] = high ? defaults.spec.params[i].max : defaults.spec.params[i].min;
        }

        for (const double sampleRate : { 8000.0, 48000.0, 192000.0 })
        {
            auto engine = prepared (id, sampleRate);
            for (int i = 0; i < 12000; ++i)
            {
                // Integer division steps the tone through 70, 110, 150 and 190 Hz, one step per
                // 3000 frames. Those pitches hold for `rate`; an engine prepared at 8 kHz sees the
                // same samples as a tone six times lower.
                const float x = i % 101 == 7 ? notANumber : (i % 89 == 3 ? -inf : sine (70.0 + 40.0 * (i / 3000), i, rate, 0.99f));
                // The right channel is inverted and at half level, so the channels differ.
                // Non-finite samples carry over: a NaN stays a NaN and minus infinity becomes plus
                // infinity.
                const auto out = step (engine, settings.data(), x, -0.5f * x);
                ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right) && std::fabs (out.left) <= bound && std::fabs (out.right) <= bound)
                    << "ID " << id << " pattern " << pattern << " at " << sampleRate << " Hz, frame " << i << ": " << out.left << ", " << out.right;
                // Whatever the settings, the meter reports a finite amount of reduction and does
                // not go negative, even for products that can also boost.
                ASSERT_TRUE (std::isfinite (engine.gainReduction()) && engine.gainReduction() >= 0.0f) << "ID " << id << " frame " << i;
            }
        }
    }
}

TEST (DynamicsEngine, AbsurdInputIsSilenceToEveryMemory)
{
    // Half a second of samples at 1e30 and the top of the float range mixed with NaN and noise;
    // then ordinary noise. Such samples lie beyond the input ceiling, so every product takes
    // them as silence: a twin given the same noise with 0 in their place puts out the same bits,
    // during the abuse and from the first ordinary frame on, with nothing left to settle.
    constexpr unsigned seed = 43;
    const float hostile[] = { 1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), -3.4e38f, notANumber, -inf };

    for (int id = firstProduct; id <= lastProduct; ++id)
    {
        SCOPED_TRACE ("ID " + std::to_string (id) + ", seed " + std::to_string (seed));
        const Settings settings (id);
        auto recovered = prepared (id), twin = prepared (id);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);

        // The first 24000 frames carry the abuse and the last 12000 are clean noise. The second
        // stretch exposes damage that stays hidden in a filter or follower until normal input
        // returns.
        for (int i = 0; i < 24000 + 12000; ++i)
        {
            const bool abuse = i < 24000;
            const bool hostileLeft = abuse && i % 2 == 0, hostileRight = abuse && i % 3 == 0;
            // Both noise values are drawn in every frame, even where a hostile sample replaces
            // them, so the random sequence stays in step and the twin gets the same noise.
            const float l = noise (random), r = noise (random);
            // Dividing the index first lets each channel go through all six values. Left is
            // hostile on even frames, where i / 2 counts up by one; a plain i % 6 would reach only
            // entries 0, 2 and 4. Right does the same with every third frame.
            const auto a = step (recovered, settings.data(), hostileLeft ? hostile[(i / 2) % 6] : l, hostileRight ? hostile[(i / 3) % 6] : r);
            const auto b = step (twin, settings.data(), hostileLeft ? 0.0f : l, hostileRight ? 0.0f : r);
            ASSERT_TRUE (std::memcmp (&a.left, &b.left, sizeof (float)) == 0 && std::memcmp (&a.right, &b.right, sizeof (float)) == 0)
                << "frame " << i << ": " << a.left << ", " << a.right << " against " << b.left << ", " << b.right;
            ASSERT_TRUE (std::isfinite (a.left) && std::isfinite (a.right)) << "frame " << i;
        }
    }
}

TEST (DynamicsEngine, BandReductionIsZeroForProductsWithoutBandsAndClampsTheBand)
{
    for (int id = firstProduct; id <= lastProduct; ++id)
    {
        if (id == 17)
            continue;
        auto engine = prepared (id);
        const Settings settings (id);
        for (const auto& frame : programme (4800, 31))
            step (engine, settings.data(), frame.left, frame.right);
        // The band numbers include some below and above the valid range, which must be accepted
        // and answered like the others. A product may work in bands and still report zero here:
        // the three-band compressor shows its deepest band through gainReduction().
        for (const int band : { -3, 0, 1, 2, 3, 9 })
            EXPECT_EQ (engine.bandReduction (band), 0.0f) << "ID " << id << " band " << band;
    }

    DynamicsEngine engine (products::vintro);
    // Four different values let the result tell which band was read: -3 must land on band 0 and 9
    // on band 3. The negative entry also shows that the getter returns the stored value without
    // limiting its sign.
    Access::setBandReductions (engine, { -6.0f, 1.5f, 2.5f, 4.0f });
    EXPECT_EQ (engine.bandReduction (-3), -6.0f);
    EXPECT_EQ (engine.bandReduction (2), 2.5f);
    EXPECT_EQ (engine.bandReduction (9), 4.0f);
}

//==============================================================================
// Products 2 to 6
//==============================================================================
TEST (DynamicsEngine, FeedbackCompressorSettlesAtTheRatioAboveMinus18)
{
    // A constant level X dB above -18 dBFS settles at a reduction of X (ratio - 1) / ratio.
    struct Case
    {
        float overDb, ratio;
    };
    // The first row lies at -8 dBFS: 10 dB over at 2:1 gives 5 dB of reduction and an output of
    // -13 dBFS. The second gives 20 x 3 / 4 = 15 dB. The last row lies below the threshold and
    // must not be reduced at all.
    const Case cases[] = { { 10.0f, 2.0f }, { 20.0f, 4.0f }, { 6.0f, 20.0f }, { 30.0f, 3.0f }, { -3.0f, 4.0f } };
    for (const auto& c : cases)
    {
        Settings settings (products::torvik);
        // Input and output gain at 0 dB, no colour and full mix leave the compressor's gain as the
        // one thing between input and output, so the output level can be predicted from the
        // reduction.
        settings.set ("input", 0.0f).set ("ratio", c.ratio).set ("output", 0.0f).set ("colour", 0.0f).set ("mix", 100.0f);
        auto engine = prepared (products::torvik);
        const auto level = static_cast<float> (std::pow (10.0, (c.overDb - 18.0) / 20.0));

        Frame out {};
        // Two seconds of a constant level let the feedback loop settle. The detector listens to
        // the already reduced output, so the final reduction is a balance point and is not there
        // from the start.
        for (int i = 0; i < 96000; ++i)
            out = step (engine, settings.data(), level, -level);

        const float expected = c.overDb > 0.0f ? c.overDb * (c.ratio - 1.0f) / c.ratio : 0.0f;
        EXPECT_NEAR (engine.gainReduction(), expected, 0.02f) << c.overDb << " dB over, ratio " << c.ratio;
        EXPECT_NEAR (20.0f * std::log10 (std::fabs (out.left)), c.overDb - 18.0f - expected, 0.02f) << c.overDb << " dB over, ratio " << c.ratio;
        // With opposite inputs, exact equality shows that both channels get the same gain and that
        // the path treats positive and negative samples alike.
        EXPECT_EQ (out.left, -out.right);
    }
}

TEST (DynamicsEngine, FeedbackCompressorMeterNeverExceeds72Decibels)
{
    Settings settings (products::torvik);
    // These settings ask for far more than 72 dB: a sine peak of 1000 is +60 dBFS, the input gain
    // lifts it to +96, and 114 dB over -18 at 20:1 calls for about 108 dB. The very short attack
    // lets the follower get there.
    settings.set ("input", 36.0f).set ("ratio", 20.0f).set ("attack", 0.02f);
    auto engine = prepared (products::torvik);
    float deepest = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        // The second half feeds the largest float, which lies beyond the input ceiling and
        // therefore counts as silence. The meter may recover there but must not jump above its
        // limit.
        const float x = i < 24000 ? 1000.0f * sine (100.0, i, rate, 1.0f) : std::numeric_limits<float>::max();
        step (engine, settings.data(), x, x);
        ASSERT_LE (engine.gainReduction(), 72.0f) << "frame " << i;
        deepest = std::fmax (deepest, engine.gainReduction());
    }
    // The limit has to be reached exactly. Without this line, a meter that stayed low throughout
    // would also pass the check inside the loop.
    EXPECT_EQ (deepest, 72.0f);
}

TEST (DynamicsEngine, FeedbackCompressorIronAndMix)
{
    // Iron bends loud peaks under their clean value; mix 0 gives the dry input exactly.
    Settings clean (products::torvik), iron (2), dry (2);
    clean.set ("colour", 0.0f).set ("input", -12.0f).set ("output", 0.0f);
    iron.set ("colour", 1.0f).set ("input", -12.0f).set ("output", 0.0f);
    dry.set ("mix", 0.0f);
    // Each setting gets its own engine, because the engine keeps its followers between frames and
    // one shared by three settings would mix their histories.
    auto a = prepared (products::torvik), b = prepared (products::torvik), c = prepared (products::torvik);
    for (int i = 0; i < 4800; ++i)
    {
        const float x = sine (100.0, i, rate, 0.25f); // -24 dBFS after the input gain: no reduction
        const auto outClean = step (a, clean.data(), x, x);
        const auto outIron = step (b, iron.data(), x, x);
        const auto outDry = step (c, dry.data(), x, -x);
        // The comparison holds sample by sample, not just for the peaks, and allows equality
        // because both outputs are zero where the sine crosses zero.
        ASSERT_LE (std::fabs (outIron.left), std::fabs (outClean.left)) << i;
        ASSERT_EQ (outDry.left, x) << i;
        ASSERT_EQ (outDry.right, -x) << i;
    }
}

TEST (DynamicsEngine, BusCompressorIsTransparentBelowThresholdAndLinksBothChannels)
{
    Settings settings (products::bramel);
    // With a knee of 0 the reduction is exactly zero right up to the threshold, so a peak 2 dB
    // below it can be compared for exact equality. A soft knee could already reduce the level
    // slightly there.
    settings.set ("threshold", -12.0f).set ("knee", 0.0f);
    auto engine = prepared (products::bramel);
    for (int i = 0; i < 4800; ++i)
    {
        const float l = sine (1000.0, i, rate, 0.2f), r = sine (1500.0, i, rate, 0.1f); // -14 dBFS peak
        const auto out = step (engine, settings.data(), l, r);
        ASSERT_EQ (out.left, l) << i;
        ASSERT_EQ (out.right, r) << i;
    }

    // A loud left channel reduces the quiet right one by the same gain.
    for (int i = 0; i < 48000; ++i)
    {
        // The right channel at 0.01 is -40 dBFS, far below the threshold, so a detector of its own
        // would leave it alone. Any reduction seen on it must come from the left channel.
        const float l = sine (1000.0, i, rate, 1.0f), r = sine (1500.0, i, rate, 0.01f);
        const auto out = step (engine, settings.data(), l, r);
        // The gains are compared after half a second, when the follower has settled, and away from
        // zero crossings, where dividing by a tiny sample would magnify rounding beyond the
        // tolerance.
        if (i > 24000 && std::fabs (l) > 0.5f && std::fabs (r) > 0.005f)
        {
            ASSERT_NEAR (out.right / r, out.left / l, 1.0e-4f) << i;
        }
    }
    // 12 dB over at ratio 4 gives 9 dB on the peaks; the follower of a sine rides a little lower.
    EXPECT_GT (engine.gainReduction(), 7.0f);
    EXPECT_LE (engine.gainReduction(), 9.0f);
}

TEST (DynamicsEngine, BusCompressorSideChainHighPassIgnoresBass)
{
    // Each call builds a fresh engine, so no reduction carries over from one tone to the next. It
    // returns the deepest reduction of one second; the tone peaks at -6 dBFS, 18 dB over the
    // threshold.
    auto reductionFor = [] (float sideChainHz, double toneHz) {
        Settings settings (products::bramel);
        settings.set ("sc_hpf", sideChainHz).set ("threshold", -24.0f).set ("knee", 0.0f);
        auto engine = prepared (products::bramel);
        float deepest = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = sine (toneHz, i, rate, 0.5f);
            step (engine, settings.data(), x, x);
            deepest = std::fmax (deepest, engine.gainReduction());
        }
        return deepest;
    };

    // The first and last lines are controls: the 40 Hz tone is compressed when the high-pass sits
    // at 20 Hz, and a 500 Hz high-pass does not stop a 4 kHz tone. Together they show that the
    // small reduction in the middle comes from the filter.
    EXPECT_GT (reductionFor (20.0f, 40.0), 12.0f);
    EXPECT_LT (reductionFor (500.0f, 40.0), 1.0f) << "a 40 Hz tone hardly reaches the detector behind a 500 Hz high-pass";
    EXPECT_GT (reductionFor (500.0f, 4000.0), 12.0f);
}

TEST (DynamicsEngine, VariableMuRatioGrowsWithTheExcess)
{
    // A constant level: the smoothed reduction settles at the knee curve of the level-dependent
    // ratio, 1.25:1 at the threshold tending to 5:1.
    struct Case
    {
        float levelDb;
    };
    // The levels cover four regions of the curve with the threshold at -30: 24 dB over, 6 dB over,
    // 3 dB under but still on the knee, and 30 dB under, where nothing may be reduced.
    for (const auto& c : { Case { -6.0f }, Case { -24.0f }, Case { -33.0f }, Case { -60.0f } })
    {
        Settings settings (products::quillon);
        settings.set ("drive", 0.0f).set ("threshold", -30.0f).set ("recovery", 60.0f).set ("attack", 1.0f);
        auto engine = prepared (products::quillon);
        const auto x = static_cast<float> (std::pow (10.0, c.levelDb / 20.0));
        for (int i = 0; i < 96000; ++i)
            step (engine, settings.data(), x, x);

        const float over = c.levelDb + 30.0f;
        // The excess is floored at zero, so the ratio stays at 1.25 below the threshold. At 6 dB
        // over it is about 2.31, and at 24 dB over about 4.01; it comes near 5 but does not reach
        // it.
        const float ratio = 1.25f + 3.75f * (1.0f - std::exp (-std::fmax (over, 0.0f) / 18.0f));
        const float expected = kivsuite::kneeReduction (over, 1.0f - 1.0f / ratio, 12.0f);
        EXPECT_NEAR (engine.gainReduction(), expected, 0.01f) << c.levelDb << " dBFS";
    }
}

TEST (DynamicsEngine, VariableMuBalanceAndOutputCurve)
{
    // Quiet input: no reduction, and the curve is linear there; balance tilts the channels by
    // its full amount in dB.
    Settings settings (products::quillon);
    settings.set ("drive", 0.0f).set ("balance", 6.0f).set ("output", 0.0f).set ("threshold", 0.0f);
    auto engine = prepared (products::quillon);
    Frame out {};
    for (int i = 0; i < 4800; ++i)
        out = step (engine, settings.data(), 0.001f, 0.001f);
    // The 6 dB of balance is split in half: the left channel rises by 3 dB and the right one falls
    // by 3 dB. The next check fixes the left half, so a tilt applied wholly to one side would
    // fail.
    EXPECT_NEAR (20.0f * std::log10 (out.left / out.right), 6.0f, 0.01f);
    EXPECT_NEAR (20.0f * std::log10 (out.left / 0.001f), 3.0f, 0.01f);

    // The curve tanh(H y) / H never passes 1 / H, whatever the drive.
    settings.set ("drive", 24.0f).set ("threshold", 0.0f).set ("warmth", 1.0f).set ("balance", 0.0f).set ("attack", 100.0f);
    auto loud = prepared (products::quillon);
    for (int i = 0; i < 4800; ++i)
    {
        const auto o = step (loud, settings.data(), sine (3000.0, i, rate, 1.0f), -sine (3000.0, i, rate, 1.0f));
        ASSERT_LE (std::fabs (o.left), 0.25f + 1.0e-6f) << i;
        ASSERT_LE (std::fabs (o.right), 0.25f + 1.0e-6f) << i;
    }
}

namespace
{
/** Product 4 written out plainly with the library's functions: the level-dependent ratio, the
    three followers and the output curve evaluated at the half-sample point and at the sample
    with two tanh calls each. The engine evaluates the same curve from half-argument values. */
struct VariableMuReference
{
    explicit VariableMuReference (double sampleRate) : fs (sampleRate) {}

    // A one-pole follower that moves env towards x by a fixed share per sample, with the attack
    // time while x is above env and the release time otherwise. An equal value takes the release
    // branch, which changes nothing.
    float follow (float env, float x, float attackMs, float releaseMs) const
    {
        const double t = std::fmax (x > env ? attackMs : releaseMs, 0.001f);
        // expm1 gives the step share minus one directly and keeps its precision when the share is
        // tiny: 100 ms at 48 kHz is 4800 samples and k is about -0.000208. k is negative, which is
        // why the next line subtracts.
        const auto k = static_cast<float> (std::expm1 (-1.0 / (t * fs * 0.001)));
        const float next = env - k * (x - env);
        // Very small values become zero, so a long decay ends there instead of running into
        // denormal numbers.
        return std::fabs (next) < 1.0e-25f ? 0.0f : next;
    }

    // The floor keeps log10 away from zero: silence reads as -240 dB instead of minus infinity,
    // which would spread into the ratio and the followers.
    static float toDb (float x) { return 20.0f * std::log10 (std::fmax (x, 1.0e-12f)); }
    static float toGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    // Works in place: left and right arrive as input and leave as output. As used here, p holds
    // drive, threshold, recovery, balance, attack, warmth, output and mix in that order, so a
    // change to the parameter order in the product table must be repeated here.
    void process (float& left, float& right, const float* p)
    {
        // Dividing by 40 instead of 20 gives each channel half of the balance in dB, up on the
        // left and down on the right.
        const float xL = left * toGain (p[0]) * std::pow (10.0f, p[3] / 40.0f);
        const float xR = right * toGain (p[0]) / std::pow (10.0f, p[3] / 40.0f);
        // The first follower smooths the mean square of both channels, so one level drives both
        // gains. The square root comes after the smoothing, which makes the value a true RMS.
        s0 = follow (s0, (xL * xL + xR * xR) / 2.0f, p[4], p[2]);
        const float rms = std::sqrt (s0);
        // A slower follower of the RMS, with a fixed 100 ms rise and three times the recovery time
        // to fall. It must be updated before s2, which uses this frame's value.
        s1 = follow (s1, rms, 100.0f, 3.0f * p[2]);
        const float over = toDb (rms) - p[1];
        const float ratio = 1.25f + 3.75f * (1.0f - std::exp (-std::fmax (over, 0.0f) / 18.0f));
        const float target = kivsuite::kneeReduction (over, 1.0f - 1.0f / ratio, 12.0f);
        // The longer and louder the programme has been, the slower the reduction lets go: with s1
        // at 0.5 a recovery of 60 ms becomes 90 ms. The attack is not stretched.
        s2 = follow (s2, target, p[4], (1.0f + s1) * p[2]);

        float* io[2] = { &left, &right };
        const float y[2] = { xL * toGain (-s2), xR * toGain (-s2) };
        const double h = 1.0 + 3.0 * p[5];
        for (int c = 0; c < 2; ++c)
        {
            double s = smoother[c];
            // Dividing by h after the tanh keeps quiet signals at unity gain and caps the curve at
            // 1 / h. The smoother advances twice per sample, first for the midpoint between the
            // previous and the current value, then for the current one.
            s += 0.65 * (std::tanh (h * (previous[c] + static_cast<double> (y[c])) / 2.0) / h - s);
            s += 0.65 * (std::tanh (h * y[c]) / h - s);
            smoother[c] = s;
            // The stored value is the reduced signal before the curve. It may be replaced only
            // after the midpoint above has used the old one.
            previous[c] = y[c];
            const float wet = static_cast<float> (s) * toGain (p[6]);
            *io[c] = *io[c] + (wet - *io[c]) * (p[7] / 100.0f);
        }
        meter = s2;
    }

    double fs;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, meter = 0.0f;
    float previous[2] = { 0.0f, 0.0f };
    double smoother[2] = { 0.0, 0.0 };
};
} // namespace

TEST (DynamicsEngine, VariableMuFollowsItsPlainFormulas)
{
    // Loud programme with saturated sign flips, a warmth sweep and drive changes: the engine
    // stays within float rounding of the plain formulas.
    Settings settings (products::quillon);
    settings.set ("threshold", -20.0f).set ("recovery", 60.0f).set ("attack", 100.0f).set ("mix", 80.0f);
    auto engine = prepared (products::quillon);
    VariableMuReference reference (rate);

    for (int i = 0; i < 96000; ++i)
    {
        // The warmth climbs from 0 towards 1 over 20000 frames and drops back at once, so the
        // curve changes both gradually and abruptly while its memory is full.
        settings.set ("warmth", static_cast<float> (i % 20000) / 20000.0f);
        settings.set ("drive", i < 48000 ? 6.0f : 24.0f);
        settings.set ("balance", i < 24000 ? 0.0f : -4.5f);
        // Sine, silence, then a square wave at Nyquist loud enough to saturate the curve.
        const int segment = (i / 4000) % 3;
        const float x = segment == 0 ? sine (220.0 + i / 100, i, rate, 0.6f) : segment == 1 ? 0.0f
                                                                                            : (i % 2 == 0 ? 4.0f : -4.0f);

        // The reference overwrites its arguments, so it gets copies, and the engine is given the
        // original samples again.
        float l = x, r = 0.7f * x;
        reference.process (l, r, settings.data());
        const auto out = step (engine, settings.data(), x, 0.7f * x);
        // The tolerance is absolute near zero and grows with the level for loud samples. Here 4.0
        // would allow 1.0e-4, while silence allows 2.0e-5.
        ASSERT_NEAR (out.left, l, 2.0e-5f * (1.0f + std::fabs (l))) << "frame " << i;
        ASSERT_NEAR (out.right, r, 2.0e-5f * (1.0f + std::fabs (r))) << "frame " << i;
        ASSERT_NEAR (engine.gainReduction(), reference.meter, 2.0e-3f) << "frame " << i;
    }

    // A fresh start into a hot square wave at Nyquist: both curve halves saturate with opposite
    // signs while the slow attack lets the level through.
    settings.set ("drive", 24.0f).set ("warmth", 1.0f).set ("balance", 0.0f);
    auto hot = prepared (products::quillon);
    VariableMuReference hotReference (rate);
    for (int i = 0; i < 4800; ++i)
    {
        const float x = i % 2 == 0 ? 4.0f : -4.0f;
        float l = x, r = x;
        hotReference.process (l, r, settings.data());
        const auto out = step (hot, settings.data(), x, x);
        ASSERT_NEAR (out.left, l, 2.0e-5f * (1.0f + std::fabs (l))) << "hot frame " << i;
    }
}

TEST (DynamicsEngine, ParallelCrushBlendAndBuiltInMakeUp)
{
    // Blend 0 is the dry signal exactly; a quiet tone below the threshold gets 0.24 dB of
    // make-up per percent of crush.
    Settings dry (products::zandor), crushed (5);
    dry.set ("blend", 0.0f);
    crushed.set ("blend", 100.0f).set ("crush", 100.0f).set ("tone", 18000.0f).set ("output", 0.0f);
    auto a = prepared (products::zandor), b = prepared (products::zandor);
    float inPeak = 0.0f, outPeak = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float x = sine (100.0, i, rate, 1.0e-4f); // -80 dBFS, under the -48 dB threshold
        const auto outDry = step (a, dry.data(), x, 0.5f * x);
        ASSERT_EQ (outDry.left, x);
        ASSERT_EQ (outDry.right, 0.5f * x);
        const auto out = step (b, crushed.data(), x, x);
        // The first half second is left out so that filters and followers settle. Peaks are
        // compared rather than single samples, so a phase shift in the wet path does not count as
        // a level change.
        if (i > 24000)
        {
            inPeak = std::fmax (inPeak, std::fabs (x));
            outPeak = std::fmax (outPeak, std::fabs (out.left));
        }
    }
    // At 100 percent, 0.24 dB per percent makes 24 dB. The zero meter below shows that make-up is
    // not counted as reduction.
    EXPECT_NEAR (20.0f * std::log10 (outPeak / inPeak), 24.0f, 0.05f);
    EXPECT_EQ (b.gainReduction(), 0.0f);
}

TEST (DynamicsEngine, TransientShaperBoostsOrCutsOnlyTheOnset)
{
    struct Case
    {
        float attackDb;
    };
    for (const auto& c : { Case { 12.0f }, Case { -12.0f } })
    {
        Settings settings (products::hesper);
        settings.set ("attack", c.attackDb).set ("sustain", 0.0f).set ("output", 0.0f);
        auto engine = prepared (products::hesper);
        // Silence first lets the followers rest at zero, so the step that comes next is a clear
        // onset.
        for (int i = 0; i < 4800; ++i)
            step (engine, settings.data(), 0.0f, 0.0f);

        // A step to a steady tone: 1 ms in, the onset is shaped by most of `attack`...
        float onsetGainDb = 0.0f, meterAtOnset = 0.0f;
        // These 48 frames are 1 ms at 48 kHz. Both variables are overwritten in every frame, so
        // the checks below see the gain and the meter of the last one.
        for (int i = 0; i < 48; ++i)
        {
            const float x = 0.5f;
            const auto out = step (engine, settings.data(), x, x);
            onsetGainDb = 20.0f * std::log10 (out.left / x);
            meterAtOnset = engine.gainReduction();
        }
        // Multiplying by the attack value lets one comparison serve both signs: +12 demands more
        // than +6 dB of gain, and -12 demands less than -6 dB.
        EXPECT_GT (onsetGainDb * c.attackDb, 0.5f * c.attackDb * c.attackDb) << "attack " << c.attackDb;
        // The meter shows cuts as positive reduction and stays at zero for a boost.
        EXPECT_EQ (meterAtOnset, c.attackDb < 0.0f ? -onsetGainDb : 0.0f) << "attack " << c.attackDb;

        // ...and half a second later the steady level passes untouched.
        Frame out {};
        for (int i = 0; i < 24000; ++i)
            out = step (engine, settings.data(), 0.5f, 0.5f);
        EXPECT_NEAR (20.0f * std::log10 (out.left / 0.5f), 0.0f, 0.05f) << "attack " << c.attackDb;
    }
}

//==============================================================================
// Products 7 to 10
//==============================================================================
TEST (DynamicsEngine, GateHoldsUnityForExactlyTheHoldTime)
{
    // From -20 dBFS down to -100 dBFS: once the level falls below threshold - hysteresis, unity
    // lasts exactly `hold` (truncated to samples), then the expander takes over.
    for (const float holdMs : { 0.0f, 10.0f, 12.34f })
    {
        Settings settings (products::lumiro);
        settings.set ("threshold", -40.0f).set ("hysteresis", 6.0f).set ("hold", holdMs).set ("mix", 100.0f);
        auto engine = prepared (products::lumiro);
        // The cast drops the fraction: 10 ms is 480 samples, and 12.34 ms is 592.32, which becomes
        // 592.
        const auto holdSamples = static_cast<int> (holdMs * rate / 1000.0);

        for (int i = 0; i < 4800; ++i)
            step (engine, settings.data(), 0.1f, 0.1f);
        ASSERT_TRUE (Access::gateOpen (engine));

        int lastInside = -1, firstReduced = -1;
        // Slot 0 is the gate's level follower. It falls gradually after the drop in input, so the
        // hold is counted from the last frame in which it still reads -46 dB or more (-40 minus
        // 6), not from the frame where the input changed.
        for (int i = 0; i < 48000 && firstReduced < 0; ++i)
        {
            const float x = 1.0e-5f;
            const auto out = step (engine, settings.data(), x, x);
            if (kivsuite::levelDb (Access::state (engine, 0)) >= -46.0f)
                lastInside = i;
            // A gain of exactly 1 returns the sample unchanged, so the first difference marks the
            // first frame of real expansion. It also ends the loop.
            if (out.left != x)
                firstReduced = i;
        }
        // If the follower had dropped below the limit at once, lastInside would still be -1 and
        // the distance below would measure nothing.
        ASSERT_GE (lastInside, 0);
        // With a hold of 480, frames lastInside + 1 to lastInside + 480 stay at unity and the next
        // one is reduced, hence the extra 1. With no hold, expansion starts in the very next
        // frame.
        EXPECT_EQ (firstReduced - lastInside, holdSamples + 1) << "hold " << holdMs << " ms";
        EXPECT_FALSE (Access::gateOpen (engine));
    }
}

TEST (DynamicsEngine, GateStaysOpenWithinTheHysteresis)
{
    Settings settings (products::lumiro);
    settings.set ("threshold", -40.0f).set ("hysteresis", 6.0f).set ("hold", 0.0f);
    auto engine = prepared (products::lumiro);
    // The gate starts closed, so a level above the threshold has to open it first. The later level
    // of -45 dBFS lies below the -40 dB opening point and could keep an open gate open but not
    // open a closed one.
    for (int i = 0; i < 4800; ++i)
        step (engine, settings.data(), 0.1f, 0.1f);

    const auto x = static_cast<float> (std::pow (10.0, -45.0 / 20.0)); // 1 dB inside the hysteresis
    for (int i = 0; i < 96000; ++i)
    {
        const auto out = step (engine, settings.data(), x, -x);
        ASSERT_EQ (out.left, x) << i;
        ASSERT_EQ (out.right, -x) << i;
    }
    EXPECT_EQ (engine.gainReduction(), 0.0f);
}

TEST (DynamicsEngine, ClosedGateExpandsByItsRatioUpToTheRange)
{
    // 10 dB under the threshold: (expansion - 1) x 10 dB of attenuation, at most `range`.
    struct Case
    {
        float expansion, range, expectedDb;
    };
    // 4:1 gives 3 x 10 = 30 dB; 8:1 would give 70 dB and is stopped by the range at 60. An
    // expansion of 1 and a range of 0 both leave the signal alone, whatever the other control
    // says.
    const Case cases[] = { { 2.0f, 60.0f, 10.0f }, { 4.0f, 60.0f, 30.0f }, { 8.0f, 60.0f, 60.0f }, { 1.0f, 60.0f, 0.0f }, { 20.0f, 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        Settings settings (products::lumiro);
        settings.set ("threshold", -40.0f).set ("expansion", c.expansion).set ("range", c.range);
        auto engine = prepared (products::lumiro);
        const auto x = static_cast<float> (std::pow (10.0, -50.0 / 20.0));
        Frame out {};
        // The input stays below the threshold from the first frame, so the gate does not open and
        // neither hold nor hysteresis plays a part.
        for (int i = 0; i < 96000; ++i)
            out = step (engine, settings.data(), x, x);
        EXPECT_NEAR (engine.gainReduction(), c.expectedDb, 0.01f) << "expansion " << c.expansion << ", range " << c.range;
        EXPECT_NEAR (20.0f * std::log10 (out.left / x), -c.expectedDb, 0.01f) << "expansion " << c.expansion;
    }
}

TEST (DynamicsEngine, DeesserTurnsDownOnlyItsBandAndListensToIt)
{
    // A loud 6.5 kHz tone is cut by up to `range`; a 200 Hz tone passes. Below the threshold
    // the output is the input exactly.
    auto peakAfterSettling = [] (const Settings& settings, double frequency, float amplitude) {
        auto engine = prepared (products::fennic);
        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = sine (frequency, i, rate, amplitude);
            const auto out = step (engine, settings.data(), x, x);
            if (i >= 24000)
                peak = std::fmax (peak, std::fabs (out.left));
        }
        return peak;
    };

    Settings settings (products::fennic);
    settings.set ("frequency", 6500.0f).set ("threshold", -30.0f).set ("range", 9.0f).set ("width", 1.0f);
    // The tone is at -6 dBFS, 24 dB over the threshold, so the cut runs into its limit: the result
    // is the range of 9 dB and not what the excess alone would ask for.
    EXPECT_NEAR (20.0f * std::log10 (peakAfterSettling (settings, 6500.0, 0.5f) / 0.5f), -9.0f, 0.1f);
    EXPECT_GT (20.0f * std::log10 (peakAfterSettling (settings, 200.0, 0.02f) / 0.02f), -0.5f);

    settings.set ("threshold", 0.0f);
    auto engine = prepared (products::fennic);
    for (int i = 0; i < 4800; ++i)
    {
        const float x = sine (6500.0, i, rate, 0.05f); // -26 dBFS: below the knee
        const auto out = step (engine, settings.data(), x, 0.5f * x);
        // The band filter still runs here, but with no reduction its output must not leave even a
        // rounding error in the signal.
        ASSERT_EQ (out.left, x) << i;
        ASSERT_EQ (out.right, 0.5f * x) << i;
    }
}

TEST (DynamicsEngine, DeesserListenOutputsTheBandAlone)
{
    Settings settings (products::fennic);
    settings.set ("listen", 1.0f).set ("mix", 100.0f).set ("frequency", 5000.0f).set ("width", 2.0f);
    auto engine = prepared (products::fennic);
    // These are the filter memories of the expected signal, one per channel. They have to live
    // outside the loop and be fed each frame, or the comparison would restart the filter at every
    // sample.
    kivsuite::CachedBiquad left, right;
    for (int i = 0; i < 9600; ++i)
    {
        const float l = sine (5000.0, i, rate, 0.7f) + sine (150.0, i, rate, 0.2f);
        const float r = sine (300.0, i, rate, 0.5f);
        // processStereoBiquad filters in place, so it works on copies and the engine still gets
        // the unfiltered input.
        float bandL = l, bandR = r;
        kivsuite::processStereoBiquad (left, right, kivsuite::BiquadType::BandPass, 5000.0, 2.0, 0.0, rate, bandL, bandR);
        const auto out = step (engine, settings.data(), l, r);
        ASSERT_NEAR (out.left, bandL, 1.0e-6f) << i;
        ASSERT_NEAR (out.right, bandR, 1.0e-6f) << i;
    }
    EXPECT_GT (engine.gainReduction(), 0.0f) << "the band is still compressed while listening";
}

TEST (DynamicsEngine, LimiterLatencyIsTenMillisecondsAtEveryLookahead)
{
    // The lookahead moves the detection window inside a delay of fixed length. A host can
    // therefore compensate once, and changing the control does not shift the audio.
    for (const float lookaheadMs : { 0.1f, 5.0f, 10.0f })
    {
        Settings settings (products::ostrel);
        settings.set ("lookahead", lookaheadMs);
        auto engine = prepared (products::ostrel);
        EXPECT_EQ (engine.latencySamples(), 480);

        // A quiet impulse comes out exactly 480 frames later, untouched.
        for (int i = 0; i < 1000; ++i)
        {
            const float x = i == 0 ? 0.5f : 0.0f;
            const auto out = step (engine, settings.data(), x, -x);
            ASSERT_EQ (out.left, i == 480 ? 0.5f : 0.0f) << "lookahead " << lookaheadMs << ", frame " << i;
            ASSERT_EQ (out.right, i == 480 ? -0.5f : 0.0f) << "lookahead " << lookaheadMs << ", frame " << i;
        }
    }
}

TEST (DynamicsEngine, LimiterGainReachesItsTargetWhenThePeakEntersTheWindow)
{
    // A peak of 2.0 at frame 1000 in a bed of 0.1: the gain stays at 1 until the first frame
    // whose window holds the peak, drops to ceiling / 2 there, and the peak leaves at the ceiling.
    struct Case
    {
        float lookaheadMs;
        int window;
    };
    // At 48 kHz the windows are the lookahead times in samples, with 0.1 ms (4.8 samples) taken as
    // 5.
    const Case cases[] = { { 0.1f, 5 }, { 2.0f, 96 }, { 5.0f, 240 }, { 10.0f, 480 } };
    for (const auto& c : cases)
    {
        Settings settings (products::ostrel);
        settings.set ("lookahead", c.lookaheadMs).set ("ceiling", -1.0f).set ("input", 0.0f).set ("mix", 100.0f);
        auto engine = prepared (products::ostrel);
        const float ceiling = kivsuite::decibelsToGain (-1.0f);
        const float target = ceiling / 2.0f;
        const int peakAt = 1000, latency = 480;
        // The peak leaves the delay at frame 1480. With a window of 5 the gain must react from
        // frame 1475; with the full 480 it reacts at frame 1000, as soon as the peak comes in.
        const int firstInWindow = peakAt + latency - c.window;

        for (int i = 0; i <= peakAt + latency; ++i)
        {
            const float x = i == peakAt ? 2.0f : 0.1f;
            const auto out = step (engine, settings.data(), x, x);
            const float gain = Access::state (engine, 8);
            if (i < firstInWindow)
            {
                ASSERT_EQ (gain, 1.0f) << "lookahead " << c.lookaheadMs << ", frame " << i;
            }
            else
            {
                // The gain must reach its target in a single frame and stay exactly there until
                // the peak has left. A release that began while the peak was still in the window
                // would break the equality.
                ASSERT_EQ (gain, target) << "lookahead " << c.lookaheadMs << ", frame " << i;
            }
            if (i == peakAt + latency)
            {
                // The bound has no tolerance upwards, because a limiter may not exceed its ceiling
                // even by rounding. The second check keeps the peak from coming out needlessly
                // low.
                EXPECT_LE (out.left, ceiling) << "lookahead " << c.lookaheadMs;
                EXPECT_NEAR (out.left, ceiling, 1.0e-6f) << "lookahead " << c.lookaheadMs;
            }
        }
        EXPECT_NEAR (engine.gainReduction(), 20.0f * std::log10 (2.0f / ceiling), 1.0e-4f);
    }
}

TEST (DynamicsEngine, LimiterOutputNeverPassesTheCeiling)
{
    // Levels from -100 dBFS to the top of the float range, at every end of every control.
    constexpr unsigned seed = 37;
    std::mt19937 random (seed);
    // Levels are spread evenly by decade. The top, 10 to the power 38.5, is about 3.16e38 and
    // still below the largest float, so the power does not overflow to infinity.
    std::uniform_real_distribution<float> exponent (-5.0f, 38.5f);
    std::vector<float> signal (3000);
    for (auto& x : signal)
        x = (random() % 2 == 0 ? 1.0f : -1.0f) * std::pow (10.0f, exponent (random));
    signal[100] = std::numeric_limits<float>::max();
    signal[101] = -std::numeric_limits<float>::max();

    // The loops make 108 combinations, each with a fresh engine and the same signal, so a failure
    // can be reproduced from the values in its message.
    for (const float ceilingDb : { -18.0f, -1.0f, 0.0f })
        for (const float inputDb : { -12.0f, 0.0f, 36.0f })
            for (const float mix : { 0.0f, 50.0f, 100.0f })
                for (const float lookaheadMs : { 0.1f, 10.0f })
                    for (const float releaseMs : { 5.0f, 1000.0f })
                    {
                        Settings settings (products::ostrel);
                        settings.set ("ceiling", ceilingDb).set ("input", inputDb).set ("mix", mix).set ("lookahead", lookaheadMs).set ("release", releaseMs);
                        auto engine = prepared (products::ostrel);
                        const float ceiling = kivsuite::decibelsToGain (ceilingDb);
                        for (std::size_t i = 0; i < signal.size(); ++i)
                        {
                            const auto out = step (engine, settings.data(), signal[i], -signal[i]);
                            // The comparison allows no tolerance at any mix, so the ceiling must
                            // also hold for the dry part of the signal.
                            ASSERT_TRUE (std::fabs (out.left) <= ceiling && std::fabs (out.right) <= ceiling)
                                << "seed " << seed << ", ceiling " << ceilingDb << ", input " << inputDb << ", mix " << mix
                                << ", lookahead " << lookaheadMs << ", release " << releaseMs << ", frame " << i << ": " << out.left;
                        }
                    }
}

TEST (DynamicsEngine, LimiterHoldsThePeakOfTheInputCeilingAndSilencesWhatLiesBeyond)
{
    // A peak at the input ceiling (+60 dBFS) at +36 dB of input gain still leaves at the limiter's
    // ceiling with its own sign, at every mix, and the neighbours are limited as usual. A sample
    // beyond the input ceiling is silence, as a NaN is: it neither sounds nor pulls the gain down.
    const float inputCeiling = 1000.0f;
    // Zero selects the run with peaks of exactly 1000, which still count as valid input. The other
    // value selects the run whose two samples lie beyond the ceiling.
    for (const float beyond : { 0.0f, 3.0e38f })
    {
        for (const float mix : { 0.0f, 30.0f, 100.0f })
        {
            SCOPED_TRACE ("mix " + std::to_string (mix) + ", beyond the ceiling " + std::to_string (beyond));
            Settings settings (products::ostrel);
            settings.set ("input", 36.0f).set ("ceiling", -1.0f).set ("mix", mix);
            auto engine = prepared (products::ostrel);
            const float ceiling = kivsuite::decibelsToGain (-1.0f);
            for (int i = 0; i < 1200; ++i)
            {
                float x = 0.001f;
                if (beyond == 0.0f && (i == 100 || i == 101))
                    x = i == 100 ? inputCeiling : -inputCeiling;
                else if (beyond != 0.0f && (i == 100 || i == 101))
                    x = i == 100 ? beyond : -beyond;
                const auto out = step (engine, settings.data(), x, x);
                // The samples of frames 100 and 101 leave 480 frames later, at 580 and 581. Two
                // neighbouring peaks of opposite sign show that the limiter keeps the sign of
                // each.
                if (beyond == 0.0f && i == 580)
                {
                    EXPECT_NEAR (out.left, ceiling, 1.0e-4f);
                    // The expected reduction is +60 dBFS plus 36 dB of input gain plus 1 dB down
                    // to the ceiling, about 97 dB.
                    EXPECT_NEAR (engine.gainReduction(), 20.0f * std::log10 (inputCeiling * kivsuite::decibelsToGain (36.0f) / ceiling), 0.01f);
                }
                else if (beyond == 0.0f && i == 581)
                {
                    EXPECT_NEAR (out.left, -ceiling, 1.0e-4f);
                }
                else
                {
                    ASSERT_LE (std::fabs (out.left), ceiling) << "frame " << i;
                }
                if (beyond != 0.0f)
                {
                    // The bed of 0.001 reaches about 0.063 after the input gain, well under the
                    // ceiling. If a silenced sample still reached the detector, the meter would
                    // move.
                    ASSERT_EQ (engine.gainReduction(), 0.0f) << "frame " << i;
                }
            }
        }
    }
}

TEST (DynamicsEngine, LimiterAtMixZeroStillLimitsAndBeforePrepareOnlyClips)
{
    Settings settings (products::ostrel);
    settings.set ("mix", 0.0f).set ("ceiling", -6.0f);
    const float ceiling = kivsuite::decibelsToGain (-6.0f);

    auto engine = prepared (products::ostrel);
    std::vector<float> input;
    for (int i = 0; i < 4800; ++i)
    {
        input.push_back (sine (440.0, i, rate, 4.0f));
        const auto out = step (engine, settings.data(), input.back(), 0.0f);
        // The ring is full of zeros after prepare, so the first 480 frames are silent. After that
        // the dry path is the input of 480 frames ago, which the next line clips to the ceiling
        // without any smoothing.
        const float delayed = i >= 480 ? input[static_cast<std::size_t> (i - 480)] : 0.0f;
        ASSERT_EQ (out.left, std::fmax (-ceiling, std::fmin (ceiling, delayed))) << i;
    }

    DynamicsEngine unprepared (products::ostrel);
    struct Case
    {
        float in, out;
    };
    // Without a ring there is no delay, so each result belongs to the sample just given. The rows
    // cover a clip on each side, a value under the ceiling that passes unchanged, and two
    // non-finite inputs that become silence.
    const Case cases[] = { { 2.0f, ceiling }, { 0.25f, 0.25f }, { -3.0f, -ceiling }, { notANumber, 0.0f }, { -inf, 0.0f } };
    for (const auto& c : cases)
    {
        const auto out = step (unprepared, settings.data(), c.in, c.in);
        EXPECT_EQ (out.left, c.out) << c.in;
    }
    EXPECT_EQ (unprepared.latencySamples(), 0);
    EXPECT_EQ (unprepared.gainReduction(), 0.0f);
}

TEST (DynamicsEngine, ThreeBandIsTransparentBelowThresholdAndItsBandsSumBack)
{
    constexpr unsigned seed = 41;
    // The crossover pairs range from far apart to nearly touching, 1000 against 1200 Hz, where the
    // slopes of neighbouring bands overlap most.
    for (const float lowHz : { 60.0f, 180.0f, 1000.0f })
        for (const float highHz : { 1200.0f, 12000.0f })
            for (const double sampleRate : { 44100.0, 96000.0 })
            {
                Settings settings (products::calveth);
                settings.set ("low_x", lowHz).set ("high_x", highHz).set ("low_threshold", 0.0f).set ("mid_threshold", 0.0f).set ("high_threshold", 0.0f);
                auto engine = prepared (products::calveth, sampleRate);
                std::mt19937 random (seed);
                std::uniform_real_distribution<float> uniform (-0.01f, 0.01f); // -40 dBFS
                for (int i = 0; i < 9600; ++i)
                {
                    const float l = uniform (random), r = uniform (random);
                    const auto out = step (engine, settings.data(), l, r);
                    // The tolerance is about a millionth of the peak, some ten float steps, and is
                    // applied sample by sample. Bands whose sum is flat in level but shifted in
                    // phase would fail, so the split has to be complementary in time.
                    ASSERT_NEAR (out.left, l, 1.0e-8f) << "seed " << seed << ", " << lowHz << " / " << highHz << " Hz, frame " << i;
                    ASSERT_NEAR (out.right, r, 1.0e-8f) << "seed " << seed << ", " << lowHz << " / " << highHz << " Hz, frame " << i;
                }
                EXPECT_EQ (engine.gainReduction(), 0.0f);
            }
}

TEST (DynamicsEngine, ThreeBandCompressesTheLoudBandAndMetersTheDeepest)
{
    // A loud low tone against a low threshold: the low band's reduction is the meter, and it
    // is what a single-band compressor with the same law would give for that band.
    Settings settings (products::calveth);
    settings.set ("low_threshold", -30.0f).set ("mid_threshold", 0.0f).set ("high_threshold", 0.0f).set ("ratio", 4.0f).set ("low_x", 1000.0f);
    auto engine = prepared (products::calveth);
    Frame out {};
    // A constant input keeps the expected level simple: its peak and its steady level are the
    // same, so the detector has one value to settle on.
    for (int i = 0; i < 96000; ++i)
        out = step (engine, settings.data(), 0.5f, 0.5f); // DC sits entirely in the low band
    // 0.5 is 24 dB above the threshold of -30, and the slope for 4:1 is 1 - 1/4 = 0.75, so about
    // 18 dB is expected. The 6 is the width of the knee.
    const float expected = kivsuite::kneeReduction (kivsuite::levelDb (0.5f) + 30.0f, 0.75f, 6.0f);
    EXPECT_NEAR (engine.gainReduction(), expected, 0.01f);
    // The other two bands contribute nothing for this input, so the whole output falls by the low
    // band's reduction.
    EXPECT_NEAR (20.0f * std::log10 (out.left / 0.5f), -expected, 0.01f);
}

// Without this line the TEST_P bodies above would have no IDs to run with. The list comes from the
// catalogue, so a new dynamics product joins those tests by itself, while the loops that end at
// lastProduct need that constant raised.
INSTANTIATE_TEST_SUITE_P (Dynamics, DynamicsEngineProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::dynamics)), kivtest::ProductTestName());
