// The pitch products (50 and 51): the decimated autocorrelation detector, scale snapping, pitch
// correction of a steady tone, and the harmony voices.

#include "catalogue/ProductIds.h"
#include "ColourTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using namespace colourtest;
using kivsuite::ColourEngine;

constexpr int correctionId = products::wemral;
constexpr int harmonyId = products::varnel;
constexpr double detectorRate = 8000.0; // 48 kHz decimated by 6
constexpr int latency = 1440;           // 30 ms at 48 kHz

/** A ring of decimated samples holding a sine, as the detector sees it, newest at the end. */
std::array<float, ColourEngine::detectorRingLength> decimatedSine (double frequency, double amplitude = 0.5)
{
    std::array<float, ColourEngine::detectorRingLength> ring {};
    for (std::size_t n = 0; n < ring.size(); ++n)
        ring[n] = sine (frequency, static_cast<int> (n), detectorRate, amplitude);
    return ring;
}

float detect (double frequency, double amplitude = 0.5)
{
    const auto ring = decimatedSine (frequency, amplitude);
    return ColourEngine::detectPitch (ring.data(), ring.size() - 1, detectorRate);
}

/** The detector as one scalar loop per lag, in double, oldest sample first: what the lag lanes
    must reproduce bit for bit. */
float detectOneLagAtATime (const float* ring, std::size_t newest, double rate)
{
    constexpr std::size_t length = ColourEngine::detectorRingLength;
    constexpr std::size_t first = length - ColourEngine::detectorWindow;
    std::array<double, length> x {};
    for (std::size_t k = 0; k < length; ++k)
        x[k] = ring[(newest + 1 + k) % length];

    double energy = 0.0;
    for (std::size_t n = first; n < length; ++n)
        energy += x[n] * x[n];
    if (energy < 1.0e-4)
        return 0.0f;

    const int lowestLag = std::max (2, static_cast<int> (rate / 1000.0));
    const int highestLag = std::min (400, static_cast<int> (rate / 65.0));
    if (lowestLag > highestLag)
        return 0.0f;

    double previous = 0.0, best = -std::numeric_limits<double>::infinity();
    int bestLag = lowestLag;
    bool risen = false;
    for (int lag = lowestLag; lag <= highestLag; ++lag)
    {
        double product = 0.0, lagEnergy = 0.0;
        for (std::size_t n = first; n < length; ++n)
        {
            const double delayed = x[n - static_cast<std::size_t> (lag)];
            product += x[n] * delayed;
            lagEnergy += delayed * delayed;
        }
        const double energies = energy * lagEnergy;
        const double correlation = product / (energies > 1.0e-20 ? std::sqrt (energies) : 1.0e-10);
        if (lag > lowestLag)
        {
            if (correlation < previous && risen && previous > 0.88)
                return static_cast<float> (rate / (lag - 1));
            if (correlation > previous)
                risen = true;
        }
        if (correlation > best)
        {
            best = correlation;
            bestLag = lag;
        }
        previous = correlation;
    }
    return best > 0.7 ? static_cast<float> (rate / bestLag) : 0.0f;
}
} // namespace

