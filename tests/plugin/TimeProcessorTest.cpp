// The time products through Processor in-process: latency reported and delivered, any block
// size with non-finite audio, and the reverb and delay tails reported to the host.

#include "plugin/Processor.h"
#include "support/ProcessorFixture.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using kivplugin::Processor;

constexpr double rate = kivtest::processorRate;
constexpr int block = kivtest::processorBlock;
using kivtest::setPlain;

/** An impulse at frame 0 (left 1, right -0.5), then silence. */
juce::AudioBuffer<float> impulseBuffer (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, -0.5f);
    return buffer;
}

void process (Processor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
} // namespace

TEST (TimeProcessor, LatencyIsReportedAndTheDryPathIsAlignedToIt)
{
    // At mix 0 each product returns its own dry signal: the input itself, or for 42 and 48 the
    // input delayed by exactly the latency they report.
    struct Case
    {
        int id;
        int latency;
    };
    const Case cases[] = { { 31, 0 }, { 36, 0 }, { 42, 576 }, { 44, 0 }, { 48, 64 } };

    for (const auto& c : cases)
    {
        Processor processor (c.id);
        setPlain (processor, "mix", 0.0f);
        processor.prepareToPlay (rate, block);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << "ID " << c.id;

        auto buffer = impulseBuffer (1024);
        process (processor, buffer);
        for (int i = 0; i < 1024; ++i)
        {
            const float expected = i == c.latency ? 1.0f : 0.0f;
            ASSERT_EQ (buffer.getSample (0, i), expected) << "ID " << c.id << ", sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), -0.5f * expected) << "ID " << c.id << ", sample " << i;
        }
    }
}

TEST (TimeProcessor, WetSignalArrivesAtTheReportedLatency)
{
    // A still flanger tap and an unshifted frequency shifter give their input back, wet only,
    // delayed by the latency they report: the host's compensation lines them up with the track.
    struct Case
    {
        int id;
    };
    for (const auto c : { Case { 42 }, Case { 48 } })
    {
        Processor processor (c.id);
        setPlain (processor, "mix", 1.0f);
        if (c.id == 42)
        {
            setPlain (processor, "depth", 0.0f);
            setPlain (processor, "delay", 0.0f);
            setPlain (processor, "feedback", 0.0f);
            setPlain (processor, "throughzero", 1.0f);
            setPlain (processor, "polarity", 1.0f);
        }
        else
        {
            setPlain (processor, "shift", 0.0f);
            setPlain (processor, "fine", 0.0f);
            setPlain (processor, "stereo", 0.0f);
            setPlain (processor, "ring", 0.0f);
            setPlain (processor, "output", 0.0f);
        }
        processor.prepareToPlay (rate, block);
        const int latency = processor.getLatencySamples();

        auto buffer = impulseBuffer (1024);
        process (processor, buffer);

        int loudest = 0;
        for (int i = 1; i < 1024; ++i)
            if (std::fabs (buffer.getSample (0, i)) > std::fabs (buffer.getSample (0, loudest)))
                loudest = i;
        EXPECT_EQ (loudest, latency) << "ID " << c.id;
        // The host's normalised values may leave a centred setting a hair off zero.
        EXPECT_NEAR (buffer.getSample (0, latency), 1.0f, 0.02f) << "ID " << c.id;
    }
}

namespace
{
/** One test per time product. */
class TimeProcessorProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (TimeProcessorProduct, AnyBlockSizeWithNonFiniteAudio)
{
    const int id = GetParam();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    Processor processor (id);
    setPlain (processor, "mix", 1.0f);
    processor.prepareToPlay (rate, block);

    for (const int size : { 0, 1, 7, block, 3, 1 })
    {
        juce::AudioBuffer<float> buffer (2, size);
        for (int i = 0; i < size; ++i)
        {
            buffer.setSample (0, i, i % 3 == 0 ? nan : 0.5f);
            buffer.setSample (1, i, i % 2 == 0 ? inf : std::numeric_limits<float>::max());
        }
        process (processor, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "ID " << id << ", block " << size << ", sample " << i;
    }

    // Ordinary audio afterwards comes out finite and audible.
    bool audible = false;
    for (int b = 0; b < 400; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, 0.3f * static_cast<float> (std::sin (0.05 * (b * block + i))));
            buffer.setSample (1, i, 0.3f * static_cast<float> (std::sin (0.031 * (b * block + i))));
        }
        process (processor, buffer);
        for (int i = 0; i < block; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i))) << "ID " << id;
        audible = audible || (b > 300 && buffer.getMagnitude (0, block) > 1.0e-3f);
    }
    EXPECT_TRUE (audible) << "ID " << id;
}

INSTANTIATE_TEST_SUITE_P (Time, TimeProcessorProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::time)), kivtest::ProductTestName());
