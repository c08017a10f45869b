// The colour engine's frame, its building blocks, and the saturation, tape, lo-fi and vocal
// products, measured through signals: silence, DC, sines at known frequencies, seeded noise and
// non-finite samples.

#include "catalogue/ProductIds.h"
#include "ColourTestSupport.h"

#include "engines/colour/ColourBlocks.h"
#include "support/ProductTable.h"

#include <algorithm>
#include <complex>
#include <limits>

namespace products = kivsuite::products;

namespace
{
using namespace colourtest;
using kivsuite::ColourEngine;
namespace blocks = kivsuite::colourblocks;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

int expectedLatency (int id, double sampleRate)
{
    if (id == 50 || id == 51)
        return static_cast<int> (0.03 * sampleRate);
    if (id == 21 || id == 23)
        return static_cast<int> (0.004 * sampleRate);
    return 0;
}

/** Noise with a non-finite or huge sample now and then, as a hostile host sends it. */
float hostileSample (Noise& noise, int frame)
{
    switch (frame % 97)
    {
        case 11: return notANumber;
        case 23: return inf;
        case 41: return -inf;
        default: return noise.next();
    }
}
} // namespace

//==============================================================================
TEST (ColourFrame, MixZeroReturnsTheSanitisedInputDelayedByTheLatency)
{
    for (const double sampleRate : { 48000.0, 44100.0 })
    {
        for (const int id : colourIds())
        {
            SCOPED_TRACE ("ID " + std::to_string (id) + " at " + std::to_string (sampleRate));
            ColourEngine engine (id);
            engine.prepare (sampleRate);
            const int latency = expectedLatency (id, sampleRate);
            ASSERT_EQ (engine.latencySamples(), latency);

            Settings settings (id);
            settings.set ("mix", 0.0f).set ("output", 12.0f);

            Noise noise (static_cast<std::uint32_t> (id));
            std::vector<float> inputL, inputR;
            const int frames = latency + 3000;
            const auto out = run (engine, settings, frames, [&] (int i, float& l, float& r) {
                l = hostileSample (noise, i);
                r = -0.5f * noise.next();
                inputL.push_back (std::isfinite (l) ? l : 0.0f);
                inputR.push_back (r);
            });

            for (int i = 0; i < frames; ++i)
            {
                const auto n = static_cast<std::size_t> (i);
                const float expectedL = i >= latency ? inputL[n - static_cast<std::size_t> (latency)] : 0.0f;
                const float expectedR = i >= latency ? inputR[n - static_cast<std::size_t> (latency)] : 0.0f;
                ASSERT_EQ (out.left[n], expectedL) << "frame " << i;
                ASSERT_EQ (out.right[n], expectedR) << "frame " << i;
            }
        }
    }
}

namespace
{
/** One test per colour product. */
class ColourFrameProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (ColourFrameProduct, OutputTrimsTheWetSignalThenMixBlends)
{
    const int id = GetParam();

    // Two engines see the same input: one gives the plain wet signal (0 dB, mix 1), the other
    // trims it by "output" and blends it with "mix". The blend is dry + (wet * g - dry) * mix.
    SCOPED_TRACE ("ID " + std::to_string (id));
    ColourEngine wetOnly (id), blended (id);
    prepared (wetOnly);
    prepared (blended);

    Settings wetSettings (id);
    wetSettings.set ("output", 0.0f).set ("mix", 1.0f);
    Settings blendSettings (id);
    blendSettings.set ("output", -6.0f).set ("mix", 0.25f);

    if (expectedLatency (id, rate) != 0)
        GTEST_SKIP() << "the dry signal of the blend is delayed; the mix-0 test covers it";