//==============================================================================
TEST (PitchDetector, ReadsTheRateOverTheFirstStrongLag)
{
    // The fundamental is the decimated rate over a whole lag: 450 Hz (a period of 17.8 samples)
    // reads as 8000 / 18 = 444.4 Hz.
    struct Case
    {
        double input;
        float detected;
    };
    const Case cases[] = {
        { 450.0, static_cast<float> (8000.0 / 18) },
        { 440.0, static_cast<float> (8000.0 / 18) },
        { 100.0, static_cast<float> (8000.0 / 80) },
        { 220.0, static_cast<float> (8000.0 / 36) },
        { 70.0, static_cast<float> (8000.0 / 114) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (detect (c.input), c.detected) << c.input << " Hz";
}

TEST (PitchDetector, LagLanesGiveTheOneLagAtATimeResult)
{
    // Eight lags per pass, in lanes of two doubles or (with AVX2) four, against the plain loop:
    // pitched, harmonic, noisy and edge-of-range rings, read from several newest positions and
    // at rates that move the lag range (4 kHz: lags 4 to 61; 64 kHz: up to the longest, 400).
    Noise noise (29);
    std::vector<std::array<float, ColourEngine::detectorRingLength>> rings;
    for (const double frequency : { 70.0, 100.0, 220.0, 450.0, 999.0, 1500.0, 50.0 })
        rings.push_back (decimatedSine (frequency));
    auto harmonic = decimatedSine (180.0);
    auto noisy = decimatedSine (300.0, 0.3);
    auto pureNoise = harmonic;
    for (std::size_t n = 0; n < harmonic.size(); ++n)
    {
        harmonic[n] += sine (540.0, static_cast<int> (n), detectorRate, 0.4);
        noisy[n] += 0.2f * noise.next();
        pureNoise[n] = noise.next();
    }
    rings.insert (rings.end(), { harmonic, noisy, pureNoise });

    const bool wide = ColourEngine (correctionId).setWideShaping (true);
    int pitched = 0;
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (const std::size_t newest : { std::size_t { 1023 }, std::size_t { 0 }, std::size_t { 517 } })
            for (const double ringRate : { detectorRate, 4000.0, 8000.0 * 44.1 / 48.0, 64000.0 })
            {
                const float expected = detectOneLagAtATime (rings[r].data(), newest, ringRate);
                pitched += expected > 0.0f ? 1 : 0;
                EXPECT_EQ (ColourEngine::detectPitch (rings[r].data(), newest, ringRate, false), expected) << "ring " << r << ", newest " << newest << ", " << ringRate << " Hz";
                if (wide)
                {
                    EXPECT_EQ (ColourEngine::detectPitch (rings[r].data(), newest, ringRate, true), expected) << "wide: ring " << r << ", newest " << newest << ", " << ringRate << " Hz";
                }
            }
    EXPECT_GT (pitched, 40); // most cases reach the lag search's decisions, not the quiet exit
}

TEST (PitchDetector, OutsideItsRangeItReportsAMultipleOrNothing)
{
    // The lags run from 8 to 123 samples (1000 Hz down to 65 Hz at 8 kHz). The search ends only at
    // a fall after a rise, so at 1000 Hz the correlation peak at lag 8 (the first lag, nothing
    // rose to it) is passed over and the next one, two periods on, is taken: an octave low.
    EXPECT_EQ (detect (1000.0), static_cast<float> (8000.0 / 16));
    // 1500 Hz has a period of 5.3 samples; the first peak in range is two periods on.
    EXPECT_EQ (detect (1500.0), static_cast<float> (8000.0 / 11));
    // 50 Hz has a period of 160 samples, beyond the longest lag: over the range the correlation
    // falls from the first lag, then rises without turning, so no peak ends the search and the
    // largest value (0.95, at the first lag) wins: 8000 / 8, more than four octaves high.
    EXPECT_EQ (detect (50.0), static_cast<float> (8000.0 / 8));

    // Quiet (energy below 1e-4 over the window), silent and unpitched input report no pitch.
    EXPECT_EQ (detect (440.0, 1.0e-4), 0.0f);
    EXPECT_EQ (detect (440.0, 0.0), 0.0f);
    Noise noise (17);
    std::array<float, ColourEngine::detectorRingLength> ring {};
    for (auto& x : ring)
        x = noise.next();
    EXPECT_EQ (ColourEngine::detectPitch (ring.data(), ring.size() - 1, detectorRate), 0.0f);
}

TEST (PitchDetector, ScaleSnapping)
{
    struct Case
    {
        double target;
        float key;
        float scale;
        double snapped;
    };
    const Case cases[] = {
        { 69.39, 0.0f, 1.0f, 69.0 }, // 450 Hz in C major: A
        { 69.39, 0.0f, 0.0f, 69.0 }, // chromatic: the nearest note
        { 61.0, 0.0f, 1.0f, 60.0 },  // C# in C major: C and D tie, the lower wins
        { 61.0, 2.0f, 1.0f, 61.0 },  // D major has C#
        { 64.0, 0.0f, 2.0f, 63.0 },  // E in C minor: E flat and F tie, E flat wins
        { 66.4, 0.0f, 2.0f, 67.0 },  // F# in C minor: G (0.6 away) beats F (1.4 away)
        { 61.3, 0.4f, 1.4f, 62.0 },  // key and scale are rounded: C major, D is nearest
        { 61.3, 1.6f, 1.6f, 62.0 },  // D minor: C (1.3 away) or D (0.7 away)
        { 59.6, 1.0f, 2.0f, 59.0 },  // C# minor has B and C# but no C: B is nearer
    };
    for (const auto& c : cases)
        EXPECT_EQ (ColourEngine::snapToScale (c.target, c.key, c.scale), c.snapped)
            << "note " << c.target << ", key " << c.key << ", scale " << c.scale;
}

//==============================================================================
TEST (PitchCorrection, AmountZeroOutputsTheInputDelayedBy30Milliseconds)
{
    Settings settings (correctionId);
    settings.set ("amount", 0.0f);
    ColourEngine engine (correctionId);
    prepared (engine);
    ASSERT_EQ (engine.latencySamples(), latency);

    const auto input = [] (int i) { return sine (450.0, i, rate, 0.5); };
    const auto out = run (engine, settings, 48000, [&] (int i, float& l, float& r) { l = r = input (i); });
    EXPECT_EQ (engine.getDetectedPitch(), static_cast<float> (8000.0 / 18)) << "the tone is detected";
    EXPECT_EQ (engine.getCorrectionRatio(), 1.0f) << "but never corrected";
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (out.left[static_cast<std::size_t> (i)], i >= latency ? input (i - latency) : 0.0f) << "frame " << i;
}

TEST (PitchCorrection, SteadyToneIsPulledOntoTheScale)
{
    // 450 Hz reads as 444.4 Hz, note 69.17; C major snaps it to A (69), so the ratio settles at
    // 2^((69 - 69.17) / 12) and the output sounds at 450 Hz times that ratio.
    Settings settings (correctionId);
    settings.set ("key", 0.0f).set ("scale", 1.0f).set ("amount", 1.0f).set ("retune", 1.0f);
    ColourEngine engine (correctionId);
    prepared (engine);
    const auto out = run (engine, settings, 96000, [] (int i, float& l, float& r) { l = r = sine (450.0, i, rate, 0.5); });

    const double detected = 8000.0 / 18;
    const double note = 69.0 + 12.0 * std::log2 (detected / 440.0);
    const double ratio = std::exp2 ((69.0 - note) / 12.0);
    EXPECT_EQ (engine.getDetectedPitch(), static_cast<float> (detected));
    // The float smoothing settles within half an ulp over its gain (0.02 at 1 ms): 1.5e-6.
    EXPECT_NEAR (engine.getCorrectionRatio(), ratio, 2.0e-6);
    EXPECT_NEAR (zeroCrossingFrequency (out.left, 48000, 96000, rate), 450.0 * ratio, 0.5);
    EXPECT_NEAR (zeroCrossingFrequency (out.right, 48000, 96000, rate), 450.0 * ratio, 0.5);
}

TEST (PitchCorrection, SilenceKeepsTheDetectorAtZeroAndTheRatiosAtOne)
{
    for (const int id : { correctionId, harmonyId })
    {
        Settings settings (id);
        ColourEngine engine (id);
        prepared (engine);
        const auto out = run (engine, settings, 48000, [] (int, float& l, float& r) { l = r = 0.0f; });
        EXPECT_EQ (engine.getDetectedPitch(), 0.0f) << "ID " << id;
        EXPECT_EQ (engine.getCorrectionRatio(), 1.0f) << "ID " << id;
        EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float x) { return x == 0.0f; })) << "ID " << id;
    }
}

