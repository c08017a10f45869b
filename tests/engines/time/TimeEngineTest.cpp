// The time engine frame, its building blocks and the mid-side width module, measured through
// signals: sines at known frequencies, impulses and non-finite samples.

#include "catalogue/ProductIds.h"
#include "engines/time/TimeBlocks.h"
#include "engines/time/TimeEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivsuite::TimeEngine;

// Product 46, used wherever a test needs an engine with no latency and a small, known state: one
// side low-pass memory.
constexpr int widthId = products::parvel;
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Parameter vector of product 46 in catalogue order. */
struct WidthSettings
{
    // These defaults have to equal the catalogue's. NullValuesUseTheCatalogueDefaults compares
    // them with a null vector, and the NaN case in ParametersAreClampedOrDefaulted relies on them
    // too, both by exact equality. The tests also fill this struct by position, so reordering the
    // fields silently changes what they set.
    float width = 1.0f;
    float bassMono = 1.0f;
    float cutoff = 150.0f;
    float balance = 0.0f;
    float outputDb = 0.0f;
    float mix = 1.0f;

    // The index of each value is its place in the catalogue's parameter list, so this mapping must
    // follow any change of order there. Slots past the sixth stay 0.
    std::array<float, kivsuite::maxParameters> values() const
    {
        std::array<float, kivsuite::maxParameters> v {};
        v[0] = width;
        v[1] = bassMono;
        v[2] = cutoff;
        v[3] = balance;
        v[4] = outputDb;
        v[5] = mix;
        return v;
    }
};

// Each call gives a newly prepared engine with an empty side low-pass. Tests that compare two
// engines take one each, so both start from the same state.
TimeEngine preparedWidthEngine (double sampleRate = rate)
{
    TimeEngine engine (widthId);
    engine.prepare (sampleRate);
    return engine;
}

/** Peak of each output channel over the last half of a steady sine fed as (l, r) gains. */
std::pair<float, float> steadyPeaks (TimeEngine& engine, const WidthSettings& settings, double frequency, float leftGain, float rightGain)
{
    const auto values = settings.values();
    const int frames = static_cast<int> (rate); // one second: the one-pole has long settled
    float peakL = 0.0f, peakR = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        // The angle is computed from the frame number rather than accumulated, so no phase error
        // builds up. At the 20, 1000 and 6000 Hz used here a quarter cycle is 600, 12 and 2 whole
        // frames, so the input sine is sampled right at its crest.
        const auto x = static_cast<float> (std::sin (2.0 * pi * frequency * i / rate));
        float l = x * leftGain, r = x * rightGain;
        engine.process (l, r, values.data());
        // The first 24000 frames are left out because the low-pass is still charging at the start.
        // At its 150 Hz default the time constant is about 51 frames, so the transient is long
        // gone by then.
        if (i >= frames / 2)
        {
            peakL = std::max (peakL, std::fabs (l));
            peakR = std::max (peakR, std::fabs (r));
        }
    }
    return { peakL, peakR };
}
} // namespace

//==============================================================================
TEST (TimeBlocks, PhaseStaysInTheUnitInterval)
{
    // 7200 Hz at 48 kHz is 0.15 of a cycle per frame, so 0.9 goes to 1.05 and must wrap to 0.05.
    // The tolerance covers the rounding of the addition and the wrap.
    double phase = 0.9;
    phase = kivsuite::timeblocks::advancePhase (phase, 7200.0, rate); // + 0.15
    EXPECT_NEAR (phase, 0.05, 1e-12);
}