    const float g = std::pow (10.0f, 0.05f * -6.0f);
    Noise noise (7);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = noise.next(), y = noise.next();
        float wl = x, wr = y, bl = x, br = y;
        wetOnly.process (wl, wr, wetSettings.data());
        blended.process (bl, br, blendSettings.data());
        // The mix-1 output is the wet signal up to the rounding of dry + (wet - dry).
        const float expectedL = x + (wl * g - x) * 0.25f, expectedR = y + (wr * g - y) * 0.25f;
        ASSERT_NEAR (bl, expectedL, 1.0e-6f * (1.0f + std::fabs (expectedL))) << "frame " << i;
        ASSERT_NEAR (br, expectedR, 1.0e-6f * (1.0f + std::fabs (expectedR))) << "frame " << i;
    }
}

TEST_P (ColourFrameProduct, EveryProductStaysFiniteAndBoundedAtTheEndsOfItsRanges)
{
    const int id = GetParam();

    // Every parameter alone at its minimum and at its maximum, then all at once, with
    // non-finite samples in the input.
    const Settings defaults (id);
    std::vector<std::pair<std::string, Settings>> cases;
    Settings allLow (id), allHigh (id);
    for (int i = 0; i < defaults.spec.paramCount; ++i)
    {
        const auto& param = defaults.spec.params[i];
        cases.emplace_back (std::string (param.id) + " min", Settings (id).set (param.id, param.min));
        cases.emplace_back (std::string (param.id) + " max", Settings (id).set (param.id, param.max));
        allLow.set (param.id, param.min);
        allHigh.set (param.id, param.max);
    }
    cases.emplace_back ("all min", allLow);
    cases.emplace_back ("all max", allHigh);

    for (const auto& [name, settings] : cases)
    {
        SCOPED_TRACE ("ID " + std::to_string (id) + ", " + name);
        ColourEngine engine (id);
        prepared (engine);
        Noise noise (3);
        const auto out = run (engine, settings, 9600, [&] (int i, float& l, float& r) {
            l = hostileSample (noise, i);
            r = i % 2 == 0 ? notANumber : sine (440.0, i, rate);
        });
        const auto bounded = [] (float x) { return std::isfinite (x) && std::fabs (x) < 100.0f; };
        EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), bounded));
        EXPECT_TRUE (std::all_of (out.right.begin(), out.right.end(), bounded));
    }
}

TEST_P (ColourFrameProduct, HugeFiniteInputDoesNotSilenceTheProduct)
{
    const int id = GetParam();

    // An overflowing frame must not leave a memory stuck at infinity or NaN: ordinary input
    // afterwards gives finite output again.
    SCOPED_TRACE ("ID " + std::to_string (id));
    ColourEngine engine (id);
    prepared (engine);
    const Settings settings (id);

    for (const float huge : { 3.4e38f, -3.4e38f, 1.0e30f })
    {
        float l = huge, r = -huge;
        engine.process (l, r, settings.data());
    }

    const auto out = run (engine, settings, 48000, [] (int i, float& l, float& r) { l = r = sine (220.0, i, rate, 0.5); });
    const auto tail = out.left.size() - 4800;
    EXPECT_TRUE (std::all_of (out.left.begin() + static_cast<std::ptrdiff_t> (tail), out.left.end(), [] (float x) { return std::isfinite (x); }));
    EXPECT_GT (amplitudeAt (out.left, 220.0, tail, out.left.size(), rate), 1.0e-3) << "the product sounds again";
}

TEST (ColourFrame, ProcessingBeforePrepareOrWithoutValuesPassesTheSanitisedInput)
{
    const Settings settings (products::belmic);
    ColourEngine engine (products::belmic);

    float l = notANumber, r = 0.25f;
    engine.process (l, r, settings.data());
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.25f);

    prepared (engine);
    l = 0.5f;
    r = -inf;
    engine.process (l, r, nullptr);
    EXPECT_EQ (l, 0.5f);
    EXPECT_EQ (r, 0.0f);
}