//==============================================================================
TEST (Harmony, WithoutAPitchTheVoicesAreTransposedFromMiddleC)
{
    // Unpitched input leaves the detector at 0, so the voices are built on note 60: a major third
    // up in C major is E, four semitones.
    Settings settings (harmonyId);
    settings.set ("key", 0.0f).set ("scale", 1.0f).set ("interval1", 4.0f).set ("interval2", 0.0f);
    ColourEngine engine (harmonyId);
    prepared (engine);
    Noise noise (21);
    run (engine, settings, 48000, [&] (int, float& l, float& r) { l = r = noise.next(); });
    EXPECT_EQ (engine.getDetectedPitch(), 0.0f);
    // The float smoothing (gain 0.001 at 20 ms) settles within half an ulp over its gain.
    EXPECT_NEAR (engine.getHarmonyRatio (0), std::exp2 (4.0 / 12.0), 6.0e-5);
    EXPECT_EQ (engine.getHarmonyRatio (1), 1.0f);
}

TEST (Harmony, UnshiftedVoicesAndSpreadPlaceEachVoiceOnItsSide)
{
    // Unison voices read the line exactly 30 ms back, so each channel is 0.6 times its input
    // delayed by the latency, times (1 + 1 - spread). With "spread" 1 and voice 1 an octave up,
    // the right channel holds only the unshifted voice 2.
    struct Case
    {
        float first, second, spread;
    };
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f }, Case { 0.0f, 0.0f, 1.0f }, Case { 12.0f, 0.0f, 1.0f } })
    {
        SCOPED_TRACE ("intervals " + std::to_string (c.first) + ", " + std::to_string (c.second) + ", spread " + std::to_string (c.spread));
        Settings settings (harmonyId);
        settings.set ("interval1", c.first).set ("interval2", c.second).set ("spread", c.spread).set ("mix", 1.0f);
        ColourEngine engine (harmonyId);
        prepared (engine);
        Noise noise (23);
        std::vector<float> input;
        const auto out = run (engine, settings, 24000, [&] (int, float& l, float& r) { l = r = noise.next(); input.push_back (l); });

        const float voices = c.first == 0.0f ? 2.0f - c.spread : 1.0f;
        for (std::size_t n = latency; n < input.size(); ++n)
        {
            const float delayed = input[n - latency];
            ASSERT_NEAR (out.right[n], 0.6f * voices * delayed, 1.0e-6f) << "frame " << n;
            if (c.first == 0.0f)
            {
                ASSERT_NEAR (out.left[n], 0.6f * voices * delayed, 1.0e-6f) << "frame " << n;
            }
        }
        if (c.first != 0.0f)
        {
            EXPECT_GT (std::fabs (out.left[20000] - 0.6f * input[20000 - latency]), 1.0e-3f) << "the left voice is shifted";
        }
    }
}