TEST (TimeBlocks, FlushStoresTinyAndNonFiniteMemoriesAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    struct Case
    {
        float memory;
        float stored;
    };
    // The cases pin the level from both sides: 9.9e-26 is flushed and 1e-25 itself is kept. The
    // largest finite floats must survive, so only infinities and NaN may be dropped at the upper
    // end.
    const Case cases[] = {
        { 1.0e-30f, 0.0f },
        { -9.9e-26f, 0.0f },
        { std::numeric_limits<float>::denorm_min(), 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { inf, 0.0f },
        { -inf, 0.0f },
        { 1.0e-25f, 1.0e-25f },
        { -2.0e-25f, -2.0e-25f },
        { 0.5f, 0.5f },
        { largest, largest },
        { -largest, -largest },
    };
    // A NaN left in the result would fail here, since NaN equals nothing. The sign of a flushed
    // zero is not checked, because -0 compares equal to 0.
    for (const auto& c : cases)
        EXPECT_EQ (kivsuite::dsp::flushed (c.memory, kivsuite::timeblocks::denormalFlushLevel), c.stored) << "memory " << c.memory;
}

TEST (TimeBlocks, FoldedSinesMatchTheLibrary)
{
    // The engine's sine and cosine of a phase in cycles fold the angle to an eighth of a cycle
    // and use short series; they must agree with the library to double precision everywhere.
    using namespace kivsuite::timeblocks;
    double worst = 0.0;
    for (int i = -20000; i <= 20000; ++i)
    {
        // In C++ the remainder takes the sign of i, so the eighth-cycle offsets extend the range
        // on both sides: the phases run from about -3.2 to 3.2 cycles, which exercises the folding
        // for negative angles as well.
        const double phase = i * 0.000123456789 + (i % 7) * 0.125; // includes exact octant edges
        const double angle = 2.0 * pi * phase;
        const auto both = quadratureOf (phase);
        worst = std::max ({ worst,
                            std::fabs (sinCycles (phase) - std::sin (angle)),
                            std::fabs (cosCycles (phase) - std::cos (angle)),
                            std::fabs (both.sin - std::sin (angle)),
                            std::fabs (both.cos - std::cos (angle)) });
    }
    // The reference itself carries the rounding of 2 pi phase for phases up to a few cycles.
    EXPECT_LT (worst, 4.0e-15);
    // Phase 0 is checked for exact values, which the tolerance above would not guarantee.
    EXPECT_EQ (sinCycles (0.0), 0.0);
    EXPECT_EQ (cosCycles (0.0), 1.0);
}

TEST (TimeBlocks, RotationFollowsTheExactPhase)
{
    // The rotation stands in for a fresh sine and cosine of a phase that advances by a steady
    // increment; it must stay within rounding of the exact values over a long run, through
    // wraps, a negative increment, increment changes (held, and gliding every frame) and the
    // re-anchoring every 256 frames.
    using namespace kivsuite::timeblocks;
    struct Case
    {
        double increment;
        bool glides;
    };
    // The first two increments turn very slowly, 0.37 wraps in more than a third of the frames,
    // and 0 must hold the value still. The last case glides between 0.0005 and 0.0015 cycles per
    // frame, so no two neighbouring steps can be taken as equal.
    const Case cases[] = { { 0.4 / 48000.0, false }, { 10.0 / 48000.0, false }, { -0.00173, false }, { 0.0, false }, { 0.37, false }, { 0.001, true } };
    for (const auto& c : cases)
    {
        RotatingQuadrature rotation;
        double phase = 0.3;
        double worst = 0.0;
        for (int n = 0; n < 200000; ++n)
        {
            double increment = c.increment;
            if (c.glides)
                increment *= 1.0 + 0.5 * std::sin (n * 0.01);
            else if (n >= 100000)
                increment *= 1.5; // a held change
            // The phase is advanced first, and the rotation then gets the new phase together with
            // the increment that led to it. Passing the old phase would put the reference and the
            // rotation one step apart.
            phase = wrapPhase (phase + increment);
            const auto value = rotation.next (phase, increment);
            const auto exact = quadratureOf (phase);
            worst = std::max ({ worst, std::fabs (value.sin - exact.sin), std::fabs (value.cos - exact.cos) });
        }
        EXPECT_LT (worst, 1.0e-13) << "increment " << c.increment;
    }

    // After a reset the next value is taken from the phase itself.
    RotatingQuadrature rotation;
    // Two steps leave the rotation with a running state near phase 0.11. The later jump to 0.7
    // does not fit an increment of 0.01, so a state that survived the reset would show as a wrong
    // value.
    rotation.next (0.1, 0.01);
    rotation.next (0.11, 0.01);
    rotation.reset();
    const auto afresh = rotation.next (0.7, 0.01);
    // Exact equality is right here, unlike in the long run above: the first value after a reset is
    // the direct evaluation, with no accumulated rounding.
    EXPECT_EQ (afresh.sin, quadratureOf (0.7).sin);
    EXPECT_EQ (afresh.cos, quadratureOf (0.7).cos);
}

TEST (TimeBlocks, TanhIsCorrectToFloatPrecisionAndSaturates)
{
    using kivsuite::dsp::tanhViaDouble;
    for (int i = -4000; i <= 4000; ++i)
    {
        const float x = static_cast<float> (i) * 0.005f;
        const auto expected = static_cast<float> (std::tanh (static_cast<double> (x)));
        // The relative part is about one float epsilon of the expected value. The tiny absolute
        // part gives some room at x = 0, where the relative part vanishes.
        ASSERT_NEAR (tanhViaDouble (x), expected, std::fabs (expected) * 1.2e-7f + 1.0e-30f) << "x = " << x;
    }
    EXPECT_EQ (tanhViaDouble (1.0e-30f), 1.0e-30f) << "tiny arguments keep their value";
    // tanh (12) is about 7.5e-11 below 1, far less than half the float spacing under 1, so the
    // correctly rounded result is exactly 1.
    EXPECT_EQ (tanhViaDouble (12.0f), 1.0f);
    EXPECT_EQ (tanhViaDouble (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ (tanhViaDouble (std::numeric_limits<float>::max()), 1.0f);
}

TEST (TimeBlocks, PolynomialExp2AndTanMatchTheLibrary)
{
    // The sweeps' own 2^x and tan stand in for the library's: within a unit or two in the last
    // place, which the float coefficients they feed never see.
    using namespace kivsuite::timeblocks;
    // Measures the distance in units of the spacing above |b|. It needs a finite reference: for an
    // infinite b the spacing would be infinity minus infinity, a NaN. The powers compared in the
    // loop lie roughly between 2^-11 and 2^11.
    const auto ulpsApart = [] (double a, double b) {
        return std::fabs (a - b) / (std::nextafter (std::fabs (b), std::numeric_limits<double>::infinity()) - std::fabs (b));
    };
    double worstExp2 = 0.0, worstTan = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const double x = i * 5.0e-5 + (i % 3) * 0.5; // includes the half-integer split points
        worstExp2 = std::max (worstExp2, ulpsApart (exp2Of (x), std::exp2 (x)));
        // The angles cover -pi/4 to pi/4. The error is taken as an absolute difference because the
        // tangent passes through 0, where a distance in last places says little.
        const double angle = i * (0.25 * pi / 200000.0);
        worstTan = std::max (worstTan, std::fabs (tanOfSmallAngle (angle) - std::tan (angle)));
    }
    EXPECT_LE (worstExp2, 1.0);
    EXPECT_LT (worstTan, 5.0e-16);
    // 2^-1000 and 2^1000 are still normal doubles and exact powers of two, so the polynomial's
    // scaling must reproduce them without any rounding.
    EXPECT_EQ (exp2Of (-1000.0), std::exp2 (-1000.0));
    EXPECT_EQ (exp2Of (1000.0), std::exp2 (1000.0));
    EXPECT_EQ (exp2Of (0.0), 1.0);
    EXPECT_EQ (tanOfSmallAngle (0.0), 0.0);
}

TEST (TimeBlocks, LanePairsGiveTheScalarBits)
{
    // Two channels worked side by side must give exactly what each gives alone.
    using namespace kivsuite::timeblocks;
    for (int i = -3000; i <= 3000; ++i)
    {
        const double a = i * 0.00123456789 + (i % 7) * 0.125; // exact octant edges included
        // b has mostly the opposite sign and a different offset from a, so the two lanes often
        // fall in different octants. A folding decision taken from one lane and applied to both
        // would fail the comparison.
        const double b = -0.7 * a + 0.0625 * (i % 5);
        const auto pair = quadratureOf (Double2 (a, b));
        const auto first = quadratureOf (a);
        const auto second = quadratureOf (b);
        ASSERT_EQ (pair.sin.first(), first.sin) << "phase " << a;
        ASSERT_EQ (pair.cos.first(), first.cos) << "phase " << a;
        ASSERT_EQ (pair.sin.second(), second.sin) << "phase " << b;
        ASSERT_EQ (pair.cos.second(), second.cos) << "phase " << b;

        // The first lane is stretched to about -18 to 18 while the second stays small, so each
        // lane must scale by its own power of two.
        const auto powers = exp2Of (Double2 (4.0 * a, b));
        ASSERT_EQ (powers.first(), exp2Of (4.0 * a)) << "x " << 4.0 * a;
        ASSERT_EQ (powers.second(), exp2Of (b)) << "x " << b;
    }
}

TEST (TimeBlocks, SmallStepRotationFollowsTheExactPhases)
{
    // A rotor spinning up changes both increments every frame; the rotation must stay within
    // rounding of the exact sines and cosines through wraps and re-anchoring.
    using namespace kivsuite::timeblocks;
    SmallStepRotation rotation;
    double speed = 0.0, horn = 0.0, drum = 0.0, worst = 0.0;
    for (int n = 0; n < 400000; ++n)
    {
        // The speed closes 1/50000 of its remaining gap each frame. Over 400000 frames that is
        // eight time constants, ending within about 0.04 % of 6.3.
        speed += (6.3 - speed) * 2.0e-5;
        // 8000 Hz is the lowest rate the engine accepts, so these are the largest steps for such
        // speeds, at most about 0.0008 cycles. The second phase runs at 0.78 of the first, so the
        // two wrap at different frames.
        const Double2 increments (speed / 8000.0, 0.78 * speed / 8000.0);
        horn = wrapPhase (horn + increments.first());
        drum = wrapPhase (drum + increments.second());
        const auto value = rotation.next (Double2 (horn, drum), increments);
        const auto exactHorn = quadratureOf (horn);
        const auto exactDrum = quadratureOf (drum);
        worst = std::max ({ worst, std::fabs (value.sin.first() - exactHorn.sin), std::fabs (value.cos.first() - exactHorn.cos),
                            std::fabs (value.sin.second() - exactDrum.sin), std::fabs (value.cos.second() - exactDrum.cos) });
    }
    EXPECT_LT (worst, 1.0e-13);
}

//==============================================================================
TEST (TimeEngine, PassesSamplesUntouchedBeforePrepare)
{
    TimeEngine engine (widthId);
    // Width 0 would turn this pair into 0.25 on both sides if the module ran, so unchanged samples
    // prove that an unprepared engine does no processing.
    const auto values = WidthSettings { 0.0f }.values();
    float l = 0.7f, r = -0.2f;
    engine.process (l, r, values.data());
    EXPECT_EQ (l, 0.7f);
    EXPECT_EQ (r, -0.2f);
}

TEST (TimeEngine, ForeignIdIsAPassThrough)
{
    // The engine is prepared here, so the unchanged output comes from the ID alone. The null
    // parameter pointer must be accepted on this route too.
    TimeEngine engine (products::grelby);
    engine.prepare (rate);
    float l = 0.25f, r = 0.5f;
    engine.process (l, r, nullptr);
    EXPECT_EQ (l, 0.25f);
    EXPECT_EQ (r, 0.5f);
}

TEST (TimeEngine, PrepareLimitsTheRateAndSetsLatency)
{
    struct Case
    {
        int id;
        double requested;
        double expectedRate;
        int expectedLatency;
    };
    // NaN falls back to 48 kHz, while finite rates are limited to 8 kHz and 384 kHz. The flanger's
    // latency is 12 ms rounded up to whole frames, so it follows the rate: 0.012 x 44100 is 529.2
    // and gives 530. The frequency shifter's is 64 frames whatever the rate.
    const Case cases[] = {
        { products::parvel, 48000.0, 48000.0, 0 },
        { products::parvel, std::numeric_limits<double>::quiet_NaN(), 48000.0, 0 },
        { products::parvel, 1000.0, 8000.0, 0 },
        { products::parvel, 1.0e9, 384000.0, 0 },
        { products::lorvic, 48000.0, 48000.0, 576 },
        { products::lorvic, 44100.0, 44100.0, 530 }, // ceil (529.2)
        { products::rasmel, 96000.0, 96000.0, 64 },
        { products::alvern, 48000.0, 48000.0, 0 },
    };

    for (const auto& c : cases)
    {
        TimeEngine engine (c.id);
        engine.prepare (c.requested);
        EXPECT_EQ (engine.getSampleRate(), c.expectedRate) << "ID " << c.id << " at " << c.requested;
        EXPECT_EQ (engine.latencySamples(), c.expectedLatency) << "ID " << c.id << " at " << c.requested;
    }
}

TEST (TimeEngine, HilbertKernelIsAWindowedOddSequence)
{
    TimeEngine engine (products::rasmel);
    engine.prepare (rate);
    const auto& taps = engine.getHilbertTaps();

    for (int j = 0; j < TimeEngine::hilbertLength; ++j)
    {
        // The kernel is centred on index 64, which matches the 64-frame latency. Taps at an even
        // distance from the centre, the centre included, are 0; those at an odd distance mirror
        // with the opposite sign, for example 63 against 65.
        const int i = j - 64;
        if (i % 2 == 0)
            EXPECT_EQ (taps[static_cast<std::size_t> (j)], 0.0f) << "tap " << j;
        else
            EXPECT_FLOAT_EQ (taps[static_cast<std::size_t> (j)], -taps[static_cast<std::size_t> (128 - j)]) << "antisymmetry at " << j;
    }

    // Tap 65 is one step from the centre, where the ideal Hilbert response 2 / (pi i) is 2 / pi.
    // The Blackman window there is about 0.999, so the tap is about 0.636. This fixes the sign and
    // scale, which the antisymmetry check leaves open.
    const double window = 0.42 - 0.5 * std::cos (2.0 * pi * 65 / 128) + 0.08 * std::cos (4.0 * pi * 65 / 128);
    EXPECT_FLOAT_EQ (taps[65], static_cast<float> (2.0 / pi * window));
}

//==============================================================================
TEST (WidthModule, NeutralSettingsReturnTheInput)
{
    auto engine = preparedWidthEngine();
    // With bass mono at 0 the low-pass takes nothing from the side, so the cutoff has no effect.
    // Splitting into mid and side and adding them again then restores the input up to rounding,
    // hence a tolerance instead of equality.
    const auto values = WidthSettings { 1.0f, 0.0f, 150.0f, 0.0f, 0.0f, 1.0f }.values();

    for (int i = 0; i < 1000; ++i)
    {
        const float inL = static_cast<float> (std::sin (0.01 * i));
        const float inR = static_cast<float> (std::cos (0.037 * i)) * 0.5f;
        float l = inL, r = inR;
        engine.process (l, r, values.data());
        ASSERT_NEAR (l, inL, 1.0e-6f) << "frame " << i;
        ASSERT_NEAR (r, inR, 1.0e-6f) << "frame " << i;
    }
}

TEST (WidthModule, ZeroWidthCollapsesToMono)
{
    auto engine = preparedWidthEngine();
    // Width multiplies the side after the bass fold, so at width 0 the 0.3 bass mono leaves no
    // trace and both sides carry the mid, scaled by -6 dB (about 0.501).
    const auto values = WidthSettings { 0.0f, 0.3f, 150.0f, 0.0f, -6.0f, 1.0f }.values();
    const float g = std::pow (10.0f, 0.05f * -6.0f);

    for (int i = 0; i < 500; ++i)
    {
        const float inL = static_cast<float> (std::sin (0.02 * i));
        const float inR = static_cast<float> (std::sin (0.05 * i + 1.0));
        float l = inL, r = inR;
        engine.process (l, r, values.data());
        // Equal up to the rounding of the final dry/wet blend.
        ASSERT_NEAR (l, r, 1.0e-6f) << "frame " << i;
        ASSERT_NEAR (l, (inL + inR) * 0.5f * g, 1.0e-6f) << "frame " << i;
    }
}

TEST (WidthModule, BassFoldIsAFirstOrderHighPassOfTheSide)
{
    struct Case
    {
        double frequency;
        float leftGain;
        float rightGain;
        float expectedL;
        float tolerance;
        const char* what;
    };
    // One-pole high-pass magnitude at 20 Hz with a 150 Hz corner: about 0.13.
    const Case cases[] = {
        { 20.0, 1.0f, -1.0f, 0.13f, 0.01f, "side-only 20 Hz folds away" },
        { 6000.0, 1.0f, -1.0f, 1.0f, 0.02f, "side-only 6 kHz passes nearly unchanged" },
        { 20.0, 1.0f, 1.0f, 1.0f, 1.0e-4f, "mid-only 20 Hz is never changed" },
        { 6000.0, 1.0f, 1.0f, 1.0f, 1.0e-4f, "mid-only 6 kHz is never changed" },
    };

    for (const auto& c : cases)
    {
        auto engine = preparedWidthEngine();
        // The default settings have bass mono at 1: the low-passed side is subtracted in full,
        // which leaves a high-pass. At 20 Hz that is 20 / sqrt (20^2 + 150^2), about 0.132; the
        // mid bypasses the filter.
        const auto [peakL, peakR] = steadyPeaks (engine, WidthSettings {}, c.frequency, c.leftGain, c.rightGain);
        EXPECT_NEAR (peakL, c.expectedL, c.tolerance) << c.what;
        // One expectation serves both sides: a pure side signal comes out with opposite signs and
        // equal peaks, a pure mid signal identically on both.
        EXPECT_NEAR (peakR, c.expectedL, c.tolerance) << c.what;
    }
}

TEST (WidthModule, BalanceSilencesOneSide)
{
    struct Case
    {
        float balance;
        bool leftSilent;
        bool rightSilent;
    };
    const Case cases[] = { { 1.0f, true, false }, { -1.0f, false, true }, { 0.0f, false, false } };

    for (const auto& c : cases)
    {
        auto engine = preparedWidthEngine();
        // Both inputs are well above 0 and the mix is fully wet, so a side can only be silent
        // because of the balance. The peaks must then be exactly 0, not merely small.
        const auto [peakL, peakR] = steadyPeaks (engine, WidthSettings { 1.0f, 1.0f, 150.0f, c.balance, 0.0f, 1.0f }, 1000.0, 0.8f, 0.3f);
        EXPECT_EQ (peakL == 0.0f, c.leftSilent) << "balance " << c.balance;
        EXPECT_EQ (peakR == 0.0f, c.rightSilent) << "balance " << c.balance;
    }
}

TEST (WidthModule, OutputGainScalesTheWetSignal)
{
    auto engine = preparedWidthEngine();
    // Equal inputs have no side, so only the gain acts: -18 dB is 10^-0.9, about 0.1259, and 0.5
    // becomes about 0.063.
    const auto values = WidthSettings { 1.0f, 0.0f, 150.0f, 0.0f, -18.0f, 1.0f }.values();
    float l = 0.5f, r = 0.5f;
    engine.process (l, r, values.data());
    EXPECT_NEAR (l, 0.5f * 0.12589254f, 1.0e-6f);
    EXPECT_NEAR (r, 0.5f * 0.12589254f, 1.0e-6f);
}

TEST (WidthModule, MixZeroReturnsTheSanitisedInputExactly)
{
    auto engine = preparedWidthEngine();
    // The other settings are far from neutral, so even a small share of wet signal would show. At
    // mix 0 the blend adds the wet-dry difference times 0, which returns the dry sample exactly.
    const auto values = WidthSettings { 2.0f, 1.0f, 300.0f, 0.5f, 12.0f, 0.0f }.values();

    float l = 0.3f, r = -0.7f;
    engine.process (l, r, values.data());
    EXPECT_EQ (l, 0.3f);
    EXPECT_EQ (r, -0.7f);

    // The NaN must be replaced before the dry path as well, or it would pass straight through at
    // mix 0. The other channel keeps its own value.
    l = std::numeric_limits<float>::quiet_NaN();
    r = 0.25f;
    engine.process (l, r, values.data());
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.25f);
}

TEST (WidthModule, NonFiniteInputCountsAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto values = WidthSettings { 1.5f, 1.0f, 150.0f, 0.2f, 3.0f, 0.7f }.values();

    for (const float bad : { nan, inf, -inf })
    {
        // New engines for every bad value keep the memory of one case out of the next. The
        // reference gets 0 in place of the bad sample, and at mix 0.7 both the dry and the wet
        // path are compared.
        auto reference = preparedWidthEngine();
        auto engine = preparedWidthEngine();
        float refL = 0.0f, refR = 0.4f;
        reference.process (refL, refR, values.data());
        float l = bad, r = 0.4f;
        engine.process (l, r, values.data());
        EXPECT_EQ (l, refL) << "input " << bad;
        EXPECT_EQ (r, refR) << "input " << bad;
        // Equality alone would accept matching infinities from both engines, so finiteness is
        // checked on its own.
        EXPECT_TRUE (std::isfinite (l) && std::isfinite (r));
    }
}

TEST (WidthModule, ParametersAreClampedOrDefaulted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        WidthSettings given;
        WidthSettings equivalent;
        const char* what;
    };
    // The first case pushes every value past one end of its range: width 5 becomes 2, cutoff 10
    // becomes 40, output 40 dB becomes 12. A plain clamp would turn the infinite width into 2, but
    // the expected value is the default 1.
    const Case cases[] = {
        { { 5.0f, 2.0f, 10.0f, -3.0f, 40.0f, 2.0f }, { 2.0f, 1.0f, 40.0f, -1.0f, 12.0f, 1.0f }, "out of range clamps" },
        { { nan, nan, nan, nan, nan, nan }, {}, "NaN takes the defaults" },
        { { std::numeric_limits<float>::infinity(), 0.5f, 150.0f, 0.0f, 0.0f, 1.0f }, { 1.0f, 0.5f, 150.0f, 0.0f, 0.0f, 1.0f }, "infinity takes the default, not the maximum" },
    };

    for (const auto& c : cases)
    {
        auto a = preparedWidthEngine();
        auto b = preparedWidthEngine();
        const auto given = c.given.values();
        const auto equivalent = c.equivalent.values();
        for (int i = 0; i < 200; ++i)
        {
            const float x = static_cast<float> (std::sin (0.3 * i));
            // The right side is the left inverted and halved, which gives a mid of 0.25 x and a
            // side of 0.75 x. Differences in width or bass mono therefore reach the output.
            float l1 = x, r1 = -0.5f * x, l2 = x, r2 = -0.5f * x;
            a.process (l1, r1, given.data());
            b.process (l2, r2, equivalent.data());
            ASSERT_EQ (l1, l2) << c.what << ", frame " << i;
            ASSERT_EQ (r1, r2) << c.what << ", frame " << i;
        }
    }
}