TEST (ColourFrame, UnusableRatesAreLimitedAndLatencyFollowsTheRate)
{
    struct Case
    {
        double given;
        double used;
    };
    const Case cases[] = { { 44100.0, 44100.0 }, { 0.0, 8000.0 }, { -48000.0, 8000.0 }, { 1.0e12, 384000.0 }, { std::numeric_limits<double>::quiet_NaN(), 48000.0 }, { std::numeric_limits<double>::infinity(), 48000.0 } };
    for (const auto& c : cases)
    {
        for (const int id : { products::xandel, products::wemral, products::tamsel })
        {
            ColourEngine engine (id);
            engine.prepare (c.given);
            EXPECT_EQ (engine.getSampleRate(), c.used) << "rate " << c.given;
            EXPECT_EQ (engine.latencySamples(), expectedLatency (id, c.used)) << "rate " << c.given << ", ID " << id;

            const Settings settings (id);
            const auto out = run (engine, settings, 3000, [] (int i, float& l, float& r) { l = r = sine (1000.0, i, rate); });
            EXPECT_TRUE (std::isfinite (out.left.back())) << "rate " << c.given << ", ID " << id;
        }
    }
    ColourEngine engine (products::wemral);
    engine.prepare (96000.0);
    EXPECT_EQ (engine.latencySamples(), 2880);
}

TEST (ColourFrame, AnIdWithoutAProductRunsTheIdentityShaperAndTheDcBlocker)
{
    ColourEngine engine (products::alvern);
    ASSERT_EQ (engine.getParamCount(), 2);
    prepared (engine);

    std::array<float, kivsuite::maxParameters> values {};
    values[0] = 0.0f; // "output" 0 dB
    values[1] = 1.0f; // "mix" 1
    Settings settings (products::alvern);
    settings.values = values;

    // A sine passes at unity gain (the anti-alias filters sit far above it); DC is blocked.
    const auto out = run (engine, settings, 48000, [] (int i, float& l, float& r) {
        l = sine (1000.0, i, rate, 0.5);
        r = 0.5f;
    });
    EXPECT_NEAR (amplitudeAt (out.left, 1000.0, 24000, 48000, rate), 0.5, 0.005);
    EXPECT_LT (std::fabs (out.right.back()), 1.0e-6f);
    EXPECT_NE (out.left[100], sine (1000.0, 100, rate, 0.5)) << "the shaper's filters act";
}

//==============================================================================
TEST (ColourBlocks, OnePoleCornerFloorAndCeiling)
{
    // Parameter corners are raised to 5 Hz; every corner is limited to 0.45 of the rate.
    blocks::CachedPole pole;
    EXPECT_EQ (pole.get (1.0f, rate), blocks::onePoleGain (5.0, rate));
    EXPECT_EQ (pole.get (30000.0f, rate), blocks::onePoleGain (0.45 * rate, rate));
    EXPECT_EQ (blocks::onePoleGain (1000.0, rate), static_cast<float> (1.0 - std::exp (-2.0 * pi * 1000.0 / rate)));

    // A memory decaying below 1e-20, and one that is not finite, is stored as 0.
    for (const float memory : { 2.0e-21f, -5.0e-21f, inf, -inf, notANumber })
    {
        float m = memory;
        EXPECT_EQ (blocks::onePoleStep (m, 0.0f, 0.5f), 0.0f) << memory;
    }
    float m = 1.0e-19f;
    EXPECT_EQ (blocks::onePoleStep (m, 1.0e-19f, 0.5f), 1.0e-19f);
    EXPECT_EQ (blocks::flushMemory (-3.0e38f), -3.0e38f);
}

TEST (ColourBlocks, PrepareNeverRestartsTheNoiseGenerator)
{
    // The cassette's hiss comes from the engine's generator; a second prepare clears every
    // memory but not the generator, so the hiss continues rather than repeating.
    Settings settings (products::zelmar);
    settings.set ("noise", 1.0f);
    const auto silence = [] (int, float& l, float& r) { l = r = 0.0f; };

    ColourEngine once (products::zelmar), twice (23);
    prepared (once);
    prepared (twice);
    const auto first = run (twice, settings, 1000, silence);
    prepared (twice);
    const auto again = run (twice, settings, 1000, silence);
    const auto fresh = run (once, settings, 1000, silence);

    EXPECT_EQ (fresh.left, first.left);
    EXPECT_NE (again.left, first.left);
}

