// The colour products through Processor: the latency each one reports lines up the host's
// bypass with the product's own dry path, and every block size is processed.

#include "catalogue/ProductIds.h"
#include "plugin/Processor.h"
#include "support/ProcessorFixture.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr double rate = kivtest::processorRate;
constexpr int block = kivtest::processorBlock;
using kivtest::setPlain;

/** Runs seeded noise through the processor in blocks and returns the left output. */
std::vector<float> processNoise (Processor& processor, int blocks, int blockSize = block)
{
    juce::Random random (53);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        for (int s = 0; s < blockSize; ++s)
        {
            const float x = random.nextFloat() - 0.5f;
            buffer.setSample (0, s, x);
            buffer.setSample (1, s, -x);
        }
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}
} // namespace

TEST (ColourProcessor, LatencyLinesUpTheBypassWithTheProductsOwnDryPath)
{
    // "mix" 0 gives the product's own delayed dry signal; bypass gives the processor's. They
    // match sample for sample only if the latency reported to the host is the product's.
    struct Case
    {
        int id;
        int latency;
    };
    for (const auto& c : { Case { 21, 192 }, Case { 23, 192 }, Case { 50, 1440 }, Case { 51, 1440 }, Case { 25, 0 }, Case { 53, 0 } })
    {
        SCOPED_TRACE ("ID " + std::to_string (c.id));
        Processor dryMix (c.id), bypassed (c.id);
        setPlain (dryMix, "mix", 0.0f);
        bypassed.getBypassParameter()->setValueNotifyingHost (1.0f);
        dryMix.prepareToPlay (rate, block);
        bypassed.prepareToPlay (rate, block);

        EXPECT_EQ (dryMix.getLatencySamples(), c.latency);
        const auto viaMix = processNoise (dryMix, 8);
        const auto viaBypass = processNoise (bypassed, 8);
        EXPECT_EQ (viaMix, viaBypass);
        EXPECT_NE (viaMix[static_cast<std::size_t> (c.latency) + 10], 0.0f);
    }
}

namespace
{
/** One test per colour product. */
class ColourProcessorProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (ColourProcessorProduct, EveryColourProductProcessesAnyBlockSize)
{
    const int id = GetParam();
    Processor processor (id);
    processor.prepareToPlay (rate, block);
    for (const int size : { 1, 7, 0, 512, 33 })
    {
        const auto out = processNoise (processor, 3, size);
        for (const float x : out)
            ASSERT_TRUE (std::isfinite (x) && std::fabs (x) < 16.0f) << "ID " << id << ", block size " << size;
    }
}

INSTANTIATE_TEST_SUITE_P (Colour, ColourProcessorProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::colour)), kivtest::ProductTestName());

// The cabinet's tail is its response with the reflections that repeat it: procedural or
// loaded, at every rate, and the sound really ends there.
TEST (ColourProcessor, CabinetTailIsTheLengthOfItsResponse)
{
    struct Case
    {
        double rate;
        int loadedSamples;
        int keptSamples;
        float lowCutHz;
    };
    const Case cases[] = {
        { 48000.0, 0, 256, 70.0f }, // the procedural response
        { 44100.0, 0, 256, 70.0f },
        { 96000.0, 0, 256, 20.0f },      // the low cut's longest ring-out
        { 48000.0, 1000, 1000, 70.0f },  // a loaded response at the host's rate
        { 96000.0, 1000, 2000, 70.0f },  // loaded at 48 kHz, resampled to 96 kHz
        { 48000.0, 48000, 2048, 20.0f }, // a second-long response keeps its first 2048 samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", loaded " + std::to_string (c.loadedSamples));
        Processor processor (products::tamsel);

        if (c.loadedSamples > 0)
        {
            // A slowly decaying response loaded at 48 kHz, as the IR loader stores it.
            juce::Random random (9);
            processor.impulseResponse.resize (static_cast<std::size_t> (c.loadedSamples));
            for (std::size_t i = 0; i < processor.impulseResponse.size(); ++i)
                processor.impulseResponse[i] = (random.nextFloat() - 0.5f) * std::exp (-0.5f * static_cast<float> (i) / static_cast<float> (c.loadedSamples));
            processor.impulseRate = 48000.0;
        }

        setPlain (processor, "lowcut", c.lowCutHz);
        processor.prepareToPlay (c.rate, block);
        const double expected = (c.keptSamples + 1) / c.rate + 0.047 + 0.11;
        EXPECT_NEAR (processor.getTailLengthSeconds(), expected, 1.0e-12);

        // An impulse: the output still sounds near the end of the tail and is silent
        // (below -120 dBFS) from shortly after it on.
        const int tailFrames = static_cast<int> (std::ceil (processor.getTailLengthSeconds() * c.rate));
        const int frames = tailFrames + static_cast<int> (0.1 * c.rate);
        juce::AudioBuffer<float> buffer (2, frames);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        int lastAudible = -1;
        for (int i = 0; i < frames; ++i)
            if (std::fabs (buffer.getSample (0, i)) > 1.0e-6f || std::fabs (buffer.getSample (1, i)) > 1.0e-6f)
                lastAudible = i;
        // The latest reflection repeats the whole response; nothing sounds past the tail.
        EXPECT_GT (lastAudible, c.keptSamples + static_cast<int> (0.047 * c.rate));
        EXPECT_LE (lastAudible, tailFrames);
    }
}
