// The cabinet product (53): the direct convolution against the plain loop, the whole branch
// against its definition, transparency with an identity response, the early reflections and
// the procedural response at several rates.

#include "catalogue/ProductIds.h"
#include "ColourTestSupport.h"
#include "support/Measurements.h"

#include "engines/colour/CabinetConvolution.h"
#include "engines/colour/ColourBlocks.h"
#include "engines/colour/FixedRingRead.h"

#include <algorithm>
#include <complex>

namespace products = kivsuite::products;

namespace
{
using namespace colourtest;
using kivsuite::ColourEngine;
namespace blocks = kivsuite::colourblocks;

constexpr int cabinetId = products::tamsel;

std::vector<float> noiseResponse (std::size_t length, std::uint32_t seed)
{
    Noise noise (seed);
    std::vector<float> response (length);
    for (std::size_t j = 0; j < length; ++j)
        response[j] = noise.next() * static_cast<float> (std::exp (-3.0 * static_cast<double> (j) / static_cast<double> (length)));
    return response;
}

} // namespace

//==============================================================================
TEST (Cabinet, ConvolutionIsBitIdenticalToThePlainLoop)
{
    // Random history and taps of every length that matters: the pairing of both channels into one
    // vector must not change a single bit of either sum.
    Noise noise (11);
    std::vector<float> history (2 * kivsuite::ColourEngine::maximumImpulseLength);
    for (auto& x : history)
        x = noise.next() * (noise.next() > 0.0f ? 1.0f : 1.0e-6f); // widely spread magnitudes
    const std::vector<double> wideHistory (history.begin(), history.end());

    for (const std::size_t length : { 1u, 2u, 3u, 7u, 256u, 1000u, 2047u, 2048u })
    {
        const auto taps = noiseResponse (length, static_cast<std::uint32_t> (length));
        std::vector<double> tapPairs;
        for (const float t : taps)
            tapPairs.insert (tapPairs.end(), { t, t });

        // The newest frame last: frame j steps older is 2 j values before it.
        double left = 0.0, right = 0.0;
        kivsuite::convolveStereo (wideHistory.data() + wideHistory.size() - 2, tapPairs.data(), length, left, right);

        const float* newest = history.data() + history.size() - 2;
        double plainLeft = 0.0, plainRight = 0.0;
        for (std::size_t j = 0; j < length; ++j)
        {
            plainLeft += static_cast<double> (newest[-2 * static_cast<std::ptrdiff_t> (j)]) * static_cast<double> (taps[j]);
            plainRight += static_cast<double> (newest[1 - 2 * static_cast<std::ptrdiff_t> (j)]) * static_cast<double> (taps[j]);
        }
        EXPECT_EQ (left, plainLeft) << length << " taps";
        EXPECT_EQ (right, plainRight) << length << " taps";
    }
}