TEST (ColourBlocks, ClockSineStaysOnTheSineOfItsClockThroughTheWrap)
{
    // The tape's wow (0.8 Hz) and flutter (7.3 Hz), with the clock run as the engine runs it:
    // one rate step per frame, less 1000 s past 1000 s, where both have whole cycles.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const double frequency : { 0.8, 7.3 })
        {
            const double step = 1.0 / sampleRate;
            blocks::ClockSine oscillator;
            oscillator.prepare (frequency, step);
            double clock = 997.0, worst = 0.0;
            for (int frame = 0; frame < static_cast<int> (6.0 * sampleRate); ++frame)
            {
                clock += step;
                if (clock > 1000.0)
                    clock -= 1000.0;
                const double value = oscillator.next (clock);
                worst = std::max (worst, std::fabs (value - std::sin (blocks::twoPi * frequency * clock)));
            }
            EXPECT_LT (worst, 1.0e-9) << frequency << " Hz at " << sampleRate;
        }
}

TEST (Saturation, WideShaperGivesTheFourLaneShapersBits)
{
    // Where the processor can run the shaper in eight lanes, every shaping product gives exactly
    // the four-lane form's output: at its defaults, at the ends of every range and with
    // non-finite and huge input that reaches every clamp of the maths. The wide engine takes
    // spans of mixed lengths (blocks of passes, single frames, a block and a bit), the narrow
    // one single frames.
    if (! ColourEngine (products::yallim).setWideShaping (true))
        GTEST_SKIP() << "no eight-lane shaper on this processor";

    for (const int id : { 21, 22, 23, 24, 25, 26, 27, 28, 29, 52, 53, 54, 99 })
    {
        const Settings defaults (id);
        std::vector<Settings> cases { defaults };
        Settings allLow (id), allHigh (id);
        for (int i = 0; i < defaults.spec.paramCount; ++i)
        {
            allLow.set (defaults.spec.params[i].id, defaults.spec.params[i].min);
            allHigh.set (defaults.spec.params[i].id, defaults.spec.params[i].max);
        }
        cases.push_back (allLow);
        cases.push_back (allHigh);

        for (std::size_t c = 0; c < cases.size(); ++c)
        {
            SCOPED_TRACE ("ID " + std::to_string (id) + ", case " + std::to_string (c));
            ColourEngine wide (id), narrow (id);
            ASSERT_TRUE (wide.setWideShaping (true));
            ASSERT_FALSE (narrow.setWideShaping (false));
            prepared (wide);
            prepared (narrow);

            const auto source = [] (int i, float& l, float& r) {
                Noise noise (static_cast<std::uint32_t> (i) * 2654435761u);
                const float scale = i % 500 < 250 ? 0.3f : (i % 500 < 400 ? 30.0f : 3.0e30f);
                l = i % 1001 == 7 ? notANumber : scale * noise.next();
                r = i % 997 == 5 ? -inf : scale * sine (331.0, i, rate);
            };
            const auto a = runSpans (wide, cases[c], 4800, { 64, 1, 7, 200, 8, 3 }, source);
            const auto b = run (narrow, cases[c], 4800, source);
            EXPECT_EQ (0, std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)));
        }
    }
}

TEST (ColourBlocks, DcBlockerDecaysAnOffsetWithItsPole)
{
    // The fold with "fold" 1 passes a small DC unchanged, so the output is the blocker's step
    // response: after the anti-alias filters settle it shrinks by 0.995 per frame.
    Settings settings (products::yallim);
    settings.set ("fold", 1.0f).set ("symmetry", 1.0f).set ("offset", 0.0f);
    ColourEngine engine (products::yallim);
    prepared (engine);
    const auto out = run (engine, settings, 400, [] (int, float& l, float& r) { l = r = 0.25f; });
    for (std::size_t n = 20; n < 400; ++n)
        ASSERT_NEAR (out.left[n] / out.left[n - 1], 0.995f, 1.0e-4f) << "frame " << n;
}

