// The cabinet's partitioned convolution against the direct form it replaces: within 1e-6 of the
// response's energy for every kind of length, across response swaps, bit-identical for short
// responses and for any grouping of frames into spans.

#include "catalogue/ProductIds.h"
#include "ColourTestSupport.h"

#include "engines/colour/PartitionedConvolution.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
using colourtest::Noise;
using kivsuite::PartitionedConvolution;

std::vector<float> decayingNoise (std::size_t length, std::uint32_t seed)
{
    Noise noise (seed);
    std::vector<float> response (length);
    for (std::size_t j = 0; j < length; ++j)
        response[j] = noise.next() * static_cast<float> (std::exp (-2.0 * static_cast<double> (j) / static_cast<double> (length)));
    return response;
}

/** One frame through the convolution, both channels in one vector as the cabinet hands them. */
void convolve (PartitionedConvolution& convolution, float left, float right, float& outLeft, float& outRight)
{
    const auto out = convolution.process (kivsuite::dsp::Float4 (left, right, 0.0f, 0.0f));
    outLeft = out[0];
    outRight = out[1];
    ASSERT_EQ (out[2], 0.0f);
    ASSERT_EQ (out[3], 0.0f);
}

double energyNorm (const std::vector<float>& response)
{
    double energy = 0.0;
    for (const float h : response)
        energy += static_cast<double> (h) * static_cast<double> (h);
    return std::sqrt (energy);
}

/** The direct form: one channel's history since the last response change, summed in double
    over every tap, newest sample first. */
struct DirectForm
{
    std::vector<float> response;
    std::vector<float> history;

    void set (std::vector<float> taps)
    {
        response = std::move (taps);
        history.clear();
    }

    float next (float x)
    {
        history.push_back (x);
        double sum = 0.0;
        const std::size_t newest = history.size() - 1;
        for (std::size_t j = 0; j < response.size() && j <= newest; ++j)
            sum += static_cast<double> (history[newest - j]) * static_cast<double> (response[j]);
        return static_cast<float> (sum);
    }
};

} // namespace

//==============================================================================
TEST (PartitionedConvolution, StaysWithinOneMillionthOfTheDirectFormForEveryLength)
{
    // Full-scale noise in both channels (different in each), several blocks beyond the longest
    // response so that every partition is filled; a second response of another length is set in
    // the middle of a block while running. The error is measured against the response's energy
    // norm, the scale of the output for unit input.
    struct Case
    {
        std::size_t first, second;
    };
    const Case cases[] = { { 1, 65 }, { 64, 2048 }, { 65, 1 }, { 256, 777 }, { 777, 256 }, { 1023, 64 }, { 1025, 2047 }, { 2048, 300 }, { 2047, 1025 } };

    auto convolution = std::make_unique<PartitionedConvolution>();
    for (const auto& c : cases)
    {
        Noise noise (static_cast<std::uint32_t> (c.first * 7 + c.second));
        DirectForm left, right;
        const auto run = [&] (const std::vector<float>& response, int frames) {
            convolution->setResponse (response.data(), response.size());
            left.set (response);
            right.set (response);
            const double tolerance = 1.0e-6 * energyNorm (response);
            double worst = 0.0;
            for (int i = 0; i < frames; ++i)
            {
                const float l = noise.next(), r = noise.next();
                float outL = 0.0f, outR = 0.0f;
                convolve (*convolution, l, r, outL, outR);
                worst = std::max ({ worst, std::fabs (static_cast<double> (outL) - left.next (l)), std::fabs (static_cast<double> (outR) - right.next (r)) });
            }
            EXPECT_LE (worst, tolerance) << response.size() << " taps after " << c.first << ": worst error " << worst / energyNorm (response) << " of the energy norm";
            EXPECT_EQ (convolution->usesTransforms(), response.size() > PartitionedConvolution::directLength) << response.size() << " taps";
        };

        run (decayingNoise (c.first, 1), 2 * 2048 + 1001);
        run (decayingNoise (c.second, 2), 3 * 2048 + 17);
    }
}

TEST (PartitionedConvolution, ShortResponsesAreTheDirectFormBitForBit)
{
    // Up to 64 taps nothing is transformed: the result is the direct form's double sum rounded
    // once, exactly.
    for (const std::size_t length : { 1u, 2u, 63u, 64u })
    {
        const auto response = decayingNoise (length, 4);
        PartitionedConvolution convolution;
        convolution.setResponse (response.data(), response.size());
        DirectForm left, right;
        left.set (response);
        right.set (response);
        Noise noise (5);
        for (int i = 0; i < 300; ++i)
        {
            const float l = noise.next(), r = 0.25f * noise.next();
            float outL = 0.0f, outR = 0.0f;
            convolve (convolution, l, r, outL, outR);
            ASSERT_EQ (outL, left.next (l)) << length << " taps, frame " << i;
            ASSERT_EQ (outR, right.next (r)) << length << " taps, frame " << i;
        }
    }
}