TEST (WidthModule, NullValuesUseTheCatalogueDefaults)
{
    auto a = preparedWidthEngine();
    auto b = preparedWidthEngine();
    const auto defaults = WidthSettings {}.values();
    for (int i = 0; i < 100; ++i)
    {
        // The side is 0.3 and constant, so over 100 frames the low-pass charges to most of it and
        // a different default cutoff would show, not only different gains.
        float l1 = 0.5f, r1 = -0.1f, l2 = 0.5f, r2 = -0.1f;
        a.process (l1, r1, nullptr);
        b.process (l2, r2, defaults.data());
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
    }
}

TEST (WidthModule, PrepareClearsTheSideLowPass)
{
    const auto values = WidthSettings {}.values();
    auto fresh = preparedWidthEngine();
    auto used = preparedWidthEngine();
    for (int i = 0; i < 1000; ++i)
    {
        // A constant side of 1 for 1000 frames, about 20 time constants, charges the low-pass
        // almost fully. Without clearing, the next output would be near 0, whereas a fresh engine
        // starts at about 0.98.
        float l = 1.0f, r = -1.0f;
        used.process (l, r, values.data());
    }
    used.prepare (rate);

    for (int i = 0; i < 10; ++i)
    {
        float l1 = 1.0f, r1 = -1.0f, l2 = 1.0f, r2 = -1.0f;
        fresh.process (l1, r1, values.data());
        used.process (l2, r2, values.data());
        ASSERT_EQ (l1, l2) << "frame " << i;
        ASSERT_EQ (r1, r2) << "frame " << i;
    }
}

