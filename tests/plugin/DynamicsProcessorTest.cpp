// The dynamics products 2 to 10 through Processor: the reduction meters it publishes after each
// block, a second prepareToPlay starting every follower afresh, the limiter's latency with the
// bypassed dry signal aligned to it, and odd block sizes with non-finite and huge input.

#include "catalogue/ProductIds.h"
#include "plugin/Processor.h"
#include "support/ProcessorFixture.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Processor;

constexpr double rate = kivtest::processorRate;
constexpr int block = kivtest::processorBlock;
using kivtest::setPlain;
// Both ends are inclusive product ids, so the half-open test range at the end of the file has to
// stop at lastProduct + 1.
constexpr int firstProduct = 2;
constexpr int lastProduct = 10;

// Overwrites the buffer with the output, so a test that needs the input again must build it a
// second time.
void process (Processor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** Settings and a signal that make each product reduce its gain: loud programme for the
    compressors and the limiter, a quiet one under the gate's threshold, a sharp attack cut for
    the transient shaper, sibilance for the de-esser. */
void configureForReduction (Processor& processor)
{
    switch (processor.productId)
    {
        case products::hesper: setPlain (processor, "attack", -18.0f); break;
        case products::lumiro: setPlain (processor, "threshold", -20.0f); break;
        case products::ostrel: setPlain (processor, "input", 12.0f); break;
        // The remaining products keep their catalogue defaults, which must reduce gain on the
        // signal below by more than 1 dB for the meter test to pass.
        default: break;
    }
}

// The result depends on nothing but the arguments: the generator is reseeded from the block index,
// so two calls with the same arguments give identical samples. The comparison of a used and a
// fresh processor rests on this.
juce::AudioBuffer<float> signalFor (int id, int blockIndex, int samples = block)
{
    juce::AudioBuffer<float> buffer (2, samples);
    std::mt19937 random (static_cast<unsigned> (1000 + blockIndex));
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int i = 0; i < samples; ++i)
    {
        // Position counted from block 0, so bursts and sine run on across block borders as long as
        // each call uses the same length.
        const int n = blockIndex * samples + i;
        float x = 0.7f * uniform (random);
        if (id == 6)
            x *= (n % 4800) < 240 ? 1.0f : 0.0f; // 5 ms bursts, ten a second
        else if (id == 7)
            x *= 0.01f; // -40 dBFS against a -20 dB threshold
        else if (id == 8)
            x = 0.7f * static_cast<float> (std::sin (2.0 * 3.14159265358979 * 6500.0 * n / rate));
        buffer.setSample (0, i, x);
        // The right side is the left inverted at half level. The channels therefore differ in sign
        // and size, yet their sum keeps 0.5 x instead of cancelling.
        buffer.setSample (1, i, -0.5f * x);
    }
    return buffer;
}
} // namespace

//==============================================================================
namespace
{
/** One test per compressor product. */
class DynamicsProcessorProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (DynamicsProcessorProduct, PublishesTheEngineMetersAfterEachBlock)
{
    const int id = GetParam();
    Processor processor (id);
    configureForReduction (processor);
    processor.prepareToPlay (rate, block);

    float deepest = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        auto buffer = signalFor (id, b);
        process (processor, buffer);
        // Exact equality holds because the meter is compared with the engine's own value while no
        // audio runs in between.
        ASSERT_EQ (processor.reductionMeter.load(), processor.getEngine().gainReduction()) << "ID " << id << " block " << b;
        for (int band = 0; band < Processor::bandCount; ++band)
        {
            ASSERT_EQ (processor.bandReductions[static_cast<std::size_t> (band)].load(), processor.getEngine().bandReduction (band))
                << "ID " << id << " band " << band;
            // Together with the line above, this requires zero from both the published band value
            // and the engine's.
            ASSERT_EQ (processor.bandReductions[static_cast<std::size_t> (band)].load(), 0.0f) << "ID " << id << " has no bands";
        }
        // Keeps the largest reduction of the run, since the meter may have fallen back by the last
        // block, for example between bursts.
        deepest = std::fmax (deepest, processor.reductionMeter.load());
    }
    EXPECT_GT (deepest, 1.0f) << "ID " << id << " reduced its gain";
}

TEST_P (DynamicsProcessorProduct, SecondPrepareStartsEveryFollowerAfresh)
{
    const int id = GetParam();
    Processor used (id), fresh (id);
    configureForReduction (used);
    configureForReduction (fresh);

    // Gives this processor a history at another sample rate and block size, which the second
    // prepare must leave no trace of.
    used.prepareToPlay (44100.0, 256);
    for (int b = 0; b < 40; ++b)
    {
        auto buffer = signalFor (id, b);
        process (used, buffer);
    }
    used.prepareToPlay (rate, block);
    fresh.prepareToPlay (rate, block);

    for (int b = 0; b < 20; ++b)
    {
        // Indices from 100 up give noise seeds that the warm-up blocks 0 to 39 did not use. Each
        // processor gets its own copy because processing works in place.
        auto a = signalFor (id, 100 + b);
        auto c = signalFor (id, 100 + b);
        process (used, a);
        process (fresh, c);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (a.getSample (ch, i), c.getSample (ch, i)) << "ID " << id << " block " << b << " channel " << ch << " sample " << i;
        ASSERT_EQ (used.reductionMeter.load(), fresh.reductionMeter.load()) << "ID " << id << " block " << b;
    }
}