//==============================================================================
TEST (Saturation, FoldIsTheIdentityInsideOneAndFoldsBackBeyond)
{
    // With "fold" 1 a sine inside [-1, 1] comes out as it went in: no harmonics, the same
    // amplitude (the anti-alias and DC filters act far from 500 Hz). At amplitude 1.5 its peaks
    // fold back: the wave turns at 1 and the input peak comes out at 0.5.
    Settings settings (products::yallim);
    settings.set ("fold", 1.0f).set ("symmetry", 1.0f).set ("offset", 0.0f);
    constexpr double frequency = 500.0;
    constexpr std::size_t from = 24000, to = 48000;

    for (const double amplitude : { 0.9, 1.5 })
    {
        SCOPED_TRACE ("amplitude " + std::to_string (amplitude));
        ColourEngine engine (products::yallim);
        prepared (engine);
        const auto out = run (engine, settings, 48000, [&] (int i, float& l, float& r) { l = r = sine (frequency, i, rate, amplitude); });
        const double third = amplitudeAt (out.left, 3.0 * frequency, from, to, rate);

        if (amplitude <= 1.0)
        {
            EXPECT_NEAR (amplitudeAt (out.left, frequency, from, to, rate), amplitude, 0.01 * amplitude);
            EXPECT_LT (third, 1.0e-3);
        }
        else
        {
            EXPECT_NEAR (*std::max_element (out.left.begin() + from, out.left.end()), 1.0, 0.02);
            // Between its two turns each positive half dips to the folded peak, 2 - 1.5.
            const std::size_t peak = to - 96 + 24; // an input peak in the last period
            const auto dip = std::min_element (out.left.begin() + static_cast<std::ptrdiff_t> (peak - 8), out.left.begin() + static_cast<std::ptrdiff_t> (peak + 8));
            EXPECT_NEAR (*dip, 0.5, 0.03);
            EXPECT_GT (third, 0.1);
        }
    }
}

namespace
{
/** One test per colour product. */
class SaturationProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (SaturationProduct, SilenceInGivesSilenceOut)
{
    const int id = GetParam();

    // The biased shapes subtract their value at 0, so silence stays silent; only the cassette
    // adds hiss, 0.003 times "noise" before the DC blocker (which at most doubles a peak).
    SCOPED_TRACE ("ID " + std::to_string (id));
    Settings settings (id);
    if (id == 28)
        settings.set ("bias", 0.5f).set ("fuzz", 36.0f);
    if (id == 21)
        settings.set ("bias", -1.0f);
    ColourEngine engine (id);
    prepared (engine);
    const auto out = run (engine, settings, 4800, [] (int, float& l, float& r) { l = r = 0.0f; });
    const float peak = std::fabs (*std::max_element (out.left.begin(), out.left.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); }));

    if (id == 23)
    {
        EXPECT_LE (peak, 2.0f * 0.003f * settings.values[2]);
        EXPECT_GT (peak, 0.0f);
    }
    else if (id == 52)
        EXPECT_LT (peak, 1.0e-6f) << "tanh(0.08) is subtracted as a rounded constant";
    else
        EXPECT_EQ (peak, 0.0f);
}