TEST (WidthModule, CachedCoefficientsMatchAFreshComputation)
{
    // The pole and the gain are cached between frames; a sweep that changes them every frame must
    // give exactly what the formulas give when evaluated afresh.
    auto engine = preparedWidthEngine();
    // A model of the engine's low-pass memory, carried from frame to frame. One differing rounding
    // would spread into the later frames, so the formulas below must keep their order and their
    // float and double types.
    float memory = 0.0f;

    for (int i = 0; i < 2000; ++i)
    {
        WidthSettings s;
        // The cutoff moves by 1 Hz every 7 frames and the gain by 1 dB every 11, so there are
        // frames where both hold, where only one changes and where both change. Each cached value
        // must be renewed for its own setting alone.
        s.cutoff = 40.0f + static_cast<float> ((i / 7) % 460);
        s.outputDb = -18.0f + static_cast<float> ((i / 11) % 30);
        s.bassMono = 0.5f;
        const auto values = s.values();

        const float inL = static_cast<float> (std::sin (0.05 * i)), inR = static_cast<float> (std::cos (0.031 * i));
        float l = inL, r = inR;
        engine.process (l, r, values.data());

        const float mid = (inL + inR) * 0.5f, side = (inL - inR) * 0.5f;
        const double k = std::exp (-2.0 * pi * std::fmin (0.45 * rate, static_cast<double> (s.cutoff)) / rate);
        // The memory is updated before the bass fold uses it, so the current side sample already
        // counts in this frame's output.
        memory = memory + (side - memory) * static_cast<float> (1.0 - k);
        if (std::fabs (memory) < 1.0e-25f)
            memory = 0.0f;
        const float g = std::pow (10.0f, 0.05f * s.outputDb);
        const float side2 = (side - memory * s.bassMono) * s.width;
        const float wetL = (mid + side2) * g, wetR = (mid - side2) * g;
        // The blend is kept in its full form although mix is 1: adding the dry sample back to the
        // difference can round differently from the wet value alone, and the comparison is exact.
        ASSERT_EQ (l, inL + (wetL - inL) * 1.0f) << "frame " << i;
        ASSERT_EQ (r, inR + (wetR - inR) * 1.0f) << "frame " << i;
    }
}