TEST (Cabinet, BranchFollowsItsDefinitionThroughRingWrapsAndResponseChanges)
{
    // The whole branch with "room" 0, frame by frame against a plain model: a 2048-frame ring with
    // modulo indexing, the sum in double rounded to float, then the low cut and high cut. The
    // long responses are convolved through transforms, within a millionth of the response's
    // energy norm of the direct sum; the low cut's subtraction may double that, and the output
    // stage adds its own rounding.
    Settings settings (cabinetId);
    settings.set ("lowcut", 90.0f).set ("highcut", 6000.0f).set ("room", 0.0f);
    ColourEngine engine (cabinetId);
    prepared (engine);

    std::vector<float> response = noiseResponse (2048, 5);
    engine.setImpulseResponse (response);

    std::array<std::vector<float>, 2> ring { std::vector<float> (2048), std::vector<float> (2048) };
    std::size_t index = 0;
    float low[2] {}, high[2] {};
    const float lowGain = blocks::onePoleGain (90.0, rate), highGain = blocks::onePoleGain (6000.0, rate);

    Noise noise (9);
    for (int i = 0; i < 9000; ++i)
    {
        if (i == 5000)
        {
            // A new response clears the history.
            response = noiseResponse (300, 6);
            engine.setImpulseResponse (response);
            for (auto& channel : ring)
                std::fill (channel.begin(), channel.end(), 0.0f);
            index = 0;
        }

        const float input[2] = { noise.next(), 0.5f * noise.next() };
        float l = input[0], r = input[1];
        engine.process (l, r, settings.data());

        float expected[2] {};
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            ring[ch][index] = input[ch];
            double sum = 0.0;
            for (std::size_t j = 0; j < response.size(); ++j)
                sum += static_cast<double> (ring[ch][(index + 2048 - j) % 2048]) * static_cast<double> (response[j]);
            const auto conv = static_cast<float> (sum);
            const float highPassed = conv - blocks::onePoleStep (low[ch], conv, lowGain);
            expected[ch] = blocks::onePoleStep (high[ch], highPassed, highGain);
        }
        index = (index + 1) % 2048;

        // The output stage at 0 dB and mix 1.
        double energy = 0.0;
        for (const float h : response)
            energy += static_cast<double> (h) * static_cast<double> (h);
        const double tolerance = 2.0e-6 * std::sqrt (energy) + 2.0e-7;
        ASSERT_NEAR (l, input[0] + (expected[0] * 1.0f - input[0]) * 1.0f, tolerance) << "frame " << i;
        ASSERT_NEAR (r, input[1] + (expected[1] * 1.0f - input[1]) * 1.0f, tolerance) << "frame " << i;
    }
}

TEST (Cabinet, IdentityResponseIsNearlyTransparent)
{
    // An empty response becomes the identity; with the cuts at their extremes and no room the
    // cabinet passes the band it is meant for within half a dB.
    Settings settings (cabinetId);
    settings.set ("lowcut", 20.0f).set ("highcut", 18000.0f).set ("room", 0.0f);

    for (const double frequency : { 100.0, 1000.0, 5000.0 })
    {
        ColourEngine engine (cabinetId);
        prepared (engine);
        engine.setImpulseResponse ({});
        const auto out = run (engine, settings, 24000, [&] (int i, float& l, float& r) { l = r = sine (frequency, i, rate, 0.5); });
        EXPECT_NEAR (decibels (amplitudeAt (out.left, frequency, 12000, 24000, rate) / 0.5), 0.0, 0.5) << frequency << " Hz";
    }

    // Of a 5000-sample response only the first 2048 samples act: here a unit impulse followed,
    // from sample 2048 on, by a plateau that would dominate the output if it were kept.
    std::vector<float> longResponse (5000, 0.0f);
    longResponse[0] = 1.0f;
    std::fill (longResponse.begin() + 2048, longResponse.end(), 1.0f);
    ColourEngine engine (cabinetId);
    prepared (engine);
    engine.setImpulseResponse (longResponse);
    EXPECT_EQ (engine.getImpulseResponse().size(), 2048u);
    const auto out = run (engine, settings, 5000, [] (int i, float& l, float& r) { l = r = i == 0 ? 1.0f : 0.0f; });
    EXPECT_LT (std::fabs (*std::max_element (out.left.begin() + 2500, out.left.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); })), 1.0e-3f);
}

TEST (Cabinet, EarlyReflectionsArriveAt23And31And47Milliseconds)
{
    // At 48 kHz the reflections sit at whole samples: 1104 (left) or 1488 (right) at 0.4, and
    // 2256 at 0.2, each a copy of the filtered direct signal (up to the output stage's rounding).
    Settings dryRoom (cabinetId);
    dryRoom.set ("room", 0.0f);
    Settings fullRoom (cabinetId);
    fullRoom.set ("room", 1.0f);

    ColourEngine direct (cabinetId), room (cabinetId);
    prepared (direct);
    prepared (room);
    Noise noise (13);
    std::vector<float> inputs;
    for (int i = 0; i < 6000; ++i)
        inputs.push_back (noise.next());

    const auto source = [&] (int i, float& l, float& r) { l = r = inputs[static_cast<std::size_t> (i)]; };
    const auto y = run (direct, dryRoom, 6000, source);
    const auto out = run (room, fullRoom, 6000, source);

    const auto delayed = [] (const std::vector<float>& signal, std::size_t n, std::size_t delay) { return n >= delay ? signal[n - delay] : 0.0f; };
    for (std::size_t n = 0; n < 6000; ++n)
    {
        ASSERT_NEAR (out.left[n], y.left[n] + 0.4f * delayed (y.left, n, 1104) + 0.2f * delayed (y.left, n, 2256), 1.0e-6f) << "frame " << n;
        ASSERT_NEAR (out.right[n], y.right[n] + 0.4f * delayed (y.right, n, 1488) + 0.2f * delayed (y.right, n, 2256), 1.0e-6f) << "frame " << n;
    }
}