TEST (Saturation, DegradationSamplesAtItsRateAndQuantisesToItsBits)
{
    // A step at frame 5: with the sample clock at the full rate the held value follows at once;
    // at a quarter of the rate it waits for the next tick (frames 4, 8, 12, ...).
    for (const auto& [clockHz, firstMove] : { std::pair<float, int> { 48000.0f, 5 }, { 96000.0f, 5 }, { 12000.0f, 7 } })
    {
        Settings settings (products::grelby);
        settings.set ("rate", clockHz).set ("jitter", 0.0f).set ("filter", 18000.0f);
        ColourEngine engine (products::grelby);
        prepared (engine);
        const auto out = run (engine, settings, 20, [] (int i, float& l, float& r) { l = r = i >= 5 ? 0.5f : 0.0f; });
        const auto moved = std::find_if (out.left.begin(), out.left.end(), [] (float x) { return x != 0.0f; }) - out.left.begin();
        EXPECT_EQ (moved, firstMove) << "clock " << clockHz;
    }

    // A DC input settles on its quantised value: steps of 1/32768 at 16 bits, 1/4 at 3.
    for (const auto& [bits, step] : { std::pair<float, float> { 16.0f, 1.0f / 32768.0f }, { 3.0f, 0.25f }, { 12.4f, 1.0f / 2048.0f } })
    {
        Settings settings (products::grelby);
        settings.set ("bits", bits).set ("rate", 48000.0f).set ("jitter", 0.0f);
        ColourEngine engine (products::grelby);
        prepared (engine);
        constexpr float level = 0.30001f;
        const auto out = run (engine, settings, 4800, [] (int, float& l, float& r) { l = r = level; });
        EXPECT_EQ (out.left.back(), std::round (level / step) * step) << bits << " bits";
    }
}

TEST (Saturation, TapeHfTrimBlendsTheLostBandBack)
{
    // Xandel's tape loss is a one-pole at 250 x speed + 7000 Hz (10750 Hz at 15 ips): "HF trim"
    // 0 dB gives that low-pass, +6 dB blends the lost band back to nearly the full band. Small
    // signal and no wow, so the shaper is nearly linear.
    const auto level = [] (float trimDb, double frequency) {
        Settings settings (products::xandel);
        settings.set ("drive", 0.0f).set ("wow", 0.0f).set ("tone", trimDb).set ("bias", 0.0f);
        ColourEngine engine (products::xandel);
        prepared (engine);
        const auto out = run (engine, settings, 24000, [&] (int i, float& l, float& r) { l = r = sine (frequency, i, rate, 0.01); });
        return decibels (amplitudeAt (out.left, frequency, 12000, 24000, rate) / 0.01);
    };

    // The one-pole's loss at 12 kHz: |(1 - k) / (1 - k e^-jw)| with w = pi / 2.
    const double k = std::exp (-2.0 * pi * 10750.0 / rate);
    const double loss = decibels ((1.0 - k) / std::hypot (1.0, k));

    EXPECT_NEAR (level (0.0f, 12000.0) - level (6.0f, 12000.0), loss, 0.2);
    EXPECT_NEAR (level (0.0f, 500.0) - level (6.0f, 500.0), 0.0, 0.05);
}

TEST (Saturation, DiodeClipperSaturatesEachHalfToItsOwnLevel)
{
    // Driven hard, the positive half flattens at 1 / sqrt(G) and the negative at
    // -symmetry / sqrt(G); the DC blocker centres the result but keeps its height.
    for (const float symmetry : { 1.0f, 0.3f })
    {
        Settings settings (products::sorvel);
        settings.set ("drive", 36.0f).set ("symmetry", symmetry).set ("tone", 18000.0f);
        ColourEngine engine (products::sorvel);
        prepared (engine);
        const auto out = run (engine, settings, 48000, [] (int i, float& l, float& r) { l = r = sine (2000.0, i, rate); });
        const auto [low, high] = std::minmax_element (out.left.begin() + 24000, out.left.end());
        // A 2 kHz square wave through the DC blocker keeps its height within a few percent.
        const double height = (1.0 + symmetry) / std::sqrt (std::pow (10.0, 36.0 / 20.0));
        EXPECT_NEAR (*high - *low, height, 0.08 * height) << "symmetry " << symmetry;
    }
}

//==============================================================================
namespace
{
/** Complex response of the engine's one-pole low-pass at a frequency. */
std::complex<double> onePoleResponse (double cornerHz, double frequency)
{
    const double k = std::exp (-2.0 * pi * cornerHz / rate);
    const double w = 2.0 * pi * frequency / rate;
    return (1.0 - k) / (1.0 - k * std::polar (1.0, -w));
}
} // namespace