TEST (DynamicsProcessor, LimiterLatencyIsTenMillisecondsAndTheBypassedSignalIsAligned)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };
    const Case cases[] = { { 44100.0, 441 }, { 48000.0, 480 }, { 96000.0, 960 } };
    for (const auto& c : cases)
        for (const float lookaheadMs : { 0.1f, 5.0f, 10.0f })
            for (const bool bypassed : { false, true })
            {
                Processor limiter (products::ostrel);
                setPlain (limiter, "lookahead", lookaheadMs);
                limiter.getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
                limiter.prepareToPlay (c.sampleRate, block);
                // The expected latency ignores the lookahead setting: at 48000 Hz it is 480
                // samples for 0.1, 5 and 10 ms alike.
                EXPECT_EQ (limiter.getLatencySamples(), c.latency) << c.sampleRate << " Hz, lookahead " << lookaheadMs;

                // A quiet impulse leaves one latency later, limited or bypassed alike (the input
                // gain's 0 dB sits on the parameter's step grid a hair off, hence the tolerance).
                juce::AudioBuffer<float> buffer (2, 2048);
                // A new JUCE buffer is not zeroed, and the test expects exact silence around the
                // impulse.
                buffer.clear();
                buffer.setSample (0, 10, 0.5f);
                buffer.setSample (1, 10, -0.25f);
                process (limiter, buffer);
                for (int i = 0; i < 2048; ++i)
                {
                    // Checks the whole buffer, so an early, late or repeated impulse fails too. At
                    // 96000 Hz it is due at 10 + 960 = 970, well inside the 2048 frames.
                    ASSERT_NEAR (buffer.getSample (0, i), i == 10 + c.latency ? 0.5f : 0.0f, 1.0e-6f) << c.sampleRate << " Hz, bypassed " << bypassed << ", sample " << i;
                    ASSERT_NEAR (buffer.getSample (1, i), i == 10 + c.latency ? -0.25f : 0.0f, 1.0e-6f) << c.sampleRate << " Hz, bypassed " << bypassed << ", sample " << i;
                }
            }

    for (int id = firstProduct; id <= lastProduct; ++id)
        if (id != 9)
        {
            Processor processor (id);
            processor.prepareToPlay (rate, block);
            EXPECT_EQ (processor.getLatencySamples(), 0) << "ID " << id;
        }
}

TEST (DynamicsProcessor, LimiterKeepsTheCeilingThroughTheShell)
{
    // Loud and overflowing input at +36 dB: every output sample stays within the -3 dB ceiling.
    Processor limiter (products::ostrel);
    setPlain (limiter, "input", 36.0f);
    setPlain (limiter, "ceiling", -3.0f);
    limiter.prepareToPlay (rate, block);
    // 10^(-3/20) is about 0.708 in linear terms; the check below allows 0.01 % above it for
    // rounding.
    const float ceiling = std::pow (10.0f, -3.0f / 20.0f);
    // Finite as a float, but the +36 dB input gain, a factor of about 63, takes it past the float
    // maximum of about 3.4e38.
    const float huge = 3.0e38f;

    for (int b = 0; b < 20; ++b)
    {
        auto buffer = signalFor (9, b);
        // Only the left side gets ten huge samples of alternating sign, in one block. The 14
        // blocks after it show that the ceiling still holds, and a NaN would fail too, as it
        // compares false.
        if (b == 5)
            for (int i = 100; i < 110; ++i)
                buffer.setSample (0, i, i % 2 == 0 ? huge : -huge);
        process (limiter, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_LE (std::fabs (buffer.getSample (ch, i)), ceiling * 1.0001f) << "block " << b << " channel " << ch << " sample " << i;
    }
}

TEST_P (DynamicsProcessorProduct, AnyBlockSizeNonFiniteAndExtremeAudio)
{
    const int id = GetParam();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Processor processor (id);
    // Output is not checked here; the call only has to return when no prepareToPlay came before
    // it.
    auto early = signalFor (id, 0, 33); // before any prepare
    process (processor, early);

    processor.prepareToPlay (rate, block);
    // One prepare serves all these sizes, so state from each block carries into the next. Size 0
    // has no samples to check but still goes through the processor.
    for (const int size : { 1, 0, 3, 17, block, 1, 4096 })
    {
        juce::AudioBuffer<float> buffer (2, size);
        for (int i = 0; i < size; ++i)
        {
            // The NaN test comes first, so sample 15 is NaN although it is also a multiple of 5;
            // samples 5 and 10 are huge, 1 and 2 are 0.5.
            buffer.setSample (0, i, i % 3 == 0 ? nan : (i % 5 == 0 ? 3.0e38f : 0.5f));
            buffer.setSample (1, i, i % 2 == 0 ? inf : -std::numeric_limits<float>::max());
        }
        process (processor, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "ID " << id << " block " << size << " channel " << ch << " sample " << i;
        ASSERT_TRUE (std::isfinite (processor.reductionMeter.load())) << "ID " << id;
    }

    // Ordinary input afterwards gives finite, non-silent output.
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.25f * static_cast<float> (std::sin (0.03 * (b * block + i))));
        process (processor, buffer);
        for (int i = 0; i < block; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << "ID " << id;
        // Overwritten on each pass, so the final check looks at the last block's left channel,
        // after 39 blocks in which to recover.
        peak = buffer.getMagnitude (0, block);
    }
    EXPECT_GT (peak, 0.0f) << "ID " << id;
}

INSTANTIATE_TEST_SUITE_P (Compressors, DynamicsProcessorProduct, ::testing::Range (firstProduct, lastProduct + 1), kivtest::ProductTestName());