TEST (PartitionedConvolution, WideAndNarrowSumsGiveTheSameBitsFrameByFrameAndInSpans)
{
    // The head and spectrum sums built for AVX2 against the SSE ones, at both block lengths,
    // each frame by frame and in spans of every length up to 70, cut anywhere against the blocks
    // (on a processor without AVX2 all of them run the SSE sums).
    for (const std::size_t length : { 65u, 256u, 1025u, 2048u })
    {
        const auto response = decayingNoise (length, 14);
        std::vector<std::unique_ptr<PartitionedConvolution>> convolutions;
        for (int c = 0; c < 4; ++c)
        {
            convolutions.push_back (std::make_unique<PartitionedConvolution>());
            convolutions.back()->setWide (c % 2 == 0);
            convolutions.back()->setResponse (response.data(), response.size());
        }
        EXPECT_FALSE (convolutions[1]->setWide (false));

        Noise noise (15);
        std::vector<float> in (2 * 5000);
        for (auto& x : in)
            x = noise.next();

        // Frame by frame, wide and narrow.
        std::vector<float> expected (in.size());
        for (std::size_t f = 0; f < in.size() / 2; ++f)
        {
            float narrowL = 0.0f, narrowR = 0.0f;
            convolve (*convolutions[0], in[2 * f], in[2 * f + 1], expected[2 * f], expected[2 * f + 1]);
            convolve (*convolutions[1], in[2 * f], in[2 * f + 1], narrowL, narrowR);
            ASSERT_EQ (narrowL, expected[2 * f]) << length << " taps, frame " << f;
            ASSERT_EQ (narrowR, expected[2 * f + 1]) << length << " taps, frame " << f;
        }

        // In spans, wide and narrow.
        for (int c = 2; c < 4; ++c)
        {
            std::vector<float> out (in.size());
            int start = 0, cut = 0;
            while (start < static_cast<int> (in.size() / 2))
            {
                const int count = std::min (cut++ % 71, static_cast<int> (in.size() / 2) - start);
                convolutions[static_cast<std::size_t> (c)]->processSpan (in.data() + 2 * start, out.data() + 2 * start, count);
                start += count;
            }
            EXPECT_EQ (out, expected) << length << " taps, " << (c == 2 ? "wide" : "narrow") << " spans";
        }
    }
}

TEST (PartitionedConvolution, AnImpulseGivesBackTheResponseAndClearForgetsTheInput)
{
    // An impulse after ringing input and a clear reads out the response itself, tap by tap
    // through the head and every partition, in both channels and with no latency.
    const auto response = decayingNoise (1500, 8);
    PartitionedConvolution convolution;
    convolution.setResponse (response.data(), response.size());
    Noise noise (9);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 3000; ++i)
        convolve (convolution, noise.next(), noise.next(), l, r);

    convolution.clear();
    const double tolerance = 1.0e-6 * energyNorm (response);
    for (std::size_t n = 0; n < 2100; ++n)
    {
        convolve (convolution, n == 0 ? 1.0f : 0.0f, n == 0 ? -0.5f : 0.0f, l, r);
        const double expected = n < response.size() ? response[n] : 0.0;
        ASSERT_NEAR (l, expected, tolerance) << "frame " << n;
        ASSERT_NEAR (r, -0.5 * expected, tolerance) << "frame " << n;
    }
}

TEST (PartitionedConvolution, HugeResponsesAndInputLeaveNoInfinityBehind)
{
    // Taps at the top of float with loud input overflow the output; once the loud input has left
    // the history and every partition's block (the response's length and two blocks more), no
    // infinity or NaN is left behind in the spectra: silence gives exact silence.
    std::vector<float> response (1500, 3.0e38f);
    PartitionedConvolution convolution;
    convolution.setResponse (response.data(), response.size());
    ASSERT_TRUE (convolution.usesTransforms());

    float l = 0.0f, r = 0.0f;
    bool overflowed = false;
    for (int i = 0; i < 200; ++i)
    {
        convolve (convolution, 1000.0f, -1000.0f, l, r);
        overflowed = overflowed || ! std::isfinite (l) || ! std::isfinite (r);
    }
    EXPECT_TRUE (overflowed);

    for (std::size_t i = 0; i < response.size() + 2 * convolution.blockLength(); ++i)
        convolve (convolution, 0.0f, 0.0f, l, r);
    for (int i = 0; i < 300; ++i)
    {
        convolve (convolution, 0.0f, 0.0f, l, r);
        ASSERT_EQ (l, 0.0f) << "frame " << i;
        ASSERT_EQ (r, 0.0f) << "frame " << i;
    }
}

TEST (PartitionedConvolution, CabinetSpansGiveTheBitsOfFrameByFrame)
{
    // The whole cabinet product with a long and a medium response, the procedural default and a
    // short one: spans of every length from 0 up, cut anywhere against the transform blocks,
    // must give exactly the frame path's output, in the plain build of the spans as in the AVX2
    // one (where the processor has it).
    for (const bool wide : { true, false })
        for (const std::size_t length : { 0u, 2048u, 333u, 40u })
        {
            colourtest::Settings settings (kivsuite::products::tamsel);
            settings.set ("lowcut", 60.0f).set ("highcut", 9000.0f).set ("room", 0.5f);
            kivsuite::ColourEngine frames (kivsuite::products::tamsel), spans (kivsuite::products::tamsel);
            spans.setWideShaping (wide);
            for (auto* engine : { &frames, &spans })
            {
                engine->prepare (colourtest::rate);
                if (length > 0)
                    engine->setImpulseResponse (decayingNoise (length, 12));
            }

            Noise noise (13);
            std::vector<float> left (6000), right (6000);
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                left[i] = noise.next();
                right[i] = noise.next();
            }
            auto spanLeft = left, spanRight = right;

            for (std::size_t i = 0; i < left.size(); ++i)
                frames.process (left[i], right[i], settings.data());

            std::size_t start = 0, cut = 0;
            while (start < spanLeft.size())
            {
                const auto frameCount = std::min<std::size_t> (cut % 97, spanLeft.size() - start);
                spans.processSpan (spanLeft.data() + start, spanRight.data() + start, static_cast<int> (frameCount), settings.data());
                start += frameCount;
                ++cut;
            }
            EXPECT_EQ (spanLeft, left) << length << " taps, " << (wide ? "wide" : "plain");
            EXPECT_EQ (spanRight, right) << length << " taps, " << (wide ? "wide" : "plain");
        }
}