TEST (WidthModule, SideLowPassMemoryIsFlushedBelowTheLevel)
{
    // A side impulse, then silence: with mix 1 the left output is minus the low-pass memory, so it
    // shows the memory decaying and then held at exactly 0 from the frame it drops below 1e-25.
    const auto values = WidthSettings {}.values();
    auto engine = preparedWidthEngine();
    const float step = static_cast<float> (1.0 - std::exp (-2.0 * pi * 150.0 / rate));

    // The same recursion without the flush, which predicts the frame where the engine must start
    // storing 0. The step is about 0.0194, so the decay from there to 1e-25 takes roughly 2730
    // frames, well inside the 6000.
    float unflushed = 0.0f;
    int firstFlushedFrame = -1;
    for (int i = 0; i < 6000; ++i)
    {
        const float side = i == 0 ? 1.0f : 0.0f;
        unflushed = unflushed + (side - unflushed) * step;

        // Opposite samples give a mid of 0 and a side equal to the impulse, so only the side path
        // is heard.
        float l = side, r = -side;
        engine.process (l, r, values.data());
        // The crossing is noted before the output is checked, because the flush takes effect
        // within the same frame: the frame that falls below the level must already give 0.
        if (firstFlushedFrame < 0 && std::fabs (unflushed) < 1.0e-25f)
            firstFlushedFrame = i;

        if (firstFlushedFrame < 0)
            ASSERT_NE (l, 0.0f) << "frame " << i << ": the memory is still above the level";
        else
            ASSERT_EQ (l, 0.0f) << "frame " << i << ": the memory " << unflushed << " is stored as 0";
    }
    // This also fails if the level was never reached, since the frame number would still be -1 and
    // the zero check would never have run.
    EXPECT_GT (firstFlushedFrame, 1000) << "the decay reached the level within the run";
}