TEST (VocalPresence, FrontZeroLeavesOnlyTheShelves)
{
    // "front" 0 with both shelves at 0 dB passes the signal bit for bit.
    Settings flat (products::sevrin);
    flat.set ("front", 0.0f).set ("clarity", 0.0f).set ("weight", 0.0f);
    ColourEngine engine (products::sevrin);
    prepared (engine);
    Noise noise (5);
    std::vector<float> input;
    const auto out = run (engine, flat, 4800, [&] (int, float& l, float& r) { l = r = noise.next(); input.push_back (l); });
    EXPECT_EQ (out.left, input);

    // Weight adds (g - 1) times the low-pass at "body" Hz, clarity (g - 1) times the band above
    // the 3500 Hz split.
    struct Case
    {
        float weightDb, clarityDb, bodyHz;
        double frequency;
    };
    const Case cases[] = { { 9.0f, 0.0f, 180.0f, 20.0 }, { 9.0f, 0.0f, 400.0f, 300.0 }, { 9.0f, 0.0f, 180.0f, 8000.0 }, { 0.0f, 12.0f, 180.0f, 20000.0 }, { 0.0f, 12.0f, 180.0f, 3500.0 }, { 0.0f, 12.0f, 180.0f, 100.0 } };
    for (const auto& c : cases)
    {
        Settings settings (products::sevrin);
        settings.set ("front", 0.0f).set ("weight", c.weightDb).set ("clarity", c.clarityDb).set ("body", c.bodyHz);
        ColourEngine e (products::sevrin);
        prepared (e);
        const auto o = run (e, settings, 24000, [&] (int i, float& l, float& r) { l = r = sine (c.frequency, i, rate, 0.1); });

        const double weight = std::pow (10.0, c.weightDb / 20.0) - 1.0, clarity = std::pow (10.0, c.clarityDb / 20.0) - 1.0;
        const auto expected = 1.0 + weight * onePoleResponse (c.bodyHz, c.frequency) + clarity * (1.0 - onePoleResponse (3500.0, c.frequency));
        EXPECT_NEAR (decibels (amplitudeAt (o.left, c.frequency, 12000, 24000, rate) / 0.1), decibels (std::abs (expected)), 0.05)
            << c.weightDb << " dB weight, " << c.clarityDb << " dB clarity at " << c.frequency << " Hz";
    }
}

TEST (VocalPresence, FrontCompressesLoudPassagesAndLiftsQuietOnes)
{
    // Gain = 3 front - 0.6 front * max(level + 24 front, 0) dB, from a peak follower; a square
    // wave holds the follower exactly at its level.
    struct Case
    {
        float front;
        double level;
        double expectedDb;
    };
    const Case cases[] = {
        { 1.0f, 1.0, 3.0 - 0.6 * 24.0 }, // 0 dBFS: 24 dB over the threshold
        { 1.0f, 0.01, 3.0 },             // -40 dBFS: below the threshold, only make-up
        { 0.5f, 0.5, 1.5 - 0.3 * (decibels (0.5) + 12.0) },
        { 0.0f, 2.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        Settings settings (products::sevrin);
        settings.set ("front", c.front).set ("clarity", 0.0f).set ("weight", 0.0f);
        ColourEngine engine (products::sevrin);
        prepared (engine);
        const auto square = [&] (int i) { return static_cast<float> ((i / 24) % 2 == 0 ? c.level : -c.level); };
        const auto out = run (engine, settings, 48000, [&] (int i, float& l, float& r) { l = r = square (i); });
        EXPECT_NEAR (decibels (out.left.back() / square (47999)), c.expectedDb, 0.01) << "front " << c.front << ", level " << c.level;
    }
}

INSTANTIATE_TEST_SUITE_P (Colour, ColourFrameProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::colour)), kivtest::ProductTestName());

INSTANTIATE_TEST_SUITE_P (Colour, SaturationProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::colour)), kivtest::ProductTestName());