TEST (PitchProducts, WideBuildGivesThePlainBuildsBits)
{
    // Where the processor has AVX2 the pitch products run a build of their own: in spans of
    // mixed lengths it must give the plain build's output frame by frame, through detections,
    // ratio glides and window wraps, with non-finite and huge input in between.
    if (! ColourEngine (correctionId).setWideShaping (true))
        GTEST_SKIP() << "no AVX2 build on this processor";

    const auto source = [] (int i, float& l, float& r) {
        // A tone that slides from 150 Hz to 600 Hz, then noise; hostile samples now and then.
        const double slide = 150.0 * std::pow (4.0, std::min (1.0, i / 24000.0));
        Noise noise (static_cast<std::uint32_t> (i) * 2654435761u);
        l = i < 30000 ? sine (slide, i, rate, 0.5) : 0.3f * noise.next();
        r = 0.8f * l;
        if (i % 4999 == 17)
            l = std::numeric_limits<float>::quiet_NaN();
        if (i % 7001 == 3)
            r = 3.0e30f;
    };

    for (const int id : { correctionId, harmonyId })
    {
        Settings settings (id);
        settings.set ("scale", 2.0f).set ("key", 3.0f);
        if (id == correctionId)
            settings.set ("amount", 1.0f).set ("retune", 5.0f);
        else
            settings.set ("interval1", 4.0f).set ("interval2", -5.0f).set ("spread", 0.3f);

        ColourEngine wide (id), narrow (id);
        ASSERT_TRUE (wide.setWideShaping (true));
        ASSERT_FALSE (narrow.setWideShaping (false));
        prepared (wide);
        prepared (narrow);
        // The tone first, where the detector must have found a pitch, then the noise.
        for (const int offset : { 0, 30000 })
        {
            const auto shifted = [&] (int i, float& l, float& r) { source (offset + i, l, r); };
            const int frames = offset == 0 ? 30000 : 10000;
            const auto a = runSpans (wide, settings, frames, { 64, 1, 7, 200, 13 }, shifted);
            const auto b = run (narrow, settings, frames, shifted);
            EXPECT_EQ (0, std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float))) << "ID " << id << " from " << offset;
            EXPECT_EQ (0, std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float))) << "ID " << id << " from " << offset;
            EXPECT_EQ (wide.getDetectedPitch(), narrow.getDetectedPitch()) << "ID " << id << " from " << offset;
            if (offset == 0)
            {
                EXPECT_GT (narrow.getDetectedPitch(), 500.0f) << "ID " << id;
            }
        }
    }
}