TEST (WidthModule, OverflowingFrameLeavesNoTraceInTheMemory)
{
    // One frame whose side signal overflows float (L - R is infinite) must not poison the side
    // low-pass: from the next frame on the engine sounds exactly like a freshly prepared one.
    const float largest = std::numeric_limits<float>::max();
    const auto values = WidthSettings { 1.5f, 0.7f, 200.0f, 0.0f, 0.0f, 1.0f }.values();

    // Each sample is finite, so replacing non-finite input cannot catch these. Only the
    // differences, about 6.8e38, -6.8e38 and 4e38, exceed the float maximum of about 3.4e38.
    const std::pair<float, float> overflows[] = { { largest, -largest }, { -3.4e38f, 3.4e38f }, { 3.0e38f, -1.0e38f } };
    for (const auto& [badL, badR] : overflows)
    {
        auto engine = preparedWidthEngine();
        auto fresh = preparedWidthEngine();
        float l = badL, r = badR;
        // The output of the overflowing frame itself is left unchecked; what counts is the memory
        // it leaves behind.
        engine.process (l, r, values.data());

        for (int i = 0; i < 2000; ++i)
        {
            const float x = static_cast<float> (std::sin (0.02 * i));
            float l1 = x, r1 = 0.3f * x, l2 = x, r2 = 0.3f * x;
            engine.process (l1, r1, values.data());
            // The fresh engine never sees the overflow, so equality from the first frame on
            // requires the other engine's memory to have been stored as 0. A NaN kept there would
            // carry through every later update.
            fresh.process (l2, r2, values.data());
            ASSERT_EQ (l1, l2) << "after (" << badL << ", " << badR << "), frame " << i;
            ASSERT_EQ (r1, r2) << "after (" << badL << ", " << badR << "), frame " << i;
        }
    }
}
