// The colour products through Processor: the latency each one reports lines up the host's
// bypass with the product's own dry path, and every block size is processed.

#include "plugin/Processor.h"
#include "support/ProcessorFixture.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <cmath>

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
    struct Case { int id; int latency; };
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