TEST (Cabinet, FixedReflectionReadsGiveTheInterpolatedReadBitForBit)
{
    // The reflections' reads, worked out once per rate, from an interleaved doubled stereo ring
    // against the interpolated read of a plain ring per channel with the same contents, at every
    // write index: whole and fractional delays at the rates where they occur (the right channel
    // at another delay), and a few short ones near the ends.
    Noise noise (21);
    const auto check = [&] (std::size_t length, float leftDelay, float rightDelay) {
        std::vector<float> left (length), right (length), ring (4 * length);
        for (std::size_t i = 0; i < length; ++i)
        {
            left[i] = ring[2 * i] = ring[2 * (i + length)] = noise.next();
            right[i] = ring[2 * i + 1] = ring[2 * (i + length) + 1] = noise.next();
        }
        const auto leftRead = blocks::FixedRingRead::of (leftDelay), rightRead = blocks::FixedRingRead::of (rightDelay);
        for (std::size_t w = 0; w < length; ++w)
        {
            const auto both = blocks::FixedRingRead::fromStereoDoubled (ring.data(), w, length, leftRead, rightRead);
            ASSERT_EQ (both[0], blocks::readInterpolated (left, w, leftDelay)) << "length " << length << ", delay " << leftDelay << ", index " << w;
            ASSERT_EQ (both[1], blocks::readInterpolated (right, w, rightDelay)) << "length " << length << ", delay " << rightDelay << ", index " << w;
        }
    };

    for (const double sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 22050.0, 8000.0, 384000.0 })
    {
        const auto length = static_cast<std::size_t> (0.1 * sampleRate) + 4;
        const auto delay = [sampleRate] (double seconds) { return static_cast<float> (seconds * sampleRate); };
        check (length, delay (0.023), delay (0.031));
        check (length, delay (0.047), delay (0.047));
    }
    for (const float delay : { 0.5f, 1.0f, 1.75f, 103.999f, 127.0f })
        check (128, delay, 128.0f - delay);
}

TEST (Cabinet, ProceduralResponseKeepsItsResonanceAtEveryRate)
{
    // The built-in cabinet is rebuilt for each rate while no response has been set, so its main
    // resonance stays near 2400 Hz when the host changes rate; its magnitudes sum to 1 / 0.45.
    ColourEngine engine (cabinetId);
    std::vector<double> peaks;
    for (const double sampleRate : { 48000.0, 96000.0, 44100.0, 48000.0 })
    {
        engine.prepare (sampleRate);
        const auto& response = engine.getImpulseResponse();
        ASSERT_EQ (response.size(), ColourEngine::proceduralImpulseLength);

        double magnitudeSum = 0.0;
        for (const float h : response)
            magnitudeSum += std::fabs (h);
        EXPECT_NEAR (magnitudeSum, 1.0 / 0.45, 1.0e-4) << sampleRate;

        peaks.push_back (kivtest::spectrum::spectralPeakHz (response, sampleRate, 100.0, 10000.0));
        EXPECT_NEAR (peaks.back(), 2400.0, 100.0) << sampleRate;
    }
    EXPECT_NEAR (*std::max_element (peaks.begin(), peaks.end()), *std::min_element (peaks.begin(), peaks.end()), 15.0);
    EXPECT_EQ (peaks.front(), peaks.back());

    // A response that has been set survives every later prepare; the shell resamples it.
    const auto set = noiseResponse (700, 3);
    engine.setImpulseResponse (set);
    engine.prepare (96000.0);
    EXPECT_EQ (engine.getImpulseResponse(), set);
}
